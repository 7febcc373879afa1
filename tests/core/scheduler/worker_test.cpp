/*
 * Tests the worker thread behind each started task: when a scheduled run comes due on the fake
 * clock, what the run logs and records in the run history, and what status the worker ends in. It
 * also covers how the service flag ends a worker, how retention is applied in the wait cycle, and
 * how on-demand runs share the task's worker. WorkerTest adds engines that record the clock time
 * of each run, plus helpers that step the clock one unit at a time and call letWorkerSee between
 * steps. OnDemandRunTest adds an engine that blocks until it is released or stopped and lands its
 * reported outcomes in done.
 */
#include "core/scheduler/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/program_settings.h"
#include "core/scheduler/scheduler_fixture.h"

namespace keelvault::test {
namespace {

using namespace std::chrono_literals;

class WorkerTest : public SchedulerTest {
protected:
    // An engine that records the clock time of each run.
    void registerRecordingEngine(int type) {
        // The engine runs on the worker thread, so run_times is only touched under times_mutex.
        env.registerEngine(type, [this](RunContext& ctx) {
            std::lock_guard lock(times_mutex);
            run_times.push_back(ctx.now());
            runs.fetch_add(1);
            return EngineResult::Finished;
        });
    }

    std::vector<TaskTime> runTimes() {
        std::lock_guard lock(times_mutex);
        // The helper returns a copy taken under the lock, so the test can read it while the worker
        // may still append.
        return run_times;
    }

    // Steps the clock second by second, letting the worker look at every step.
    void stepSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceSeconds(1);
            // Without a look after each step, a due minute could pass unseen by the worker.
            letWorkerSee();
        }
    }

    void stepMinutes(int minutes) {
        for (int i = 0; i < minutes; ++i) {
            clock.advanceMinutes(1);
            letWorkerSee();
        }
    }

    TaskTime nextRun(const CTask& task) const {
        // next_run is read under the task's mutex because the worker writes it.
        std::lock_guard lock(task.mutex());
        return task.next_run;
    }

    // Runs the first task once, now, until its worker has ended.
    bool runToEnd(CTask& task) {
        // This always starts index 0, so the task passed in must be the first one added.
        task.run_now = 1;
        server.startTask(0);
        return waitUntil([&] { return !server.hasWorker(0); });
    }

    // The task's runs in the history file.
    std::vector<RunRecord> recordedRuns(const CTask& task) const {
        RunHistory history;
        EXPECT_TRUE(loadRunHistory(runHistoryPath(dir.path()), history));
        // The history is keyed by the task's log_name.
        return history[task.log_name].runs;
    }

    // This mutex also guards done in OnDemandRunTest.
    std::mutex times_mutex;
    std::vector<TaskTime> run_times;
};

TEST_F(WorkerTest, EveryDayTaskRunsOnceInItsMinute) {
    registerRecordingEngine(kTypeBackupToServer);
    CTask daily = makeTask("daily", kScheduleEveryDay);
    daily.schedule.hour = 10;
    daily.schedule.minute = 30;
    // The clock starts ten seconds before the 10:30 slot, so next_run starts at 10:30:00 today.
    clock.set(makeTime(2024, 5, 10, 10, 29, 50));
    server.setEnvironment(&env);
    server.addTask(daily);
    CTask& task = server.taskAt(0);
    startAndSettle(0);
    EXPECT_EQ(nextRun(task), makeTime(2024, 5, 10, 10, 30, 0));

    stepSeconds(10);  // 10:30:00
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1 && task.status.load() == kStatusWaiting; }));
    stepSeconds(59);  // through 10:30:59, the due test asked many times
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(nextRun(task), makeTime(2024, 5, 10, 10, 30, 0));  // shows the minute until it has passed
    stepSeconds(1);                                              // 10:31:00
    EXPECT_EQ(runs.load(), 1);
    // At 10:31:00 the slot has passed, so next_run moves to 10:30 on the next day while the last
    // run stays 10:30:00.
    EXPECT_EQ(nextRun(task), makeTime(2024, 5, 11, 10, 30, 0));
    EXPECT_EQ(lastRun(task), makeTime(2024, 5, 10, 10, 30, 0));
    // A scheduled task's worker stays after its run.
    EXPECT_TRUE(server.hasWorker(0));
}

