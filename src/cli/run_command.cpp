#include <atomic>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>

#include "cli/cli_common.h"
#include "cli/run_watch.h"
#include "core/editing/task_list_service.h"
#include "core/editing/task_list_sync.h"
#include "core/scheduler/display_text.h"
#include "core/scheduler/task_server.h"

namespace keelvault::cli {

namespace {

// How the run went, as the worker reported it.
struct RunWatch {
    std::mutex mutex;
    std::optional<RunOutcome> outcome;  // guarded
    std::atomic<bool> run_over{false};
};

int exitStatusOf(const std::optional<RunOutcome>& outcome, bool interrupted) {
    if (!outcome) return interrupted ? kRunCanceled : kRunNotStarted;
    if (outcome->result == EngineResult::Canceled) return kRunCanceled;
    if (outcome->result == EngineResult::Failed || outcome->error_lines > 0) return kRunErrorsLogged;
    return kRunClean;
}

}  // namespace

int runRun(const Paths& paths, const std::string& name, const EngineSetup& setup) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return kRunNotStarted;
    // What the desktop writes meanwhile is merged into this run's save.
    TaskListFileSync sync(paths.tasks_file);
    if (!sync.load(list)) return fail("run", "failed to load the task list from " + paths.tasks_file.string());
    const int index = findTaskByName(list, name);
    if (index < 0) return fail("run", "no task named " + name);
    // The run's record goes into the list: the service would overwrite it.
    if (refuseWhileServiceRuns(paths)) return kRunNotStarted;

    TaskEnvironment env;
    env.data_folder = paths.data_folder;
    env.options = loadOptionsOrDefaults(paths.data_folder);
    if (setup) setup(env);
    const int type = list.at(index).task_type;
    if (!isKnownTaskType(type) || !env.hasEngine(type)) {
        return fail("run", "task type " + std::to_string(type) + " (" + taskTypeName(type) +
                               ") cannot be run by this program");
    }

    // SIGINT and SIGTERM cancel the run; block them before any worker starts
    // so that only this thread takes them.
    const StopSignals signals;

    RunWatch watch;
    const CSystemOptions options = env.options;
    std::mutex out_mutex;
    ProgressDisplay display;  // guarded by out_mutex
    env.log_listener = [&out_mutex, &options, &display](const CTask&, const LogRecord& record) {
        std::string line = logRecordTxtLine(record, options);
        line.resize(line.size() - 2);  // "\r\n"
        std::lock_guard lock(out_mutex);
        display.clear();  // the log line takes its place; the next redraw comes below it
        std::cout << line << std::endl;
    };
    env.run_finished = [&watch](CTask&, const RunOutcome& outcome) {
        {
            std::lock_guard lock(watch.mutex);
            watch.outcome = outcome;
        }
        watch.run_over = true;
    };

    TaskServer server;
    server.setEnvironment(&env);
    addStoredTasks(list, server);
    const uint8_t stored_status = list.at(index).status.load();
    server.taskAt(index).run_now = 1;
    server.startTask(index);

    const bool interrupted = watchRun(signals, server, index, display, out_mutex,
                                      [&] { return !watch.run_over && server.hasWorker(index); });
    // A scheduled task's worker goes back to waiting after the run; this run
    // was a one-off, so end it here.
    server.stopTask(index);
    server.taskAt(index).status = stored_status == kStatusRunning ? uint8_t{kStatusIdle} : stored_status;

    server.setEnvironment(nullptr);  // the merge starts no worker here
    TaskListService service(server, env, {});
    if (!saveMerged(sync, service, server).saved) {
        fail("run", "failed to save the task list to " + paths.tasks_file.string());
        return kRunNotStarted;
    }
    std::lock_guard lock(watch.mutex);
    return exitStatusOf(watch.outcome, interrupted);
}

}  // namespace keelvault::cli
