#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/batch_sender.h"
#include "core/engine/replay_statement.h"
#include "core/model/task.h"

namespace keelvault {

class RunContext;

// Row statements of one table, in file order, that one connection sends
// together. `session` counts the session statements (SET, USE) of the file
// that come before them.
struct RowChunk {
    ReplayTable table;
    size_t session = 0;
    std::vector<std::string> statements;
    size_t bytes = 0;
};

// Connections of a restore that load rows beside the one that runs the rest
// of the file. Each takes the next chunk from a short queue, first runs the
// session statements it has not yet run, then sends the chunk's rows through
// a BatchSender of its own. The caller decides what may run side by side and
// waits for a table's chunks (or all) before a statement that needs them.
class RowLoaders {
public:
    RowLoaders(RunContext& context, BatchSender::FailureHandler on_failure);
    ~RowLoaders();
    RowLoaders(const RowLoaders&) = delete;
    RowLoaders& operator=(const RowLoaders&) = delete;

    // Opens up to `count` connections; how many opened (error() says why
    // one did not).
    size_t open(const CServerSettings& server, size_t count);
    const std::string& error() const { return error_; }

    // A session statement the main connection has run; later chunks' connections run it too.
    void addSessionStatement(const std::string& statement);
    size_t sessionStatements() const;

    // Queues a chunk, waiting while the queue is full. False on a stop or a lost connection.
    bool dispatch(RowChunk chunk);
    // Wait until every chunk of the table (or every chunk) has been sent.
    // False on a stop or a lost connection.
    bool waitTable(const ReplayTable& table);
    bool waitAll();
    bool busy(const ReplayTable& table) const;

    // A connection was lost; the loading has ended.
    bool lost() const;
    // Ends the loading: queued chunks are dropped, the connections closed.
    void finish();
    // Tables whose chunks were not all sent whole (dropped or cut by a stop or a lost connection).
    std::vector<ReplayTable> unfinishedTables() const;

private:
    struct Loader;
    void work(Loader& loader);
    bool waitFor(const std::function<bool()>& done);
    void chunkDone(const RowChunk& chunk, bool whole);

    RunContext& context_;
    BatchSender::FailureHandler on_failure_;
    std::vector<std::unique_ptr<Loader>> loaders_;
    std::vector<std::jthread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RowChunk> queue_;
    std::vector<std::string> session_;
    std::map<ReplayTable, size_t> pending_;  // chunks queued or being sent, per table
    size_t pending_all_ = 0;
    std::set<ReplayTable> unfinished_;
    bool closing_ = false;
    bool lost_ = false;
    std::string error_;
};

}  // namespace keelvault
