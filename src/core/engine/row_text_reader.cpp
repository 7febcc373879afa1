/*
 * Two readers turn database rows into text on background threads and hand it to one caller row by
 * row. RowTextReader runs one thread that fills blocks from a RowStream and passes them through a
 * queue of at most four, reusing spent blocks. ChunkedRowTextReader runs one thread per
 * connection, with range i read by worker i modulo the worker count; the caller takes the ranges
 * in order from their workers' queues, so the text comes out in select order. Each block holds its
 * text once plus the end offset of every row, and next slices a view from it that stays valid
 * until next moves on to another block. stop sets a flag, wakes the waits and joins the threads;
 * both destructors call it.
 */
#include "core/engine/row_text_reader.h"

namespace keelvault {

namespace {

// A block is handed on once its texts reach this size; with the queue
// limit below the rows in flight stay around a megabyte.
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kMaxQueuedBlocks = 4;

}  // namespace

RowTextReader::RowTextReader(RowStream& rows, Format format) : rows_(rows), format_(std::move(format)) {
    thread_ = std::thread([this] { run(); });
}

RowTextReader::~RowTextReader() {
    stop();
}

// handOn waits for room, queues the block if it holds rows, then takes a spare block or a fresh
// one, and returns false once a stop was asked. The final call, with last true, sets ended_ so
// that next stops waiting.
void RowTextReader::run() {
    Block block;
    const auto handOn = [&](bool last) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || queue_.size() < kMaxQueuedBlocks; });
        if (!block.ends.empty()) queue_.push_back(std::move(block));
        if (last) ended_ = true;
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        } else {
            block = Block{};
        }
        block.clear();
        changed_.notify_all();
        return !stopping_;
    };
    RowView row;
    for (;;) {
        if (stopping_.load(std::memory_order_relaxed)) break;
        if (!rows_.next(row)) break;
        format_(block.text, row);
        block.ends.push_back(static_cast<uint32_t>(block.text.size()));
        // Offsets are 32-bit: a block is handed on long before that limit,
        // unless one row alone is larger, and then it travels alone.
        if (block.text.size() >= kBlockBytes && !handOn(false)) break;
    }
    handOn(true);
}

// A used-up block goes to spare_ for the reader thread to reuse before the next queued block is
// taken. An empty queue with ended_ set means there are no more rows, and the thread is joined.
bool RowTextReader::next(std::string_view& text) {
    if (current_row_ >= current_.ends.size()) {
        std::unique_lock lock(mutex_);
        if (!current_.ends.empty() || current_.text.capacity() > 0) {
            current_.clear();
            spare_.push_back(std::move(current_));
            current_ = Block{};
        }
        current_row_ = 0;
        changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
        if (queue_.empty()) {
            lock.unlock();
            finish();
            return false;
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
    }
    // Row k spans from the end of row k-1 (or 0) to ends[k]; with ends {10, 25}, row 1 is text[10,
    // 25).
    const uint32_t begin = current_row_ == 0 ? 0 : current_.ends[current_row_ - 1];
    const uint32_t end = current_.ends[current_row_++];
    text = std::string_view(current_.text).substr(begin, end - begin);
    return true;
}

void RowTextReader::finish() {
    if (thread_.joinable()) thread_.join();
}

// interrupt is called only while the thread may still run, to reach a read blocked inside the
// RowStream that the flag alone cannot wake.
void RowTextReader::stop(const std::function<void()>& interrupt) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (interrupt && thread_.joinable()) interrupt();
    finish();
}

namespace {

// What one connection may have read ahead of the caller, counted in the
// memory its blocks hold.
constexpr size_t kMaxAheadBytes = 6u << 20;
// A block's text is given its room at once, so it never grows to twice
// what it holds.
constexpr size_t kBlockRoom = kBlockBytes + kBlockBytes / 4;

}  // namespace

ChunkedRowTextReader::ChunkedRowTextReader(std::vector<MySqlSession*> connections, std::vector<std::string> selects,
                                           Format format)
    : selects_(std::move(selects)), format_(std::move(format)), workers_(connections.size()) {
    for (size_t w = 0; w < workers_.size(); ++w) workers_[w].session = connections[w];
    for (size_t w = 0; w < workers_.size(); ++w) workers_[w].thread = std::thread([this, w] { run(w); });
}

