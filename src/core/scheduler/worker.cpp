#include "core/scheduler/worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/scheduler/retention.h"
#include "core/scheduler/run_hook.h"
#include "core/scheduler/schedule.h"
#include "core/scheduler/task_server.h"

namespace keelvault {

void WorkerState::wake() {
    {
        std::lock_guard lock(wake_mutex);
        wake_pending = true;
    }
    wake_cv.notify_all();
}

bool WorkerState::waitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(done_mutex);
    return done_cv.wait_for(lock, timeout, [this] { return finished.load(); });
}

bool WorkerState::offer(OnDemandRun& run) {
    {
        std::lock_guard lock(requests_mutex_);
        if (closed_) return false;
        requests_.push_back(std::move(run));
    }
    wake();
    return true;
}

bool WorkerState::offerSchedule(bool wanted) {
    {
        std::lock_guard lock(requests_mutex_);
        if (closed_) return false;
        if (wanted && !serving_schedule_) schedule_wanted_ = true;
    }
    wake();
    return true;
}

std::optional<OnDemandRun> WorkerState::takeRequest() {
    std::lock_guard lock(requests_mutex_);
    if (requests_.empty()) return std::nullopt;
    OnDemandRun run = std::move(requests_.front());
    requests_.pop_front();
    return run;
}

bool WorkerState::hasRequest() {
    std::lock_guard lock(requests_mutex_);
    return !requests_.empty();
}

bool WorkerState::beginSchedule() {
    std::lock_guard lock(requests_mutex_);
    if (!schedule_wanted_) return false;
    schedule_wanted_ = false;
    serving_schedule_ = true;
    return true;
}

void WorkerState::endSchedule() {
    std::lock_guard lock(requests_mutex_);
    serving_schedule_ = false;
}

bool WorkerState::closeIfIdle() {
    std::lock_guard lock(requests_mutex_);
    if (!requests_.empty() || schedule_wanted_) return false;
    closed_ = true;
    return true;
}

std::deque<OnDemandRun> WorkerState::close() {
    std::lock_guard lock(requests_mutex_);
    closed_ = true;
    return std::exchange(requests_, {});
}

namespace {

// The command of the settings file, if any, with what the run did; read
// anew after each run so that a changed file takes effect at once.
void runHook(TaskEnvironment& env, const CTask& task, const RunOutcome& outcome) {
    const RunHookSettings settings = loadRunHookSettings(env.data_folder);
    if (settings.command.empty()) return;
    RunHookFacts facts;
    {
        std::lock_guard lock(task.mutex());
        facts.task_name = task.name;
        facts.log_file = logFilePath(env.logsFolder(), task.log_name);
    }
    facts.result = runResultName(outcome);
    facts.errors = outcome.error_lines;
    facts.first_error = outcome.first_error;
    facts.seconds = outcome.seconds;
    if (const auto warning = runRunHook(settings, facts)) env.log(task, kLogWarning, *warning);
}

// The task's newest backup record, to tell the one a run adds.
struct BackupsMark {
    size_t count = 0;
    CBackupRecord last;
};

BackupsMark backupsMark(const CTask& task) {
    std::lock_guard lock(task.mutex());
    BackupsMark mark;
    mark.count = task.backups.size();
    if (!task.backups.empty()) mark.last = task.backups.back();
    return mark;
}

// The run as its history keeps it: what its outcome and progress say, and
// the files of the backup it recorded, if it recorded one, whose size on
// the disk (compressed or not) is then the run's size.
RunRecord historyRecord(const RunPlace& place, const RunLines& lines, const TaskTime& started,
                        const BackupsMark& before, const RunOutcome& outcome) {
    RunRecord record;
    record.started = started;
    record.seconds = outcome.seconds;
    record.bytes = place.progress.snapshot().bytes;
    record.result = runResultName(outcome);
    record.errors = outcome.error_lines;
    record.first_error = outcome.first_error;
    record.kind = lines.kind;
    std::optional<std::vector<std::string>> files;
    {
        const CTask& task = place.task;
        std::lock_guard lock(task.mutex());
        if (!task.backups.empty() && (task.backups.size() != before.count || task.backups.back() != before.last)) {
            files = task.backups.back().files;
        }
    }
    if (files) {
        record.files = static_cast<int64_t>(files->size());
        record.paths.assign(files->begin(),
                            files->begin() + static_cast<std::ptrdiff_t>(std::min(files->size(), kRecordedPaths)));
        record.bytes = 0;
        for (const std::string& file : *files) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            if (!ec) record.bytes += static_cast<int64_t>(size);
        }
    }
    return record;
}

}  // namespace

