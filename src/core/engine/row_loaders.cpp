/*
 * Spreads a restore's row statements over extra connections while the caller's own connection runs
 * the rest of the file. dispatch puts chunks on one queue guarded by one mutex. Each worker thread
 * takes the next chunk, first runs the session statements recorded by addSessionStatement that it
 * has not yet run, then sends the rows through its own BatchSender and reports through chunkDone.
 * chunkDone lowers the per-table and total pending counts that waitTable and waitAll block on, and
 * marks cut chunks unfinished. finish, which the destructor also runs, drops the queue, joins the
 * threads and closes the connections.
 */
#include "core/engine/row_loaders.h"

#include <chrono>
#include <utility>

#include "core/engine/mysql_session.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// Chunks waiting beside those being sent, per connection: enough to keep
// each busy, few enough to keep the memory small.
constexpr size_t kQueuedPerLoader = 2;

}  // namespace

// Each loader owns its connection and a sender bound to it; session_done lets it skip the session
// statements it has already run on that connection.
struct RowLoaders::Loader {
    MySqlSession session;
    BatchSender sender{session};
    size_t session_done = 0;  // session statements run so far
};

RowLoaders::RowLoaders(RunContext& context, BatchSender::FailureHandler on_failure)
    : context_(context), on_failure_(std::move(on_failure)) {}

RowLoaders::~RowLoaders() {
    finish();
}

// Connections open one after another, and the first failure or a stop ends the opening, so fewer
// than count may open. The threads start only once loaders_ is complete, so none reads the list
// while it still grows.
size_t RowLoaders::open(const CServerSettings& server, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (context_.stopRequested()) break;
        auto loader = std::make_unique<Loader>();
        loader->session.registerWith(context_);
        if (!loader->session.open(server)) {
            error_ = loader->session.error().logText();
            break;
        }
        loader->sender.setJoinRows(true);
        loader->sender.setFailureHandler(on_failure_);
        loaders_.push_back(std::move(loader));
    }
    for (auto& loader : loaders_) threads_.emplace_back([this, l = loader.get()] { work(*l); });
    return loaders_.size();
}

void RowLoaders::addSessionStatement(const std::string& statement) {
    std::lock_guard lock(mutex_);
    session_.push_back(statement);
}

size_t RowLoaders::sessionStatements() const {
    std::lock_guard lock(mutex_);
    return session_.size();
}

// done is evaluated under the mutex. A lost connection or finish makes every waiter give up, even
// one whose condition would now hold.
bool RowLoaders::waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (lost_ || closing_) return false;
        if (done()) return true;
        if (context_.stopRequested()) return false;
        // A stop does not signal the condition; it is looked at this often.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// The queue holds at most two chunks per connection; with three loaders the limit is 6, so a
// seventh waiting chunk blocks until a worker takes one. A chunk refused on a stop or a lost
// connection marks its table unfinished.
bool RowLoaders::dispatch(RowChunk chunk) {
    const size_t limit = kQueuedPerLoader * loaders_.size();
    if (!waitFor([&] { return queue_.size() < limit; })) {
        std::lock_guard lock(mutex_);
        unfinished_.insert(chunk.table);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        ++pending_[chunk.table];
        ++pending_all_;
        queue_.push_back(std::move(chunk));
    }
    changed_.notify_all();
    return true;
}

bool RowLoaders::waitTable(const ReplayTable& table) {
    return waitFor([&] {
        const auto it = pending_.find(table);
        return it == pending_.end() || it->second == 0;
    });
}

bool RowLoaders::waitAll() {
    return waitFor([&] { return pending_all_ == 0; });
}

bool RowLoaders::busy(const ReplayTable& table) const {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(table);
    return it != pending_.end() && it->second > 0;
}

bool RowLoaders::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

// closing_ is set and the queue emptied under the lock before waking, so workers return instead of
// taking more. Clearing the jthreads joins them before their sessions are closed beneath them.
void RowLoaders::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (const RowChunk& chunk : queue_) unfinished_.insert(chunk.table);
        queue_.clear();
    }
    changed_.notify_all();
    threads_.clear();  // joins
    for (auto& loader : loaders_) loader->session.close();
    loaders_.clear();
}

std::vector<ReplayTable> RowLoaders::unfinishedTables() const {
    std::lock_guard lock(mutex_);
    return {unfinished_.begin(), unfinished_.end()};
}

// Counts never go below zero, and a table whose count reaches zero is erased, so waitTable and
// busy treat it as done.
void RowLoaders::chunkDone(const RowChunk& chunk, bool whole) {
    {
        std::lock_guard lock(mutex_);
        if (!whole) unfinished_.insert(chunk.table);
        if (auto it = pending_.find(chunk.table); it != pending_.end() && it->second > 0) {
            if (--it->second == 0) pending_.erase(it);
        }
        if (pending_all_ > 0) --pending_all_;
    }
    changed_.notify_all();
}

void RowLoaders::work(Loader& loader) {
    for (;;) {
        RowChunk chunk;
        std::vector<std::string> session;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (closing_) return;
            chunk = std::move(queue_.front());
            queue_.pop_front();
            // Copies only the session statements this chunk came after: with session_done 2,
            // chunk.session 5 and five recorded, statements 2 to 4 run before the rows.
            for (size_t i = loader.session_done; i < chunk.session && i < session_.size(); ++i)
                session.push_back(session_[i]);
        }
        changed_.notify_all();  // room in the queue
        // The main connection has run these and said what failed.
        for (const std::string& statement : session) loader.session.execute(statement);
        loader.session_done += session.size();
        // A stop or a lost connection before the last row leaves the chunk cut, so its batched
        // rows are discarded rather than flushed. A loss sets lost_, which ends every waiter.
        bool whole = true;
        for (std::string& statement : chunk.statements) {
            if (context_.stopRequested() || loader.sender.connectionLost()) {
                whole = false;
                break;
            }
            loader.sender.add(std::move(statement));
        }
        if (whole) loader.sender.flush();
        if (context_.stopRequested() || loader.sender.connectionLost()) whole = false;
        if (!whole) loader.sender.discard();
        if (loader.sender.connectionLost()) {
            std::lock_guard lock(mutex_);
            lost_ = true;
        }
        chunkDone(chunk, whole);
    }
}

}  // namespace keelvault