TEST_F(WorkerTest, TimeIntervalCountsFromTheWorkerStartAndMissesBusyMinutes) {
    // The first run lasts until 09:38, so 09:37 passes while the task is busy.
    bool first = true;
    // first is read and written only on the worker thread. The engine sets the clock to 09:38
    // during the first run, so that run appears to last from 09:22 to 09:38.
    env.registerEngine(kTypeBackupToServer, [&](RunContext& ctx) {
        {
            std::lock_guard lock(times_mutex);
            run_times.push_back(ctx.now());
        }
        if (first) {
            first = false;
            clock.set(makeTime(2024, 5, 10, 9, 38, 0));
        }
        runs.fetch_add(1);
        return EngineResult::Finished;
    });
    CTask interval = makeTask("interval", kScheduleTimeInterval);
    interval.schedule.interval_minutes = 15;
    // The worker starts at 09:07:50, and a 15-minute interval counted from its minute gives slots
    // at 09:22, 09:37, 09:52 and 10:07.
    clock.set(makeTime(2024, 5, 10, 9, 7, 50));
    server.setEnvironment(&env);
    server.addTask(interval);
    CTask& task = server.taskAt(0);
    startAndSettle(0);
    {
        std::lock_guard lock(task.mutex());
        EXPECT_EQ(task.started_at, makeTime(2024, 5, 10, 9, 7, 50));
    }

    // At 09:21 no slot is due yet.
    clock.set(makeTime(2024, 5, 10, 9, 21, 0));
    letWorkerSee();
    EXPECT_EQ(runs.load(), 0);
    stepMinutes(1);  // 09:22: the first run, which ends at 09:38
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1 && task.status.load() == kStatusWaiting; }));
    // 09:52, held there until the run is over, so the run reads the minute it was started in.
    stepMinutes(14);
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 2 && task.status.load() == kStatusWaiting; }));

    const std::vector<TaskTime> times = runTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], makeTime(2024, 5, 10, 9, 22, 0));
    EXPECT_EQ(times[1], makeTime(2024, 5, 10, 9, 52, 0));
    stepMinutes(1);  // 09:53
    EXPECT_EQ(runs.load(), 2);
    // The busy 09:37 slot is not made up: 09:39 through 09:51 and 09:53 bring no run, and after
    // 09:52 the next slot is 10:07.
    EXPECT_EQ(nextRun(task), makeTime(2024, 5, 10, 10, 7, 0));
}

