// The task-list service on a real Task Server with a test clock and a
// scripted engine: the steps, log lines and saves of every command.
#include "core/editing/task_list_service.h"

#include <gtest/gtest.h>

#include "core/editing/task_name_rules.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "core/scheduler/scheduler_fixture.h"

namespace keelvault::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a Task Server tied to the environment, a logs folder, and an Execute Script
// engine that never finishes by itself, so a started run stays Running until stopped.
class TaskListServiceTest : public SchedulerTest {
protected:
    TaskListServiceTest() {
        // The logs folder must exist before seed or prepareNewTask write logs into it.
        fs::create_directories(env.logsFolder());
        server.setEnvironment(&env);
        // A long-running engine: it runs until asked to stop.
        env.registerEngine(kTypeExecuteScript, [](RunContext& ctx) {
            while (!ctx.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Returned only once a stop has been asked for, the single way out of the loop.
            return EngineResult::Canceled;
        });
    }

    // The save callback counts each call, so tests can prove a refused command saved nothing. It
    // writes the server's list to the task list path.
    TaskListService service{server, env, [this] {
                                ++saves;
                                return server.saveTasksTo(env.taskListPath());
                            }};
    int saves = 0;

    // Adds tasks as the list file would give them, each with a log of one line.
    void seed(const std::vector<CTask>& tasks) {
        CTaskList list;
        for (const CTask& t : tasks) {
            list.append(t);
            // One "seed" line per task at the test clock's time; later logTexts checks start from
            // it.
            appendLog(env.logsFolder(), t.log_name, kLogInfo, "seed", env.now());
        }
        // Added without going through the service, so seeding neither counts a save nor logs a
        // command line.
        addStoredTasks(list, server);
    }

    // Defaults to a Manual Execute Script task, which the engine above runs until stopped.
    static CTask named(const std::string& name, uint8_t kind = kScheduleManual, uint8_t type = kTypeExecuteScript) {
        return makeTask(name, kind, type);
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : server.tasks()) out.push_back(t->name);
        return out;
    }

    // Reads back what the last save wrote, to compare the file with the server's list.
    CTaskList saved() {
        CTaskList list;
        loadTaskList(env.taskListPath(), list);
        return list;
    }

    fs::path logPath(const std::string& log_name) const { return logFilePath(env.logsFolder(), log_name); }
};

TEST_F(TaskListServiceTest, ANewTaskIsPreparedAddedSavedQueuedAndStartedWhenScheduled) {
    CTask fresh = named("Nightly: sales", kScheduleEveryDay);
    // Status Waiting and a backup record are set so that prepareNewTask can be seen to reset both.
    fresh.status = kStatusWaiting;
    fresh.backups = {CBackupRecord{}};
    const CTask prepared = service.prepareNewTask(fresh);
    EXPECT_EQ(prepared.status.load(), kStatusIdle);
    EXPECT_EQ(prepared.created_at, clock.now());
    EXPECT_EQ(prepared.log_name, makeLogName("Nightly: sales", clock.now()));
    EXPECT_TRUE(prepared.backups.empty());
    EXPECT_EQ(fs::file_size(logPath(prepared.log_name)), 4u);  // an empty log: the magic alone

    // The text becomes the task's first log line. The task is Every Day, so it gets a worker and
    // reaches Waiting.
    const EditOutcome added = service.addNewTask(prepared, "Create task", true);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(logTexts(server.taskAt(added.index)), std::vector<std::string>{"Create task"});
    EXPECT_TRUE(server.hasWorker(added.index));
    EXPECT_TRUE(waitUntil([&] { return server.taskAt(added.index).status.load() == kStatusWaiting; }));
    EXPECT_EQ(saved().count(), 1);
    // Adding this scheduled task also queues it in the new-tasks file in the data folder.
    CTaskList queued;
    ASSERT_TRUE(loadTaskList(newTasksFilePath(env.data_folder), queued));
    EXPECT_EQ(queued.count(), 1);

    // A Manual task is left Idle for the caller's question; a second one of
    // the same name in the same second gets a log of its own.
    const EditOutcome manual = service.addNewTask(service.prepareNewTask(named("Nightly: sales")), "Create task", false);
    const EditOutcome again = service.addNewTask(service.prepareNewTask(named("Nightly: sales")), "Create task", false);
    EXPECT_FALSE(server.hasWorker(manual.index));
    EXPECT_EQ(server.taskAt(manual.index).status.load(), kStatusIdle);
    EXPECT_NE(server.taskAt(manual.index).log_name, server.taskAt(again.index).log_name);
    EXPECT_NE(server.taskAt(added.index).log_name, server.taskAt(manual.index).log_name);
    // The two Manual tasks were not queued, so the new-tasks file still holds one task.
    CTaskList still_one;
    ASSERT_TRUE(loadTaskList(newTasksFilePath(env.data_folder), still_one));
    EXPECT_EQ(still_one.count(), 1);
}