RunOutcome runTaskOnce(const RunPlace& place, const Engine& engine, const RunLines& lines, const RunSettle& settle) {
    CTask& task = place.task;
    TaskEnvironment& env = place.env;
    const TaskTime started_at = env.now();
    const BackupsMark backups_before = backupsMark(task);
    const auto finish = [&](const RunOutcome& outcome) {
        env.recordRun(task, historyRecord(place, lines, started_at, backups_before, outcome));
        if (env.run_finished) env.run_finished(task, outcome);
        runHook(env, task, outcome);
        return outcome;
    };
    const auto cancel = [&](RunOutcome outcome, bool said) {
        if (!said) env.log(task, kLogWarning, kCanceledLogText);
        outcome.result = EngineResult::Canceled;
        settle(outcome, false);
        return finish(outcome);
    };

    env.applyLogSizeLimit(task);
    env.log(task, kLogInfo, lines.start);
    if (place.stop.stop_requested()) return cancel(RunOutcome{EngineResult::Canceled, 0, {}, 0}, false);

    RunContext context(task, env, place.stop, place.connections, &place.progress);
    place.progress.begin();
    struct EndProgress {
        RunProgress& progress;
        ~EndProgress() { progress.end(); }
    } end_progress{place.progress};
    const auto started = std::chrono::steady_clock::now();
    auto outcomeOf = [&](EngineResult result, int extra_errors, const std::string& error) {
        RunOutcome o;
        o.result = result;
        o.error_lines = context.errorLines() + extra_errors;
        o.first_error = context.firstError().empty() ? error : context.firstError();
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return o;
    };
    RunOutcome outcome;
    std::optional<std::string> exception;
    try {
        outcome = outcomeOf(engine ? engine(context) : EngineResult::Failed, 0, {});
    } catch (const std::exception& e) {
        exception = e.what();
    } catch (...) {
        exception = "unknown exception";
    }
    if (exception) {
        env.log(task, kLogError, "Unexpected error: " + *exception);
        outcome = outcomeOf(EngineResult::Failed, 1, *exception);
        settle(outcome, true);
        return finish(outcome);
    }
    if (outcome.result == EngineResult::Canceled) return cancel(outcome, context.canceledLogged());
    settle(outcome, false);
    if (outcome.result == EngineResult::Finished && !lines.finished.empty()) env.log(task, kLogInfo, lines.finished);
    return finish(outcome);
}

namespace {

// Marks the worker finished however its body is left.
class FinishGuard {
public:
    explicit FinishGuard(WorkerState& state) : state_(state) {}
    ~FinishGuard() {
        {
            std::lock_guard lock(state_.done_mutex);
            state_.finished = true;
        }
        state_.done_cv.notify_all();
    }
    FinishGuard(const FinishGuard&) = delete;
    FinishGuard& operator=(const FinishGuard&) = delete;

private:
    WorkerState& state_;
};

class Worker {
public:
    Worker(std::stop_token stop, WorkerState& state)
        : stop_(std::move(stop)), state_(state), task_(*state.task), env_(*state.env) {}

    // Serves on-demand runs as they come, and the schedule while it is
    // asked for; ends when there is neither, or on a stop.
    void run() {
        bool serving = false;
        for (;;) {
            if (std::optional<OnDemandRun> request = state_.takeRequest()) {
                serveRequest(*request);
                if (stopRequested()) return endForStop();
                continue;
            }
            if (!serving) {
                if (stopRequested()) return endForStop();
                if (!state_.beginSchedule()) {
                    if (state_.closeIfIdle()) return;
                    continue;
                }
                serving = true;
                std::lock_guard lock(task_.mutex());
                task_.started_at = env_.now();
            }
            switch (serveSchedule()) {
                case Next::Go:
                    break;
                case Next::ScheduleOver:
                    serving = false;
                    state_.endSchedule();
                    break;
                case Next::Stop:
                    return;
            }
        }
    }

    void failed(const std::string& what) {
        env_.log(task_, kLogError, "Unexpected error: " + what);
        task_.run_now = 0;
        task_.status = kStatusIdle;
    }

private:
    // After a step of the schedule: go on, or the schedule has ended (its
    // status is set), or the worker ends for a stop.
    enum class Next { Go, ScheduleOver, Stop };

    bool stopRequested() const { return stop_.stop_requested(); }

    RunPlace place() { return place(stop_); }
    RunPlace place(std::stop_token stop) {
        return RunPlace{task_, env_, std::move(stop), state_.connections, *state_.progress};
    }

    void endForService(bool clear_run_now) {
        if (clear_run_now) task_.run_now = 0;
        task_.status = kStatusService;
    }

    void endForStop() {
        task_.run_now = 0;
        task_.status = kStatusIdle;
    }

    Next serveSchedule() {
        if (env_.service_running) {
            endForService(true);
            return Next::ScheduleOver;
        }
        switch (waitUntilDue()) {
            case Wait::Due:
                return runOnce();
            case Wait::Request:
                return Next::Go;
            case Wait::Service:
                return Next::ScheduleOver;
            case Wait::Stop:
                break;
        }
        return Next::Stop;
    }

    enum class Wait { Due, Request, Service, Stop };

