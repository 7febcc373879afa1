// Two programs on one task list file: no save goes over what the other wrote,
// its changes come into the live list task by task, and where both changed
// one task the later writer gives way.
#include "core/editing/task_list_sync.h"

#include <gtest/gtest.h>

#include "core/editing/task_list_service.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "core/scheduler/scheduler_fixture.h"

namespace keelvault::test {
namespace {

namespace fs = std::filesystem;
using SaveResult = TaskListFileSync::SaveResult;

std::vector<const CTask*> pointers(const CTaskList& list) {
    std::vector<const CTask*> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(&list.at(i));
    return out;
}

class TaskListSyncTest : public SchedulerTest {
protected:
    TaskListSyncTest() { fs::create_directories(env.logsFolder()); }

    // A stored task with an identity of its own.
    static CTask stored(const std::string& name, uint8_t kind = kScheduleManual) {
        CTask task = makeTask(name, kind, kTypeExecuteScript);
        task.ref_text = "ref-" + name;
        task.status = kStatusIdle;
        return task;
    }

    CTaskList list(const std::vector<CTask>& tasks) {
        CTaskList out;
        for (const CTask& t : tasks) out.append(t);
        return out;
    }

    fs::path file() const { return env.taskListPath(); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : server.tasks()) out.push_back(t->name);
        return out;
    }
};

TEST_F(TaskListSyncTest, ASaveNeverGoesOverWhatAnotherProgramWrote) {
    ASSERT_TRUE(saveTaskList(file(), list({stored("a"), stored("b")})));
    TaskListFileSync desktop(file()), cli(file());
    CTaskList mine, theirs;
    ASSERT_TRUE(desktop.load(mine));
    ASSERT_TRUE(cli.load(theirs));

    theirs.at(1).comment = "from the cli";
    EXPECT_EQ(cli.save(pointers(theirs)), SaveResult::Saved);
    const std::string written = readFile(file());
    mine.at(0).comment = "from the desktop";
    EXPECT_EQ(desktop.save(pointers(mine)), SaveResult::Stale);
    EXPECT_EQ(readFile(file()), written);

    const std::vector<StoredTaskChange> changes = desktop.takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].stored->comment, "from the cli");
    EXPECT_TRUE(changes[0].definitionChanged());
    EXPECT_FALSE(changes[0].statusChanged());
    EXPECT_TRUE(desktop.takeChanges().empty());  // the file is seen now

    // While the changes go into the list, no save may go out without them.
    EXPECT_TRUE(desktop.takeChanges(true).empty());
    EXPECT_EQ(desktop.save(pointers(mine)), SaveResult::Stale);
    desktop.release();
    EXPECT_EQ(desktop.save(pointers(mine)), SaveResult::Saved);

    // An empty list removes the file, which the other program reads as every task removed.
    ASSERT_TRUE(cli.load(theirs));
    EXPECT_EQ(cli.save({}), SaveResult::Saved);
    EXPECT_FALSE(fs::exists(file()));
    const std::vector<StoredTaskChange> removed = desktop.takeChanges();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_FALSE(removed[0].stored || removed[1].stored);

    // A file that is no task list gives nothing to take in; the next save replaces it.
    writeFile(file(), "not a task list");
    EXPECT_TRUE(desktop.takeChanges().empty());
    EXPECT_EQ(desktop.save(pointers(mine)), SaveResult::Saved);
    CTaskList back;
    ASSERT_TRUE(loadTaskList(file(), back));
    EXPECT_EQ(back.count(), 2);
}