TEST_F(TaskListServiceTest, AnEditReplacesOnlyAStoppedTask) {
    seed({named("job", kScheduleEveryDay), named("other")});
    // Task 0 is Every Day, so starting it gives it a worker and a status other than Idle, which
    // makes the edit refused.
    service.startTask(0, false);
    CTask edited = server.copyTask(0);
    edited.comment = "changed";
    const EditOutcome refused = service.replaceTask(0, edited);
    EXPECT_EQ(refused.refusal, kEditNotIdleMessage);
    EXPECT_EQ(server.taskAt(0).comment, "");
    // A refused edit saves nothing.
    EXPECT_EQ(saves, 0);

    // Stopping logs "Stop task" and leaves the task Idle, so the same edit now goes through.
    ASSERT_TRUE(service.stop(0));
    ASSERT_TRUE(service.replaceTask(0, edited).ok());
    EXPECT_EQ(server.taskAt(0).comment, "changed");
    EXPECT_EQ(saved().at(0).comment, "changed");
    EXPECT_TRUE(server.hasWorker(0));  // scheduled: started again
    EXPECT_EQ(logTexts(server.taskAt(0)), (std::vector<std::string>{"seed", "Stop task", "Edit task"}));

    CTask manual = server.copyTask(1);
    manual.script = {"SELECT 2"};
    // A Manual task is not restarted after an edit and stays Idle.
    ASSERT_TRUE(service.replaceTask(1, manual).ok());
    EXPECT_FALSE(server.hasWorker(1));
    EXPECT_EQ(server.taskAt(1).status.load(), kStatusIdle);
    // An index past the end is refused with a message.
    EXPECT_EQ(service.replaceTask(5, manual).refusal, "Please choose a task item!");
}