TEST_F(WorkerTest, RunSequenceOfAScheduledTask) {
    std::vector<std::pair<std::string, EngineResult>> finished;
    std::mutex finished_mutex;
    // For a scheduled task run_finished already sees Waiting. It pairs the last log line at that
    // moment with the result.
    env.run_finished = [&](CTask& task, const RunOutcome& outcome) {
        std::lock_guard lock(finished_mutex);
        finished.emplace_back(logTexts(task).back(), outcome.result);
        EXPECT_EQ(task.status.load(), kStatusWaiting);
    };
    auto finishedCount = [&] {
        std::lock_guard lock(finished_mutex);
        return finished.size();
    };
    std::vector<std::string> listened;
    // log_listener receives each log line as it is written, and shares finished_mutex with the
    // hook.
    env.log_listener = [&](const CTask&, const LogRecord& record) {
        std::lock_guard lock(finished_mutex);
        listened.push_back(record.text);
    };
    // The result is switched between runs. A Failed result also logs an error line first.
    std::atomic<EngineResult> next_result{EngineResult::Failed};
    env.registerEngine(kTypeBackupToServer, [&](RunContext& ctx) {
        runs.fetch_add(1);
        status_in_engine = ctx.task().status.load();
        const EngineResult result = next_result.load();
        if (result == EngineResult::Failed) ctx.log(kLogError, "Can't connect");
        return result;
    });
    clock.set(makeTime(2024, 5, 10, 9, 0, 5));
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    task.run_now = 1;
    server.startTask(0);

    // A failure the engine has logged does not end a scheduled worker.
    ASSERT_TRUE(waitUntil([&] { return finishedCount() == 1; }));
    EXPECT_EQ(task.status.load(), kStatusWaiting);
    EXPECT_EQ(status_in_engine.load(), kStatusRunning);
    // The last run is the clock time at which the run started.
    EXPECT_EQ(lastRun(task), makeTime(2024, 5, 10, 9, 0, 5));
    EXPECT_TRUE(server.hasWorker(0));

    next_result = EngineResult::Finished;
    clock.advanceSeconds(1);
    task.run_now = 1;
    server.startTask(0);
    ASSERT_TRUE(waitUntil([&] { return finishedCount() == 2; }));
    EXPECT_EQ(lastRun(task), makeTime(2024, 5, 10, 9, 0, 6));

    // A Failed result adds no Finished line, so the engine's error line ends the first run's log.
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Running...", "Can't connect", "Running...", "Finished"}));
    const std::vector<LogRecord> log = logOf(task);
    EXPECT_EQ(log[0].time, makeTime(2024, 5, 10, 9, 0, 5));
    std::lock_guard lock(finished_mutex);
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, EngineResult>>{{"Can't connect", EngineResult::Failed},
                                                                           {"Finished", EngineResult::Finished}}));
    EXPECT_EQ(listened, logTexts(task));

    // Each run is in the task's history, by its log name, with how it ended.
    const std::vector<RunRecord> recorded = recordedRuns(task);
    ASSERT_EQ(recorded.size(), 2u);
    // The failed run counts one error and keeps the text of its first error.
    EXPECT_EQ(recorded[0].result, kRunFailed);
    EXPECT_EQ(recorded[0].errors, 1);
    EXPECT_EQ(recorded[0].first_error, "Can't connect");
    EXPECT_EQ(recorded[0].started, makeTime(2024, 5, 10, 9, 0, 5));
    EXPECT_EQ(recorded[1].result, kRunSuccess);
    EXPECT_EQ(recorded[1].errors, 0);
    EXPECT_EQ(recorded[1].kind, kRunKindTask);
}

TEST_F(WorkerTest, ARunThatRecordsABackupKeepsItsFilesAndTheirSizeInTheHistory) {
    const std::filesystem::path made = dir.path() / "made.sql.gz";
    env.registerEngine(kTypeBackupToServer, [&](RunContext& ctx) {
        writeFile(made, std::string(1234, 'x'));
        ctx.progress().addBytes(99999);  // what was read counts less than what is kept
        CBackupRecord record;
        // One listed file is written on disk and the other never exists.
        record.files = {made.string(), (dir.path() / "gone.sql").string()};
        std::lock_guard lock(ctx.task().mutex());
        ctx.task().backups.push_back(record);
        return EngineResult::Finished;
    });
    server.setEnvironment(&env);
    server.addTask(makeTask("manual", kScheduleManual));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(runToEnd(task));
    const std::vector<RunRecord> recorded = recordedRuns(task);
    ASSERT_EQ(recorded.size(), 1u);
    const RunRecord& run = recorded[0];
    EXPECT_EQ(run.result, kRunSuccess);
    // Both paths count as files, but bytes sums the sizes of the files found on disk, 1234, not
    // the 99999 bytes read.
    EXPECT_EQ(run.files, 2);
    EXPECT_EQ(run.paths.size(), 2u);
    EXPECT_EQ(run.bytes, 1234);  // a file gone since counts nothing
}

TEST_F(WorkerTest, FailedManualRunEndsTheWorkerIdle) {
    // The second argument makes the counting engine return Failed.
    registerCountingEngine(kTypeBackupToServer, EngineResult::Failed);
    server.setEnvironment(&env);
    server.addTask(makeTask("manual", kScheduleManual));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(task.status.load(), kStatusIdle);
    // A failed manual run logs only its start line, and the worker ends Idle.
    EXPECT_EQ(logTexts(task), std::vector<std::string>{"Running..."});
}

TEST_F(WorkerTest, OversizeLogIsDeletedBeforeTheRun) {
    registerCountingEngine(kTypeBackupToServer);
    CSystemOptions options;
    // The log size limit is on, with a 1 KB cap.
    options.log_size_limited = 1;
    options.max_log_size_kb = 1;
    env.updateOptions(options);
    server.setEnvironment(&env);
    server.addTask(makeTask("manual", kScheduleManual));
    CTask& task = server.taskAt(0);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(appendLog(env.logsFolder(), task.log_name, kLogInfo, "old line", env.now()));

    ASSERT_TRUE(runToEnd(task));
    // Only the run's own lines remain, so the old log was deleted before Running... was written.
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Running...", "Finished"}));
}