    // The wait cycle, until the task is due, an on-demand run waits, or the
    // schedule ends.
    Wait waitUntilDue() {
        for (;;) {
            if (isDue(task_, env_.now())) return Wait::Due;
            if (state_.hasRequest()) return Wait::Request;
            if (env_.service_running) {
                endForService(true);
                return Wait::Service;
            }
            task_.status = kStatusWaiting;
            if (stopRequested()) {
                endForStop();
                return Wait::Stop;
            }
            computeNextRun(task_, env_.now());
            if (stopRequested()) {
                endForStop();
                return Wait::Stop;
            }
            if (task_.task_type == kTypeBackupToFiles) {
                applyRetention(task_, env_);
                if (stopRequested()) {
                    endForStop();
                    return Wait::Stop;
                }
            }
            if (env_.service_running) {
                endForService(true);
                return Wait::Service;
            }
            pause();
        }
    }

    // Between two looks at the schedule. Its answer can only change when a
    // new minute begins, on a run request or a stop (both wake the pause at
    // once), or when a backup copy expires. So the pause ends just after the
    // next minute boundary, and after wait_cycle at the latest: a task runs at
    // the start of its minute, while a waiting task costs one wake-up a
    // second instead of ten.
    void pause() {
        auto cycle = env_.wait_cycle;
        const auto boundary = env_.clock->untilNextMinute();
        if (boundary < cycle) cycle = boundary + std::chrono::milliseconds(2);
        std::unique_lock lock(state_.wake_mutex);
        state_.wake_cv.wait_for(lock, stop_, cycle, [this] { return state_.wake_pending; });
        state_.wake_pending = false;
    }

    // One run of the task's own engine.
    Next runOnce() {
        task_.run_now = 0;
        if (env_.service_running) {
            endForService(false);
            return Next::ScheduleOver;
        }
        task_.status = kStatusRunning;
        {
            const TaskTime now = env_.now();
            std::lock_guard lock(task_.mutex());
            task_.last_run = now;
        }
        bool threw = false;
        const RunOutcome outcome =
            runTaskOnce(place(), state_.engine, RunLines{}, [this, &threw](const RunOutcome& o, bool engine_threw) {
                threw = engine_threw;
                if (engine_threw) task_.run_now = 0;
                const bool waits =
                    !engine_threw && o.result != EngineResult::Canceled && task_.schedule.kind != kScheduleManual;
                task_.status = waits ? kStatusWaiting : kStatusIdle;
            });
        if (threw) return Next::ScheduleOver;
        if (outcome.result == EngineResult::Canceled) return Next::Stop;
        if (env_.service_running) {
            endForService(false);
            return Next::ScheduleOver;
        }
        if (stopRequested()) {
            endForStop();
            return Next::Stop;
        }
        return TaskServer::shouldContinue(task_) ? Next::Go : Next::ScheduleOver;
    }

    // A run asked for on demand: the task shows as running meanwhile, and
    // then as it was, unless the task was stopped. The run has a stop of
    // its own, which the task's stop also gives.
    void serveRequest(OnDemandRun& request) {
        const uint8_t before = task_.status.load();
        task_.status = kStatusRunning;
        std::stop_source run_stop = request.cancel;
        const std::stop_callback follow(stop_, [&run_stop] { run_stop.request_stop(); });
        // Only the run's own cancel ends its server calls at once; a stop of
        // the task keeps its grace before they are cancelled.
        const std::stop_callback cut(run_stop.get_token(), [this] {
            if (!stop_.stop_requested()) state_.connections.cancelAll();
        });
        const RunOutcome outcome = runTaskOnce(
            place(run_stop.get_token()), request.engine, request.lines, [this, before](const RunOutcome& o, bool) {
                const bool stopped = o.result == EngineResult::Canceled && stop_.stop_requested();
                task_.status = stopped ? uint8_t{kStatusIdle} : before;
            });
        if (request.done) request.done(outcome);
    }

    std::stop_token stop_;
    WorkerState& state_;
    CTask& task_;
    TaskEnvironment& env_;
};

}  // namespace

void runWorker(std::stop_token stop, std::shared_ptr<WorkerState> state) {
    FinishGuard guard(*state);
    Worker worker(std::move(stop), *state);
    // Nothing may leave the thread: an escaping exception would end the process.
    try {
        worker.run();
    } catch (const std::exception& e) {
        try {
            worker.failed(e.what());
        } catch (...) {
            state->task->status = kStatusIdle;
        }
    } catch (...) {
        try {
            worker.failed("unknown exception");
        } catch (...) {
            state->task->status = kStatusIdle;
        }
    }
    // Runs asked for that never began end as canceled.
    try {
        for (OnDemandRun& run : state->close()) {
            if (run.done) run.done(RunOutcome{EngineResult::Canceled, 0, {}, 0});
        }
    } catch (...) {
    }
}

}  // namespace keelvault