TEST_F(TaskListServiceTest, DeleteStopsAndRemovesTheTasksWithTheirLogsKeepingTheOrder) {
    seed({named("a"), named("b", kScheduleEveryDay), named("c"), named("d")});
    // b is Every Day and started, so delete has to stop it before removing it.
    service.startTask(1, false);
    const fs::path log_b = logPath("b.log"), log_d = logPath("d.log");
    for (const char* log_name : {"a.log", "b.log", "d.log"}) {
        // One run record per log name; deleting b and d must remove theirs.
        ASSERT_TRUE(recordRun(env.runHistoryPath(), log_name, log_name, RunRecord{}));
    }
    // The indices refer to the list before deletion: 1 and 3 are b and d, and a and c keep their
    // order.
    ASSERT_TRUE(service.deleteTasks({1, 3}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(fs::exists(log_b));
    EXPECT_FALSE(fs::exists(log_d));
    EXPECT_TRUE(fs::exists(logPath("a.log")));
    // Their runs went with them.
    RunHistory history;
    ASSERT_TRUE(loadRunHistory(env.runHistoryPath(), history));
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.count("a.log"), 1u);
    EXPECT_EQ(saved().count(), 2);

    ASSERT_TRUE(service.deleteAll());
    EXPECT_EQ(server.taskCount(), 0);
    EXPECT_FALSE(fs::exists(logPath("a.log")));
    EXPECT_FALSE(fs::exists(env.taskListPath()));  // an empty list removes the file
}

TEST_F(TaskListServiceTest, CopiesAreStoppedWithTheirOwnLogsAndNoBackups) {
    CTask source = named("a", kScheduleEveryDay);
    source.backups = {CBackupRecord{2026, 1, 1, 0, 0, 0, 2, 1, 0, "", {"/srv/a.sql"}}};
    seed({source});
    // Each call appends copies of the tasks at the given indices and returns the new indices.
    const std::vector<int> first = service.copyTasks({0});
    const std::vector<int> second = service.copyTasks({0});
    ASSERT_EQ(first, std::vector<int>{1});
    ASSERT_EQ(second, std::vector<int>{2});
    // Copies take the name with "_Copy" added, not made unique, while their log names still
    // differ.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "a_Copy", "a_Copy"}));
    const CTask one = server.copyTask(1), two = server.copyTask(2);
    EXPECT_NE(one.log_name, two.log_name);
    EXPECT_EQ(one.log_name, makeLogName("a_Copy", clock.now()));
    EXPECT_EQ(one.created_at, clock.now());
    EXPECT_TRUE(one.backups.empty());  // retention of the copy must not delete a's files
    EXPECT_EQ(one.status.load(), kStatusIdle);
    EXPECT_FALSE(server.hasWorker(1));
    EXPECT_EQ(logTexts(one), std::vector<std::string>{"Create task by Copy"});
    EXPECT_EQ(saved().count(), 3);
}

TEST_F(TaskListServiceTest, AnyStoredNameGivesALogNameAFolderTakes) {
    // Names a stored list may hold though no command accepts them: a NUL
    // (once cut the log path short, to the Logs folder itself, so the search
    // for a free name never ended), a name longer than a file name may be,
    // and one that a byte cut would split inside a character.
    const std::string nul("x\0y", 3);
    const std::string long_name(100000, 'n');
    std::string accented;
    while (accented.size() < 300) accented += "\xC3\xA9";  // é
    seed({named(nul), named(long_name), named("n" + accented)});
    // The NUL is left out of the log name, so "x\0y" gives the same log name that "xy" would.
    const CTask prepared = service.prepareNewTask(named(nul));
    EXPECT_EQ(prepared.log_name, makeLogName("xy", clock.now()));
    EXPECT_TRUE(fs::is_regular_file(logPath(prepared.log_name)));

    // Copies of all three stored tasks must each get an existing log file whose name is at most
    // 255 bytes long.
    const std::vector<int> copies = service.copyTasks({0, 1, 2});
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(server.taskAt(copies[0]).log_name, makeLogName("xy_Copy", clock.now()));
    for (int index : copies) {
        const std::string log_name = server.taskAt(index).log_name;
        EXPECT_LE(log_name.size(), 255u);
        EXPECT_TRUE(fs::is_regular_file(logPath(log_name))) << log_name.substr(0, 40);
        EXPECT_EQ(logTexts(server.taskAt(index)), std::vector<std::string>{"Create task by Copy"});
    }
    const std::string stem = server.taskAt(copies[2]).log_name;
    // The cut name must start with a whole two-byte character after the "n".
    EXPECT_EQ(stem.substr(0, 3), "n\xC3\xA9");
    // 200 bytes: the "n" and 99 whole characters, the half of the 100th left out.
    EXPECT_EQ(stem.substr(0, stem.find('_')), "n" + accented.substr(0, 198));
}

TEST_F(TaskListServiceTest, RenameRefusesEmptyAndTakenNamesAndKeepsTheLog) {
    seed({named("a"), named("b")});
    // Refusals checked in turn: empty name, a name taken by another task, an index out of range,
    // forbidden characters.
    EXPECT_EQ(service.renameTask(0, "").refusal, "Please input task name!");
    EXPECT_EQ(service.renameTask(0, "b").refusal,
              "The task name is already existed!\nPlease choose a different task name.");
    EXPECT_EQ(service.renameTask(2, "z").refusal, "Please choose a task!");
    EXPECT_EQ(service.renameTask(0, "a/b").refusal, kTaskNameCharactersMessage);
    EXPECT_TRUE(service.renameTask(0, "a").ok());  // its own name
    EXPECT_TRUE(service.renameTask(0, "B").ok());  // names differ by case
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "b"}));
    // Renaming keeps the log name made from the first name.
    EXPECT_EQ(server.taskAt(0).log_name, "a.log");
}

TEST_F(TaskListServiceTest, LoadFromReplacesTheListOrLeavesItAlone) {
    seed({named("a", kScheduleEveryDay)});
    ASSERT_EQ(server.startAll(&env), 0);
    const fs::path junk = dir / "junk.tsk";
    writeFile(junk, "not a task list");
    // A file that cannot be read as a task list is refused, and the current list, running worker
    // included, stays as it was.
    EXPECT_EQ(service.loadFrom(junk).refusal, kLoadFailedMessage);
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
    EXPECT_TRUE(server.hasWorker(0));

    CTaskList other;
    other.append(named("x", kScheduleEveryDay));
    // ref_text is a stored field that must come through the load unchanged.
    other.at(0).ref_text = "kept-ref";
    other.append(named("y"));
    ASSERT_TRUE(saveTaskList(dir / "other.tsk", other));
    ASSERT_TRUE(service.loadFrom(dir / "other.tsk").ok());
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(server.taskAt(0).ref_text, "kept-ref");
    // The loaded list is started at once: the Every Day task gets a worker, the Manual one does
    // not.
    EXPECT_TRUE(server.isStarted());
    EXPECT_TRUE(server.hasWorker(0));
    EXPECT_FALSE(server.hasWorker(1));
}