TEST_F(WorkerTest, ServiceFlagWhileWaitingEndsTheWorkerInServiceState) {
    registerCountingEngine(kTypeBackupToServer);
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    startAndSettle(0);

    // Setting the service flag while the worker waits ends the worker in Service without a run.
    env.service_running = true;
    ASSERT_TRUE(waitUntil([&] { return !server.hasWorker(0); }));
    EXPECT_EQ(task.status.load(), kStatusService);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(WorkerTest, ServiceFlagBeforeARunRequestConsumesItWithoutRunning) {
    registerCountingEngine(kTypeBackupToServer);
    // Because the flag is set before the run request, the worker consumes run_now, runs and logs
    // nothing, and ends in Service.
    env.service_running = true;
    server.setEnvironment(&env);
    server.addTask(makeTask("manual", kScheduleManual));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task.status.load(), kStatusService);
    EXPECT_EQ(task.run_now.load(), 0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(logTexts(task).empty());
}

TEST_F(WorkerTest, ServiceFlagSetDuringARunEndsTheWorkerAfterIt) {
    env.registerEngine(kTypeBackupToServer, [&](RunContext& ctx) {
        // The flag is set from inside the engine through ctx.env(), so the run still finishes and
        // logs Finished before the worker ends in Service instead of Waiting.
        ctx.env().service_running = true;
        runs.fetch_add(1);
        return EngineResult::Finished;
    });
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(task.status.load(), kStatusService);
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Running...", "Finished"}));
}

// Retention runs in the wait cycle of backup-to-files tasks only.
TEST_F(WorkerTest, WaitCycleAppliesRetentionToBackupTasks) {
    registerCountingEngine(kTypeBackupToFiles);
    registerCountingEngine(kTypeBackupToServer);
    std::atomic<int> saves{0};
    // Counting saves shows that the list is saved once, after retention changes a task.
    env.save_task_list = [&] {
        saves.fetch_add(1);
        return server.saveTasksTo(env.taskListPath());
    };
    server.setEnvironment(&env);
    for (uint8_t type : {kTypeBackupToFiles, kTypeBackupToServer}) {
        CTask task = makeTask("type" + std::to_string(type), kScheduleEveryDay, type);
        // Both tasks get the same retention settings and two backups, from May 1 and May 2, each
        // with a file on disk.
        task.backup_options.retention_kind = 2;
        task.backup_options.retention_limit = 1;
        for (int i = 0; i < 2; ++i) {
            const auto file = dir.path() / (task.name + "_" + std::to_string(i) + ".sql");
            writeFile(file, "dump");
            CBackupRecord record;
            record.year = 2024;
            record.month = 5;
            record.day = 1 + i;
            record.files.push_back(file.string());
            task.backups.push_back(record);
        }
        server.addTask(task);
    }
    // No run request is set, so only the wait cycle acts on the tasks.
    server.startTask(0);
    server.startTask(1);
    ASSERT_TRUE(waitUntil([&] { return saves.load() == 1; }));
    // Extra worker cycles after the save show that retention does not save again.
    letWorkerSee(20);

    EXPECT_EQ(saves.load(), 1);
    // For the backup-to-files task, the older day-1 file is deleted and its record dropped. The
    // backup-to-server task keeps both of its backups.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "type1_0.sql"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "type1_1.sql"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "type2_0.sql"));
    EXPECT_EQ(server.copyTask(0).backups.size(), 1u);
    EXPECT_EQ(server.copyTask(1).backups.size(), 2u);
    EXPECT_EQ(runs.load(), 0);
}

// Runs asked for on demand (a verify) go through the task's own worker:
// its log, its status, its progress, its hook and its stop.
class OnDemandRunTest : public WorkerTest {
protected:
    // An on-demand run whose engine waits for `release` (or a stop) and then
    // logs one error line; the outcomes it reports land in `done`.
    OnDemandRun blockingRun(const std::string& start) {
        OnDemandRun run;
        // The start line takes the place of Running... as the run's first log line.
        run.lines = RunLines{start, ""};
        run.engine = [this](RunContext& ctx) {
            status_in_engine = ctx.task().status.load();
            // Progress is set before in_engine, so a test that waits for in_engine sees four
            // tables in total and one done.
            ctx.progress().setTablesTotal(4);
            ctx.progress().endTable();
            in_engine = true;
            while (!release && !ctx.stopRequested()) std::this_thread::sleep_for(1ms);
            if (ctx.stopRequested()) return EngineResult::Canceled;
            ctx.log(kLogError, "db.t: different: values");
            return EngineResult::Failed;
        };
        // start is captured by value so the outcomes of several runs can be told apart.
        run.done = [this, start](const RunOutcome& outcome) {
            std::lock_guard lock(times_mutex);
            done.emplace_back(start, outcome.result);
        };
        return run;
    }

    std::vector<std::pair<std::string, EngineResult>> doneRuns() {
        std::lock_guard lock(times_mutex);
        return done;
    }

    // in_engine and release are shared with the worker thread, and done is guarded by times_mutex.
    std::atomic<bool> in_engine{false};
    std::atomic<bool> release{false};
    std::vector<std::pair<std::string, EngineResult>> done;
};

TEST_F(OnDemandRunTest, OnAStoppedTaskItRunsOnceAsARunOfTheTask) {
    registerCountingEngine(kTypeBackupToServer);
    const auto hook_out = dir.path() / "hook.out";
    // The settings file sets a run hook for every result that writes the result, the error count
    // and the first error into hook.out.
    writeFile(dir.path() / kSettingsFileName,
              "run_hook = echo \"$KEELVAULT_RESULT $KEELVAULT_ERRORS $KEELVAULT_FIRST_ERROR\" > '" + hook_out.string() +
                  "'\nrun_hook_when = always\n");
    std::vector<EngineResult> finished;
    env.run_finished = [&](CTask&, const RunOutcome& outcome) {
        std::lock_guard lock(times_mutex);
        finished.push_back(outcome.result);
        // The check shows that run_finished is called before the run's own done callback.
        EXPECT_TRUE(done.empty()) << "the requester hears of the end last";
    };
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    // The task is stopped with no worker. runOnDemand is handed env directly, so no setEnvironment
    // is needed.
    task.status = kStatusIdle;  // stopped

    ASSERT_TRUE(server.runOnDemand(0, env, blockingRun("Verify the backup on scratch")));
    ASSERT_TRUE(waitUntil([&] { return in_engine.load(); }));
    EXPECT_EQ(task.status.load(), kStatusRunning);
    EXPECT_EQ(status_in_engine.load(), kStatusRunning);
    // progressAt shows the on-demand run's progress while it runs.
    EXPECT_TRUE(server.progressAt(0).running);
    EXPECT_EQ(server.progressAt(0).tables_done, 1);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !server.hasWorker(0); }));

    // The task is as it was: stopped, never run by its schedule.
    EXPECT_EQ(task.status.load(), kStatusIdle);
    // The last run stays unset and the scheduled engine never runs.
    EXPECT_FALSE(lastRun(task).isSet());
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(server.progressAt(0).running);
    // Once the run is over, progress is no longer running but keeps its totals.
    EXPECT_EQ(server.progressAt(0).tables_total, 4);
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Verify the backup on scratch", "db.t: different: values"}));
    EXPECT_EQ(finished, std::vector<EngineResult>{EngineResult::Failed});
    EXPECT_EQ(
        doneRuns(),
        (std::vector<std::pair<std::string, EngineResult>>{{"Verify the backup on scratch", EngineResult::Failed}}));
    // The hook saw the result failed, one error, and the error line.
    EXPECT_EQ(readFile(hook_out), "failed 1 db.t: different: values\n");
}

