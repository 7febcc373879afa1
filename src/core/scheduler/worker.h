#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/model/run_history.h"
#include "core/model/task.h"
#include "core/scheduler/run_context.h"
#include "core/scheduler/task_environment.h"

namespace keelvault {

// What a run logs around its engine, and what it is in the task's run history.
struct RunLines {
    std::string start = "Running...";
    std::string finished = "Finished";  // after a run that ends as Finished; empty for none
    std::string kind = kRunKindTask;
};

// A run of a task with an engine other than its type's, asked for on demand
// (a verify of one of its backups). The task's worker runs it between its
// own runs, through the same sequence, log, stop, progress and hook; the
// schedule, run_now and last_run are left as they are.
struct OnDemandRun {
    RunLines lines;
    Engine engine;
    // A copy kept by whoever asked for the run ends this run alone: it ends
    // as canceled (its server calls are cancelled at once) and the task
    // goes on as it was, its schedule included.
    std::stop_source cancel;
    // On the worker once the run has ended, after run_finished and the hook;
    // also, as Canceled, for a run that a stop ended before it began.
    std::function<void(const RunOutcome&)> done;
};

// Where one run of a task happens.
struct RunPlace {
    CTask& task;
    TaskEnvironment& env;
    std::stop_token stop;
    ConnectionRegistry& connections;
    RunProgress& progress;
};

// Sets the task's status once the engine is done, before the end line and
// run_finished; `threw` when the engine left by an exception.
using RunSettle = std::function<void(const RunOutcome& outcome, bool threw)>;

// The sequence of every run: the log size limit, the start line, a stop
// check, the engine through a RunContext between the progress's begin and
// end, then "User canceled!" or the end line, then the record in the run
// history, env.run_finished and the run hook. An exception of the engine is logged as an error line and ends
// the run as Failed.
RunOutcome runTaskOnce(const RunPlace& place, const Engine& engine, const RunLines& lines, const RunSettle& settle);

// State shared by a slot and its worker thread. The worker holds it (and so
// the task record) by shared ownership, so a slot may go while it ends.
struct WorkerState {
    WorkerState(std::shared_ptr<CTask> task, TaskEnvironment* env, Engine engine,
                std::shared_ptr<RunProgress> progress = std::make_shared<RunProgress>(), bool schedule = true)
        : task(std::move(task)),
          env(env),
          engine(std::move(engine)),
          progress(std::move(progress)),
          schedule_wanted_(schedule) {}

    std::shared_ptr<CTask> task;
    TaskEnvironment* env;
    Engine engine;
    ConnectionRegistry connections;
    std::shared_ptr<RunProgress> progress;  // never null; the slot's, so readers outlive the worker

    // The wait cycle pauses on this; a stop request or wake() ends the pause.
    std::mutex wake_mutex;
    std::condition_variable_any wake_cv;
    bool wake_pending = false;  // guarded by wake_mutex

    // Set as the worker's last act; done_cv tells a waiting stopTask.
    std::atomic<bool> finished{false};
    std::mutex done_mutex;
    std::condition_variable done_cv;

    // Ends the current pause of the wait cycle early (a new run request).
    void wake();
    // Waits up to `timeout` for the worker to finish; true when it has.
    bool waitFinished(std::chrono::milliseconds timeout);

    // Queues an on-demand run (moved from `run`) and wakes the worker; false
    // when the worker has ended its work and takes nothing more.
    bool offer(OnDemandRun& run);
    // Has the worker serve the task's schedule (and run requests) when it
    // does not yet, or just wakes it; false when it takes nothing more.
    bool offerSchedule(bool wanted);

    // The worker's side.
    std::optional<OnDemandRun> takeRequest();
    bool hasRequest();
    // True when the schedule was asked for; the worker serves it from now on.
    bool beginSchedule();
    void endSchedule();
    // With no request and no schedule asked for, the worker takes nothing
    // more: true, and it ends.
    bool closeIfIdle();
    // Takes nothing more and hands back what was still queued.
    std::deque<OnDemandRun> close();

private:
    std::mutex requests_mutex_;
    std::deque<OnDemandRun> requests_;  // guarded
    bool schedule_wanted_;              // guarded
    bool serving_schedule_ = false;     // guarded
    bool closed_ = false;               // guarded
};

// The body of a task's worker thread: the wait cycle and the run sequence,
// and the on-demand runs in between. Never throws.
void runWorker(std::stop_token stop, std::shared_ptr<WorkerState> state);

}  // namespace keelvault