TEST_F(TaskListServiceTest, StartStopAndRunLogTheirLines) {
    CTask daily = named("daily", kScheduleEveryDay);
    daily.status = kStatusIdle;  // stopped
    seed({named("manual"), daily});
    // A Manual task is not started by start, and a second start of a started task returns false.
    EXPECT_FALSE(service.start(0));  // Manual tasks are not started
    ASSERT_TRUE(service.start(1));
    EXPECT_FALSE(service.start(1));  // already started
    // Run immediately works on a Manual task; a second request while it runs is refused.
    ASSERT_TRUE(service.runImmediately(0));
    ASSERT_TRUE(waitUntil([&] { return server.taskAt(0).status.load() == kStatusRunning; }));
    EXPECT_FALSE(service.runImmediately(0));
    // Two are stopped: the running Manual task and the started Every Day one.
    EXPECT_EQ(service.stopAll(), 2);
    EXPECT_FALSE(server.hasWorker(0));
    EXPECT_FALSE(server.hasWorker(1));
    EXPECT_EQ(server.taskAt(1).status.load(), kStatusIdle);
    // Only the Every Day task can be started, so startAll returns 1.
    EXPECT_EQ(service.startAll(), 1);
    EXPECT_EQ(logTexts(server.taskAt(1)), (std::vector<std::string>{"seed", "Start task", "Stop task", "Start task"}));
    const std::vector<std::string> manual = logTexts(server.taskAt(0));
    EXPECT_EQ(manual[1], "Run task immediately");
    EXPECT_EQ(manual.back(), "Stop task");
}

TEST_F(TaskListServiceTest, NothingChangesWhileTheServiceHoldsTheList) {
    seed({named("a"), named("b", kScheduleEveryDay)});
    // While the service holds the list, every command must refuse, save nothing and log nothing.
    env.service_running = true;
    const CTask before = server.copyTask(0);
    EXPECT_EQ(service.addNewTask(named("new"), "Create task", true).refusal, kServiceRunningMessage);
    EXPECT_EQ(service.replaceTask(0, named("edited")).refusal, kServiceRunningMessage);
    EXPECT_EQ(service.renameTask(0, "renamed").refusal, kServiceRunningMessage);
    EXPECT_EQ(service.loadFrom(dir / "any.tsk").refusal, kServiceRunningMessage);
    EXPECT_TRUE(service.copyTasks({0}).empty());
    EXPECT_FALSE(service.deleteTasks({0}));
    EXPECT_FALSE(service.deleteAll());
    EXPECT_FALSE(service.start(1));
    EXPECT_FALSE(service.runImmediately(0));
    EXPECT_EQ(service.startAll(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(server.taskAt(0) == before);
    EXPECT_EQ(saves, 0);
    // No add reached the new-tasks queue.
    EXPECT_FALSE(fs::exists(newTasksFilePath(env.data_folder)));
    EXPECT_EQ(logTexts(server.taskAt(1)), std::vector<std::string>{"seed"});
}

// Rename goes through while the engine runs: the engine and the worker's
// saves read the name under the task's lock, so ThreadSanitizer sees no race.
TEST_F(TaskListServiceTest, RenameDuringARunIsSafe) {
    // Counts the engine's reads of the task, so the test can wait until the run is really going.
    std::atomic<int> readings{0};
    env.registerEngine(kTypeBackupToServer, [&](RunContext& ctx) {
        while (!ctx.stopRequested()) {
            const CTask snapshot(ctx.task());  // as an engine takes what it needs
            EXPECT_FALSE(snapshot.name.empty());
            readings.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return EngineResult::Canceled;
    });
    // Saves straight from the server, without the service's counter, so these saves run alongside
    // the renames below.
    env.save_task_list = [this] { return server.saveTasksTo(env.taskListPath()); };
    seed({named("running", kScheduleManual, kTypeBackupToServer), named("idle")});
    ASSERT_TRUE(service.runImmediately(0));
    ASSERT_TRUE(waitUntil([&] { return readings.load() > 0; }));
    // A second thread saves 50 times while the main thread renames 200 times.
    std::thread saver([&] {
        for (int i = 0; i < 50; ++i) env.save_task_list();
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(service.renameTask(0, "renamed " + std::to_string(i)).ok());
    }
    saver.join();
    // The renames did not end the run.
    EXPECT_EQ(server.taskAt(0).status.load(), kStatusRunning);
    ASSERT_TRUE(service.stop(0));
    // Once the run is stopped, the last rename is the name kept.
    EXPECT_EQ(server.copyTask(0).name, "renamed 199");
    ASSERT_TRUE(service.save());
    EXPECT_EQ(saved().at(0).name, "renamed 199");
}

}  // namespace
}  // namespace keelvault::test