ChunkedRowTextReader::~ChunkedRowTextReader() {
    stop();
}

// The back-pressure counts capacity rather than size, because capacity is the memory a queued
// block holds. After handing a block on, the caller's block is replaced by a fresh, reserved one.
bool ChunkedRowTextReader::hand(size_t worker, Block& block) {
    std::unique_lock lock(mutex_);
    Worker& w = workers_[worker];
    // A range's last block is always taken, so the caller never waits for
    // a range that has ended.
    changed_.wait(lock, [&] { return stopping_ || block.last || w.queued_bytes < kMaxAheadBytes; });
    if (stopping_) return false;
    w.queued_bytes += block.text.capacity();
    w.queue.push_back(std::move(block));
    block = Block{};
    block.text.reserve(kBlockRoom);
    changed_.notify_all();
    return true;
}

// With n workers, worker w reads ranges w, w+n, w+2n and so on; with 3 workers and 7 selects,
// worker 1 reads ranges 1 and 4. Each range ends with one block marked last that carries the
// session's error, if there is one.
void ChunkedRowTextReader::run(size_t worker) {
    MySqlSession& session = *workers_[worker].session;
    const ValueEscaper escaper = session.escaper();
    for (size_t range = worker; range < selects_.size(); range += workers_.size()) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        Block block;
        block.text.reserve(kBlockRoom);
        RowStream result;
        if (session.query(selects_[range])) result = session.useResult();
        if (result) {
            const std::vector<FieldDescription> fields = result.fields();
            bool handed = true;
            RowView row;
            while (result.next(row)) {
                format_(block.text, row, fields, escaper);
                block.ends.push_back(static_cast<uint32_t>(block.text.size()));
                if (block.text.size() >= kBlockBytes && !(handed = hand(worker, block))) break;
                if (stopping_.load(std::memory_order_relaxed)) break;
            }
            if (!handed || stopping_.load(std::memory_order_relaxed)) return;
        }
        // Rows that stop coming because the connection broke are not the
        // whole range, nor is a range without a result.
        block.error = session.error();
        // A range with no result and no session error is still given an error, so the caller
        // cannot take it for an empty range.
        if (block.error.number == 0 && !result) {
            block.error = SessionError{kClientUnknownError, "The rows of a key range could not be read"};
        }
        result.reset();
        block.last = true;
        const bool failed = block.error.number != 0;
        // After a failed range this worker reads no further ranges; the caller stops at that
        // error.
        if (!hand(worker, block) || failed) return;
    }
}

// Ranges are used strictly in order. After a range's last block, range_ advances and the next
// block comes from worker range_ modulo the worker count. An error on a last block ends the
// reading and is kept in error_.
bool ChunkedRowTextReader::next(std::string_view& text) {
    while (!have_current_ || current_row_ >= current_.ends.size()) {
        if (ended_) return false;
        if (have_current_ && current_.last) {
            if (current_.error.number != 0) {
                error_ = current_.error;
                ended_ = true;
                return false;
            }
            ++range_;
        }
        have_current_ = false;
        current_row_ = 0;
        if (range_ >= selects_.size()) {
            ended_ = true;
            finish();
            return false;
        }
        std::unique_lock lock(mutex_);
        Worker& w = workers_[range_ % workers_.size()];
        changed_.wait(lock, [&] { return !w.queue.empty(); });
        current_ = std::move(w.queue.front());
        w.queue.pop_front();
        // Subtracts the same capacity that hand added, so the worker's account drops back and a
        // worker waiting for room is woken.
        w.queued_bytes -= current_.text.capacity();
        have_current_ = true;
        changed_.notify_all();
    }
    const uint32_t begin = current_row_ == 0 ? 0 : current_.ends[current_row_ - 1];
    const uint32_t end = current_.ends[current_row_++];
    text = std::string_view(current_.text).substr(begin, end - begin);
    return true;
}

void ChunkedRowTextReader::finish() {
    for (Worker& w : workers_) {
        if (w.thread.joinable()) w.thread.join();
    }
}

// interrupt runs only if some worker thread has not yet been joined.
void ChunkedRowTextReader::stop(const std::function<void()>& interrupt) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    bool running = false;
    for (Worker& w : workers_) running = running || w.thread.joinable();
    if (interrupt && running) interrupt();
    finish();
}

}  // namespace keelvault