TEST_F(OnDemandRunTest, OnAWaitingTaskItRunsBetweenItsRunsAndTheScheduleGoesOn) {
    registerCountingEngine(kTypeBackupToServer);
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    startAndSettle(0);

    // Release is set first, so the on-demand run ends at once.
    release = true;
    ASSERT_TRUE(server.runOnDemand(0, env, blockingRun("Verify the backup on scratch")));
    ASSERT_TRUE(waitUntil([&] { return doneRuns().size() == 1; }));
    // The worker goes back to Waiting afterwards and stays.
    ASSERT_TRUE(waitUntil([&] { return task.status.load() == kStatusWaiting; }));
    EXPECT_TRUE(server.hasWorker(0));

    task.run_now = 1;
    server.startTask(0);
    // A scheduled run then goes through the same worker and writes into the same log.
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1 && task.status.load() == kStatusWaiting; }));
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Verify the backup on scratch", "db.t: different: values",
                                                        "Running...", "Finished"}));
}

// Start while only an on-demand run holds the worker: the task is started
// once that run is over.
TEST_F(OnDemandRunTest, StartDuringItTakesUpTheSchedule) {
    registerCountingEngine(kTypeBackupToServer);
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(server.runOnDemand(0, env, blockingRun("Verify the backup on scratch")));
    ASSERT_TRUE(waitUntil([&] { return in_engine.load(); }));
    // Starting the task while the on-demand run holds the worker makes no second worker. The same
    // worker takes up the schedule afterwards.
    server.startTask(0);
    release = true;
    // The status is back to Waiting as the on-demand run ends, a moment
    // before the worker takes up the schedule.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(task.mutex());
        return task.status.load() == kStatusWaiting && task.started_at.isSet();
    }));
    EXPECT_TRUE(server.hasWorker(0));
}