TEST_F(TaskListSyncTest, WhoseChangeStandsForEachTask) {
    const CTask base = stored("x");
    CTask edited = base;
    edited.schedule.kind = kScheduleEveryDay;
    CTask other_edit = base;
    other_edit.comment = "changed here";
    CTask started = base;
    started.status = kStatusWaiting;
    CTask ran = base;
    ran.last_run = TaskTime{2024, 5, 10, 9, 0, 0, 6};

    struct Case {
        const char* what;
        StoredTaskChange change;
        std::optional<CTask> mine;
        MergeStep step;
        bool conflict, take_definition, take_status;
    };
    const Case cases[] = {
        {"added there", {"id", std::nullopt, base}, std::nullopt, MergeStep::Add, false, false, false},
        {"added there, known here", {"id", std::nullopt, base}, base, MergeStep::Nothing, false, false, false},
        {"removed there", {"id", base, std::nullopt}, base, MergeStep::Remove, false, false, false},
        {"removed there, changed here", {"id", base, std::nullopt}, other_edit, MergeStep::Remove, true, false, false},
        {"removed both", {"id", base, std::nullopt}, std::nullopt, MergeStep::Nothing, false, false, false},
        {"changed there", {"id", base, edited}, base, MergeStep::Update, false, true, false},
        {"changed there, ran here", {"id", base, edited}, ran, MergeStep::Update, false, true, false},
        {"changed alike", {"id", base, edited}, edited, MergeStep::Update, false, true, false},
        {"changed both", {"id", base, edited}, other_edit, MergeStep::Update, true, true, false},
        {"changed there, removed here", {"id", base, edited}, std::nullopt, MergeStep::Add, true, false, false},
        {"started there, removed here", {"id", base, started}, std::nullopt, MergeStep::Nothing, false, false, false},
        {"started there", {"id", base, started}, other_edit, MergeStep::Update, false, false, true},
    };
    for (const Case& c : cases) {
        const MergeDecision d = decideMerge(c.change, c.mine ? &*c.mine : nullptr);
        EXPECT_EQ(d.step, c.step) << c.what;
        EXPECT_EQ(d.conflict, c.conflict) << c.what;
        EXPECT_EQ(d.take_definition, c.take_definition) << c.what;
        EXPECT_EQ(d.take_status, c.take_status) << c.what;
    }
}

TEST_F(TaskListSyncTest, RunRecordsOfBothProgramsAreKept) {
    const auto record = [](int day) {
        CBackupRecord r;
        r.year = 2024, r.month = 5, r.day = day;
        r.files = {"/backups/" + std::to_string(day) + ".sql"};
        return r;
    };
    CTask base = stored("backup");
    base.backups = {record(1), record(2)};
    base.last_run = TaskTime{2024, 5, 2, 3, 0, 0, 5};
    // There: a run on the 4th, and retention dropped the 1st.
    CTask there = base;
    there.backups = {record(2), record(4)};
    there.last_run = TaskTime{2024, 5, 4, 3, 0, 0, 7};
    // Here: a run on the 3rd.
    CTask here = base;
    here.backups.push_back(record(3));
    here.last_run = TaskTime{2024, 5, 3, 3, 0, 0, 6};

    mergeRunRecords(here, StoredTaskChange{"id", base, there});
    EXPECT_EQ(here.backups, (std::vector<CBackupRecord>{record(2), record(3), record(4)}));
    EXPECT_EQ(here.last_run, there.last_run);
}

