/*
 * Implements the environment shared by workers: a registry of engines keyed by task type, the
 * options as workers see them, and the writes to each task's log and run history. Each of these
 * has its own mutex, so a log write never waits on an engine lookup or an options update, and the
 * reverse.
 */
#include "core/scheduler/task_environment.h"

namespace keelvault {

TaskEnvironment::TaskEnvironment() : clock(&systemClock()) {}

void TaskEnvironment::registerEngine(int task_type, Engine engine) {
    std::lock_guard lock(engines_mutex_);
    // An empty engine unregisters the type rather than storing an empty function.
    if (engine) {
        engines_[task_type] = std::move(engine);
    } else {
        engines_.erase(task_type);
    }
}

Engine TaskEnvironment::findEngine(int task_type) const {
    std::lock_guard lock(engines_mutex_);
    auto it = engines_.find(task_type);
    // Returns a copy, so the caller can run the engine after the lock is released.
    return it == engines_.end() ? Engine{} : it->second;
}

bool TaskEnvironment::hasEngine(int task_type) const {
    std::lock_guard lock(engines_mutex_);
    return engines_.count(task_type) != 0;
}

void TaskEnvironment::updateOptions(const CSystemOptions& new_options) {
    std::lock_guard lock(options_mutex_);
    options = new_options;
}

CSystemOptions TaskEnvironment::currentOptions() const {
    std::lock_guard lock(options_mutex_);
    return options;
}

void TaskEnvironment::log(const CTask& task, uint8_t level, const std::string& text) {
    LogRecord record;
    record.level = level;
    // The clock is read once, so the file line and the listener's record carry the same stamp.
    record.time = clock->now();
    record.text = text;
    {
        std::lock_guard lock(log_mutex_);
        appendLog(logsFolder(), task.log_name, level, text, record.time);
    }
    // Outside the lock: a listener may write further lines.
    if (log_listener) log_listener(task, record);
}

void TaskEnvironment::applyLogSizeLimit(const CTask& task) {
    // The options are copied before the log mutex is taken, so these two mutexes are never held
    // together.
    CSystemOptions current = currentOptions();
    std::lock_guard lock(log_mutex_);
    keelvault::applyLogSizeLimit(logsFolder(), task.log_name, current.log_size_limited != 0, current.max_log_size_kb);
}

}  // namespace keelvault

namespace keelvault {

std::filesystem::path TaskEnvironment::runHistoryPath() const {
    return keelvault::runHistoryPath(data_folder);
}

void TaskEnvironment::recordRun(const CTask& task, const RunRecord& run) {
    // Without a data folder or a log name, nothing is recorded and no warning is logged.
    if (data_folder.empty() || task.log_name.empty()) return;
    std::string name;
    {
        // Only the name is copied under the task's mutex; the history write runs without it.
        std::lock_guard lock(task.mutex());
        name = task.name;
    }
    const Status recorded = keelvault::recordRun(runHistoryPath(), task.log_name, name, run);
    if (!recorded) log(task, kLogWarning, "The run could not be added to the run history: " + recorded.error());
}

}  // namespace keelvault
