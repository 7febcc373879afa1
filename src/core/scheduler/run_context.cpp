/*
 * Implements the registry that lets a stop cancel a worker's blocking server calls, and the
 * per-run context an engine works through. One mutex guards the registry's set in every method, so
 * remove waits for a cancel in progress. The context passes log lines on to the environment,
 * counting error lines and keeping the first, and reads the program settings once, when it is
 * built.
 */
#include "core/scheduler/run_context.h"

#include "core/engine/mysql_session.h"
#include "core/scheduler/task_environment.h"

namespace keelvault {

void ConnectionRegistry::add(MySqlSession* session) {
    // A null session is never stored, so cancelAll never calls through a null pointer.
    if (session == nullptr) return;
    std::lock_guard lock(mutex_);
    connections_.insert(session);
}

void ConnectionRegistry::remove(MySqlSession* session) {
    std::lock_guard lock(mutex_);
    connections_.erase(session);
}

int ConnectionRegistry::cancelAll() {
    // Held throughout: a connection cannot be unregistered and closed while
    // it is being cancelled.
    std::lock_guard lock(mutex_);
    int cancelled = 0;
    for (MySqlSession* session : connections_) {
        session->cancel();
        ++cancelled;
    }
    return cancelled;
}

size_t ConnectionRegistry::size() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

RunContext::RunContext(CTask& task, TaskEnvironment& env, std::stop_token stop, ConnectionRegistry& connections,
                       RunProgress* progress)
    : task_(task),
      env_(env),
      stop_(std::move(stop)),
      connections_(connections),
      settings_(loadProgramSettings(env.data_folder)),
      progress_(progress ? progress : &own_progress_) {}

void RunContext::log(uint8_t level, const std::string& text) {
    // The post-increment counts every error line, but the text is kept only when the count was
    // still zero.
    if (level == kLogError && error_lines_++ == 0) first_error_ = text;
    env_.log(task_, level, text);
}

void RunContext::logCanceled() {
    if (canceled_logged_) return;
    canceled_logged_ = true;
    env_.log(task_, kLogWarning, kCanceledLogText);
}

TaskTime RunContext::now() const {
    return env_.now();
}

}  // namespace keelvault