// The desktop's live list takes the changes while workers run its tasks.
TEST_F(TaskListSyncTest, StoredChangesReachTheLiveTasksAndTheirWorkers) {
    env.registerEngine(kTypeExecuteScript, [](RunContext& ctx) {
        while (!ctx.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return EngineResult::Canceled;
    });
    server.setEnvironment(&env);
    TaskListService service(server, env, [] { return true; });
    const CTaskList base =
        list({stored("edited", kScheduleEveryDay), stored("stopped", kScheduleEveryDay),
              stored("removed", kScheduleEveryDay), stored("waits", kScheduleEveryDay), stored("manual")});
    addStoredTasks(base, server);
    for (int i : {0, 2, 3}) service.startTask(i, false);
    appendLog(env.logsFolder(), base.at(2).log_name, kLogInfo, "seed", env.now());

    CTaskList there = base;
    for (int i : {0, 2, 3}) there.at(i).status = kStatusWaiting;
    CTaskList now_stored;
    for (int i : {0, 1, 3, 4}) now_stored.append(there.at(i));
    now_stored.at(0).schedule.hour = 5;        // edited: a new time
    now_stored.at(1).status = kStatusWaiting;  // stopped: started there
    now_stored.at(2).status = kStatusIdle;     // waits: stopped there
    now_stored.at(3).name = "manual renamed";  // manual: renamed there
    now_stored.append(stored("added", kScheduleEveryDay));
    now_stored.at(4).status = kStatusWaiting;

    const std::vector<StoredTaskChange> changes = storedChanges(there, now_stored);
    EXPECT_TRUE(service.storedChangeConflicts(changes).empty());
    EXPECT_TRUE(service.takeStoredChanges(changes).empty());

    EXPECT_EQ(names(), (std::vector<std::string>{"edited", "stopped", "waits", "manual renamed", "added"}));
    EXPECT_EQ(server.taskAt(0).schedule.hour, 5);
    // Its worker was started again and plans with the new time.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(server.taskAt(0).mutex());
        return server.taskAt(0).next_run.hour == 5;
    }));
    EXPECT_TRUE(server.hasWorker(1));
    EXPECT_FALSE(server.hasWorker(2));
    EXPECT_EQ(server.taskAt(2).status.load(), kStatusIdle);
    EXPECT_TRUE(server.hasWorker(4));
    // The log of the removed task is the other program's to delete.
    EXPECT_TRUE(fs::exists(logFilePath(env.logsFolder(), base.at(2).log_name)));

    // Both changed "manual renamed": the other program wrote first, its change stands.
    const CTaskList before = [&] {
        CTaskList l;
        for (const auto& t : server.tasks()) l.append(*t);
        return l;
    }();
    CTaskList later = before;
    later.at(3).comment = "there";
    CTask& here = server.taskAt(3);
    here.comment = "here";
    const std::vector<StoredTaskChange> clash = storedChanges(before, later);
    EXPECT_EQ(service.storedChangeConflicts(clash), std::vector<std::string>{"manual renamed"});
    EXPECT_EQ(service.takeStoredChanges(clash), std::vector<std::string>{"manual renamed"});
    EXPECT_EQ(here.comment, "there");
}

// Short-lived programs merge at their save, or write nothing at all.
TEST_F(TaskListSyncTest, ALaterSaveMergesOrIsRefused) {
    ASSERT_TRUE(saveTaskList(file(), list({stored("x"), stored("y")})));
    struct Program {
        TaskEnvironment env;
        TaskServer server;
        TaskListFileSync sync;
        TaskListService service{server, env, [this] { return saveMerged(sync, service, server).saved; }};
        explicit Program(const fs::path& file, const fs::path& folder) : sync(file) {
            env.data_folder = folder;
            CTaskList loaded;
            EXPECT_TRUE(sync.load(loaded));
            addStoredTasks(loaded, server);
        }
    };
    Program first(file(), dir.path()), second(file(), dir.path());

    ASSERT_TRUE(first.service.renameTask(0, "x2").saved);
    CTask edited = second.server.copyTask(1);
    edited.comment = "second";
    ASSERT_TRUE(second.service.replaceTask(1, edited).saved);
    CTaskList merged;
    ASSERT_TRUE(loadTaskList(file(), merged));
    EXPECT_EQ(merged.at(0).name, "x2");
    EXPECT_EQ(merged.at(1).comment, "second");

    // Both change y: the second program wrote first, so the first one's save
    // is refused and writes nothing.
    const std::string written = readFile(file());
    first.server.taskAt(1).comment = "first";
    const MergedSave refused = saveMerged(first.sync, first.service, first.server);
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(refused.conflicts, std::vector<std::string>{"y"});
    EXPECT_EQ(readFile(file()), written);
}

}  // namespace
}  // namespace keelvault::test