TEST_F(OnDemandRunTest, ItsOwnCancelEndsItAloneAndTheScheduleGoesOn) {
    registerCountingEngine(kTypeBackupToServer);
    server.setEnvironment(&env);
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    startAndSettle(0);

    OnDemandRun run = blockingRun("Verify the backup on scratch");
    // The kind is stored with the run in the history.
    run.lines.kind = kRunKindVerify;
    // The copy, kept before the move, shares its stop state with the run's cancel source.
    std::stop_source cancel = run.cancel;
    ASSERT_TRUE(server.runOnDemand(0, env, std::move(run)));
    ASSERT_TRUE(waitUntil([&] { return in_engine.load(); }));
    // This cancels only this run. Its outcome is Canceled and the worker goes on Waiting.
    cancel.request_stop();
    ASSERT_TRUE(waitUntil([&] { return doneRuns().size() == 1; }));
    EXPECT_EQ(doneRuns().front().second, EngineResult::Canceled);
    ASSERT_TRUE(waitUntil([&] { return task.status.load() == kStatusWaiting; }));
    EXPECT_TRUE(server.hasWorker(0));
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"Verify the backup on scratch", "User canceled!"}));

    const std::vector<RunRecord> recorded = recordedRuns(task);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].result, kRunCanceled);
    EXPECT_EQ(recorded[0].kind, kRunKindVerify);

    // The schedule still runs the task.
    task.run_now = 1;
    server.startTask(0);
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1; }));
}

TEST_F(OnDemandRunTest, StopTaskCancelsItAndTheRunsQueuedBehindIt) {
    // No environment is set and no start is made, so runOnDemand itself brings up the worker.
    server.addTask(makeTask("daily", kScheduleEveryDay));
    CTask& task = server.taskAt(0);
    ASSERT_TRUE(server.runOnDemand(0, env, blockingRun("first")));
    // The second run waits behind the first.
    ASSERT_TRUE(server.runOnDemand(0, env, blockingRun("second")));
    ASSERT_TRUE(waitUntil([&] { return in_engine.load(); }));

    // stopTask cancels the running and the queued run. The second never reaches its engine or logs
    // its start line, yet done still hears Canceled for it.
    server.stopTask(0);
    EXPECT_FALSE(server.hasWorker(0));
    EXPECT_EQ(task.status.load(), kStatusIdle);
    EXPECT_EQ(logTexts(task), (std::vector<std::string>{"first", "User canceled!"}));
    EXPECT_EQ(doneRuns(), (std::vector<std::pair<std::string, EngineResult>>{{"first", EngineResult::Canceled},
                                                                             {"second", EngineResult::Canceled}}));
}

}  // namespace
}  // namespace keelvault::test
