#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "core/model/task.h"
#include "core/model/task_time.h"
#include "core/platform/program_settings.h"
#include "core/scheduler/run_progress.h"

namespace keelvault {

class MySqlSession;
class TaskEnvironment;

// The server connections a worker has open, so that a stop that is not
// honoured in time can cancel its blocking calls.
class ConnectionRegistry {
public:
    void add(MySqlSession* session);
    // Blocks while a cancel is in progress, so the caller may close afterwards.
    void remove(MySqlSession* session);
    // Cancels the blocking calls of every registered session; returns how many.
    int cancelAll();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::set<MySqlSession*> connections_;
};

// What an engine gets for one run of its task.
class RunContext {
public:
    // Without a progress record of the task's the context keeps one of its own.
    RunContext(CTask& task, TaskEnvironment& env, std::stop_token stop, ConnectionRegistry& connections,
               RunProgress* progress = nullptr);

    CTask& task() { return task_; }
    const CTask& task() const { return task_; }
    TaskEnvironment& env() { return env_; }
    // The data folder's "keelvault.conf" as it stood when the run began.
    const ProgramSettings& settings() const { return settings_; }

    // Check point: true once the task has been asked to stop.
    bool stopRequested() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_; }

    void log(uint8_t level, const std::string& text);
    // Says "User canceled!" at once, for an engine that still has work to
    // undo after a stop; the run does not say it again when it ends.
    void logCanceled();
    bool canceledLogged() const { return canceled_logged_; }
    // Error lines logged through this context so far, and the first one.
    int errorLines() const { return error_lines_; }
    const std::string& firstError() const { return first_error_; }
    TaskTime now() const;

    // Register every session once connected and unregister it before it is
    // closed (MySqlSession::registerWith does both).
    void registerConnection(MySqlSession& session) { connections_.add(&session); }
    void unregisterConnection(MySqlSession& session) { connections_.remove(&session); }

    // Where the engine reports how far the run has come.
    RunProgress& progress() { return *progress_; }

private:
    CTask& task_;
    TaskEnvironment& env_;
    std::stop_token stop_;
    ConnectionRegistry& connections_;
    ProgramSettings settings_;
    int error_lines_ = 0;  // the engine's own thread only
    std::string first_error_;
    bool canceled_logged_ = false;
    RunProgress own_progress_;
    RunProgress* progress_;
};

}  // namespace keelvault
