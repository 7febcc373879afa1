// Task management from the command line: JSON in and out, the New Task and
// Edit Task steps, refusals that change nothing, and the saved servers.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "cli/task_json.h"
#include "core/editing/new_task_defaults.h"
#include "core/editing/task_name_rules.h"
#include "core/model/server_list_file.h"
#include "core/model/task_list_file.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/platform/service_probe.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::runCli;

// Each test has its own data home. tasksFile() is the saved task list that every command reads and
// rewrites.
class CliTasks : public ::testing::Test {
protected:
    test::ScopedDataHome home;
    fs::path data() const { return home.dataFolder(); }
    fs::path tasksFile() const { return tasksFilePath(data()); }

    // Reloads the list from disk on each call, so every check sees what the last command wrote.
    // EXPECT rather than ASSERT records a load failure and still returns the list, which may then
    // be empty.
    CTaskList stored() {
        CTaskList list;
        EXPECT_TRUE(loadTaskList(tasksFile(), list));
        return list;
    }
    // The text of every record in the task's log, in the order readAllLog returns them.
    std::vector<std::string> logTexts(const CTask& task) {
        std::vector<std::string> texts;
        for (const LogRecord& r : readAllLog(logsFolderPath(data()), task.log_name)) texts.push_back(r.text);
        return texts;
    }
};

// A task whose every field holds a value unlike its default.
CTask distinctiveTask() {
    // Every field is set so that a value lost in the export, or replaced by a default on import,
    // makes the comparison fail.
    CTask t;
    t.name = "Nightly \"sales\" é";
    t.comment = "line1\r\nline2";
    t.task_type = kTypeBackupToFiles;
    // Both server blocks are filled by position, with values unlike each other and unlike the
    // defaults.
    t.source = CServerSettings{"prod", "db.example", 3310, "backup", "s3cret", "shop", "note", 1, 1, 0, 7};
    t.destination = CServerSettings{"dst", "other", 3311, "u", "p", "d", "c", 0, 0, 1, 3};
    t.export_options = CExportOptions{2, "/srv/export", ";", "'", "\\", "\r\n", 1};
    t.export_tables = {CTableItem{1, 2, "shop", "v_orders"}};
    // Odd-indexed flags become 1 and even-indexed ones 0; the three flags below are then given
    // values above 1.
    for (size_t i = 0; i < t.backup_options.flags.size(); ++i) t.backup_options.flags[i] = i % 2;
    t.backup_options.flags[kOptFileType] = 2;
    t.backup_options.flags[kOptFileMode] = 1;
    t.backup_options.flags[kOptGrouping] = 3;
    t.backup_options.same_file_path = "/srv/same.sql";
    t.backup_options.backup_directory = "/srv/backups/";
    t.backup_options.file_name_format = "%DATABASE%_%TABLE%_%DATE%";
    t.backup_options.retention_kind = 2;
    t.backup_options.retention_limit = 7;
    t.backup_options.date_time_subdir = 1;
    t.backup_options.unix_newlines = 1;
    t.backup_options.reserved36 = 9;
    t.backup_options.new_database = 1;
    t.backup_options.destination_database = "bk_%DATABASE%";
    t.backup_options.gzip = 1;
    t.backup_options.compression_level = 9;
    t.databases = {CDatabaseItem{1, "shop", {CTableItem{1, 1, "shop", "orders"}, CTableItem{0, 2, "shop", "v"}}}};
    t.schedule.kind = kScheduleManual;
    t.schedule.hour = 23;
    t.schedule.minute = 45;
    t.schedule.week_days = {0, 1, 0, 0, 0, 1, 0};
    // Only index 30 of month_days is set, so a day list that is shifted or cut short shows up.
    t.schedule.month_days[30] = 1;
    t.schedule.year = 2026;
    t.schedule.month = 2;
    t.schedule.day = 28;
    t.schedule.every_n_days = 3;
    t.schedule.interval_minutes = 15;
    t.script = {"SELECT 1", "DELETE FROM t WHERE a='x'"};
    t.restore_options = CRestoreOptions{0, 1};
    // A restore file with every numeric field filled, so none of them can be dropped silently.
    t.restore_files = {CRestoreFile{1, "a.sql.gz", "/srv/a.sql.gz", 12345, 2024, 1, 2, 3, 4, 5, 3}};
    t.buffer_options = CBufferOptions{1, 500};
    return t;
}

// Only what the New Task steps set differs between a task and its re-import.
void expectSameDefinition(const CTask& a, const CTask& b) {
    // Works on copies so the callers' tasks stay untouched. It clears on both sides the fields
    // that add sets itself: the reference text, the creation time and the log name, and the status
    // becomes idle. Then operator== compares everything else, and on failure both tasks are
    // printed as JSON.
    CTask left(a), right(b);
    for (CTask* t : {&left, &right}) {
        t->ref_text.clear();
        t->created_at.clear();
        t->log_name.clear();
        t->status = kStatusIdle;
    }
    EXPECT_TRUE(left == right) << cli::printJson(cli::taskToJson(left, true))
                               << cli::printJson(cli::taskToJson(right, true));
}

// The task is saved directly with saveTaskList, so it reaches the CLI without passing the add
// checks.
TEST_F(CliTasks, ExportThenAddAfterARenameGivesAnEqualTask) {
    ASSERT_TRUE(ensureDataFolders(data()));
    CTaskList list;
    list.append(distinctiveTask());
    ASSERT_TRUE(saveTaskList(tasksFile(), list));

    // --show-passwords makes the export carry the real passwords instead of masks, so the
    // re-import gets them back.
    const Outcome exported = runCli({"export", list.at(0).name, "--show-passwords"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The rename frees the original name; without it, the add would be refused as a duplicate.
    ASSERT_EQ(runCli({"rename", list.at(0).name, "original"}).status, 0);
    const Outcome added = runCli({"add", "-"}, exported.out);
    ASSERT_EQ(added.status, 0) << added.err;

    const CTaskList after = stored();
    // The renamed original stays first and the imported task is appended after it.
    ASSERT_EQ(after.count(), 2);
    EXPECT_EQ(after.at(0).name, "original");
    expectSameDefinition(after.at(1), list.at(0));
    // The New Task steps: created now, a log of its own holding "Create task", queued for the service.
    EXPECT_TRUE(after.at(1).created_at.isSet());
    // The import gets a fresh log rather than sharing the original's.
    EXPECT_NE(after.at(1).log_name, list.at(0).log_name);
    EXPECT_EQ(logTexts(after.at(1)), std::vector<std::string>{"Create task"});
    CTaskList queued;
    // After one add, exactly one task waits in the list queued for the service.
    ASSERT_TRUE(loadTaskList(newTasksFilePath(data()), queued));
    EXPECT_EQ(queued.count(), 1);
}

TEST_F(CliTasks, LeftOutFieldsTakeTheDefaultsAndSchedulesStart) {
    // This task has no schedule, and the next one has a schedule of kind 1 with only the hour
    // given.
    const Outcome manual = runCli({"add", "-"}, R"({"name": "adhoc", "task_type": 5, "script": ["SELECT 1"]})");
    ASSERT_EQ(manual.status, 0) << manual.err;
    const Outcome daily = runCli(
        {"add", "-"}, R"({"name": "daily", "task_type": 5, "script": ["say hi"], "schedule": {"kind": 1, "hour": 4}})");
    ASSERT_EQ(daily.status, 0) << daily.err;

    const CTaskList list = stored();
    ASSERT_EQ(list.count(), 2);
    // newTaskOfType gives the defaults of a new task of the type, so equality shows that every
    // left-out field took them.
    CTask expected = newTaskOfType(kTypeExecuteScript);
    expected.name = "adhoc";
    expected.script = {"SELECT 1"};
    expectSameDefinition(list.at(0), expected);
    EXPECT_EQ(list.at(0).status.load(), kStatusIdle);  // a Manual task waits for run
    // A task with a schedule is started when it is added, so it waits for its time.
    EXPECT_EQ(list.at(1).status.load(), kStatusWaiting);
    EXPECT_EQ(list.at(1).schedule.hour, 4);

    // --run runs it once at once and reports how the run went.
    const Outcome run = runCli({"add", "-", "--run"}, R"({"name": "now", "task_type": 5, "script": ["say ran"]})");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("General Info\tran"), std::string::npos) << run.out;
    // Running with --run still writes the creation record first.
    EXPECT_EQ(logTexts(stored().at(2)).front(), "Create task");
}

TEST_F(CliTasks, ANewTaskGetsTheWizardsDefaultsForWhatItLeavesOut) {
    const std::string folder = (data() / "out").string();
    // The text after the name for an export task. The table item gives only database and table.
    const std::string export_task = R"(, "task_type": 4, "export_tables": [{"database": "d", "table": "t"}], )";
    const std::string backup_task = R"(, "task_type": 1, "backup_options": {"backup_directory": ")" + folder + "\"";
    // The four tasks are saved in this order, which the indexes below rely on: a text export with
    // no separators, a CSV export giving only a field separator, a whole database with no flags,
    // and the same with the default flags written out.
    for (const std::string& json : {
             R"({"name": "text")" + export_task + R"("export_options": {"format": 4, "directory": ")" + folder + "\"}}",
             R"({"name": "semicolons")" + export_task + R"("export_options": {"directory": ")" + folder +
                 R"(", "fields_terminated_by": ";"}})",
             R"({"name": "whole")" + backup_task + R"(}, "databases": [{"selected": 2, "name": "d"}]})",
             // Options it names are its own.
             R"({"name": "given")" + backup_task + R"(, "flags": )" + cli::Json(CBackupOptions::defaultFlags()).dump() +
                 R"(}, "databases": [{"selected": 2, "name": "d"}]})",
         }) {
        const Outcome o = runCli({"add", "-"}, json);
        ASSERT_EQ(o.status, 0) << json << "\n" << o.err;
    }
    const CTaskList list = stored();
    // Format 4 with nothing else given must equal exactly what newExportOptions(4) gives, with
    // only the folder changed.
    CExportOptions text = newExportOptions(4);
    text.directory = folder;
    EXPECT_EQ(list.at(0).export_options, text);
    // With the format left out, the format 1 defaults apply, but the separator the JSON named is
    // kept.
    CExportOptions semicolons = newExportOptions(1);
    semicolons.directory = folder;
    semicolons.fields_terminated_by = ";";
    EXPECT_EQ(list.at(1).export_options, semicolons);
    // A whole database takes its new tables; the server's other databases are never taken unasked.
    EXPECT_EQ(list.at(2).backup_options.flag(kOptNewTables), 1);
    EXPECT_EQ(list.at(2).backup_options.flag(kOptNewDatabases), 0);
    EXPECT_EQ(list.at(3).backup_options.flag(kOptNewTables), 0);
    // A backup reads at one moment unless its flags say otherwise.
    EXPECT_TRUE(list.at(2).backup_options.consistentSnapshot());
    EXPECT_FALSE(list.at(3).backup_options.consistentSnapshot());
}

TEST_F(CliTasks, EditCopyRenameStartStopAndDeleteFollowTheDesktopSteps) {
    // A schedule of kind 1 starts the task, which makes the edit below fail.
    ASSERT_EQ(runCli({"add", "-"}, R"({"name": "job", "task_type": 5, "script": ["SELECT 1"], "schedule": {"kind": 1}})").status, 0);
    // A started task must be stopped before it is edited.
    const Outcome refused = runCli({"edit", "job", "-"}, R"({"comment": "changed"})");
    // The refusal exits with status 1, shows the desktop message and leaves the comment unchanged.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Please STOP the task first, and then EDIT it!"), std::string::npos) << refused.err;
    EXPECT_EQ(stored().at(0).comment, "");

    ASSERT_EQ(runCli({"stop", "job"}).status, 0);
    // After a stop the task is idle and can be edited.
    EXPECT_EQ(stored().at(0).status.load(), kStatusIdle);
    // The edit gives only two fields; every other field keeps its stored value.
    const Outcome edited = runCli({"edit", "job", "-"}, R"({"comment": "changed", "script": ["say a"]})");
    ASSERT_EQ(edited.status, 0) << edited.err;
    CTask job = stored().at(0);
    EXPECT_EQ(job.comment, "changed");
    EXPECT_EQ(job.task_type, kTypeExecuteScript);  // untouched fields keep their values
    EXPECT_EQ(job.status.load(), kStatusWaiting);  // scheduled: started again
    // Each step leaves one log record: the create, the stop and the edit, in that order.
    EXPECT_EQ(logTexts(job), (std::vector<std::string>{"Create task", "Stop task", "Edit task"}));

    ASSERT_EQ(runCli({"stop", "job"}).status, 0);
    // A task that is already idle cannot be stopped again, so the second stop fails.
    EXPECT_EQ(runCli({"stop", "job"}).status, 1);  // nothing to stop
    ASSERT_EQ(runCli({"start", "job"}).status, 0);
    EXPECT_EQ(stored().at(0).status.load(), kStatusWaiting);

    // A copy gets the "_Copy" suffix, is idle even though the original is started, and has a log
    // of its own.
    ASSERT_EQ(runCli({"copy", "job"}).status, 0);
    CTask copy = stored().at(1);
    EXPECT_EQ(copy.name, "job_Copy");
    EXPECT_EQ(copy.status.load(), kStatusIdle);
    EXPECT_EQ(logTexts(copy), std::vector<std::string>{"Create task by Copy"});

    // Renaming to a name already in use is refused, and so is renaming to an empty name.
    const Outcome duplicate = runCli({"rename", "job_Copy", "job"});
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_NE(duplicate.err.find("The task name is already existed!"), std::string::npos);
    EXPECT_EQ(runCli({"rename", "job_Copy", ""}).status, 1);
    ASSERT_EQ(runCli({"rename", "job_Copy", "second"}).status, 0);
    EXPECT_EQ(stored().at(1).name, "second");
    // A rename changes only the name; the log file name stays the same.
    EXPECT_EQ(stored().at(1).log_name, copy.log_name);  // the log stays with the task

    // The copy's log file has to exist before the delete, so that its removal below proves
    // something.
    const fs::path copy_log = logFilePath(logsFolderPath(data()), copy.log_name);
    ASSERT_TRUE(fs::exists(copy_log));
    ASSERT_EQ(runCli({"delete", "second"}).status, 0);
    EXPECT_FALSE(fs::exists(copy_log));
    EXPECT_EQ(stored().count(), 1);
    // Every command that names a task fails with status 1 when no task has that name.
    for (const char* command : {"delete", "copy", "start", "stop", "export"}) {
        EXPECT_EQ(runCli({command, "nobody"}).status, 1) << command;
    }
}

TEST_F(CliTasks, BadInputIsOneLineNamingTheFieldAndWritesNothing) {
    ASSERT_EQ(runCli({"add", "-"}, R"({"name": "keep", "task_type": 5, "script": ["SELECT 1"]})").status, 0);
    // The task file bytes and the log count are captured now and compared at the end, to show that
    // no refused input wrote anything.
    const std::string before = test::readFile(tasksFile());
    const size_t logs_before = std::distance(fs::directory_iterator(logsFolderPath(data())), {});
    // A valid script task but for what the case puts after it.
    const auto script = [](const std::string& more) {
        // Builds a JSON object that holds only the type and the script plus the case's own fields,
        // so the name comes from the case.
        return R"({"task_type": 5, "script": ["SELECT 1"], )" + more + "}";
    };
    // For example, nested(2) is "[[]]": depth opening brackets followed by as many closing ones.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Each case pairs an input with a piece of text that the single error line must contain.
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {R"({"name": "x", )", "bad JSON"},
        // Names no file name or record can hold.
        {script(R"("name": "\u0000x")"), "field \"name\": a NUL character is not allowed"},
        {script(R"("name": "a/b")"), "field \"name\": The task name can't contain control characters or '/'!"},
        {script(R"("name": "tab\there")"), "field \"name\": The task name can't contain control characters or '/'!"},
        {script(R"("name": ")" + std::string(100000, 'n') + "\""),
         "field \"name\": The task name is too long (at most 200 bytes)!"},
        // Numbers beyond any field, texts beyond any record, nesting beyond any field.
        {R"({"name": "x", "task_type": 1e400})", "field \"task_type\": out of range"},
        {R"({"name": "x", "source": {"port": -1e400}})", "field \"source.port\": out of range"},
        {R"({"name": "x", "schedule": {"hour": 1e300}})", "field \"schedule.hour\": expected a whole number"},
        {R"({"name": "x", "retention": 18446744073709551616})", "field \"retention\": unknown field"},
        {R"({"name": "x", "script": )" + nested(100000) + "}", "field \"script"},
        {R"({"name": "x", "deep": )" + nested(100000) + "}", "nested deeper than 64 levels"},
        {script(R"("name": "x", "comment": ")" + std::string((16 << 20) + 1, 'c') + "\""),
         "field \"comment\": longer than 16 MiB"},
        {script(R"("name": "x", "source": {"host": "db\u0000.example"})"),
         "field \"source.host\": a NUL character is not allowed"},
        {R"([{"name": "x"}])", "expected an object"},
        {R"({"name": "x", "colour": 1})", "field \"colour\": unknown field"},
        {R"({"name": "x", "schedule": {"knd": 1}})", "field \"schedule.knd\": unknown field"},
        {R"({"name": 7})", "field \"name\": expected a string"},
        {R"({"name": "x", "task_type": "5"})", "field \"task_type\": expected a whole number"},
        {R"({"name": "x", "task_type": 9})", "field \"task_type\": out of range (1 to 8)"},
        {R"({"name": "x", "source": {"port": 4294967296}})", "field \"source.port\": out of range"},
        {R"({"name": "x", "schedule": {"week_days": [1, 0]}})", "field \"schedule.week_days\": expected an array of 7"},
        {R"({"name": "x", "databases": [{"tables": [{"kind": 3}]}]})",
         "field \"databases[0].tables[0].kind\": out of range"},
        {R"({"name": "x", "restore_files": [{"kind": 2}]})",
         "field \"restore_files[0].kind\": out of range (one of 0, 1, 101)"},
        {R"({"name": "x", "buffer_options": {"records": 1.5}})",
         "field \"buffer_options.records\": expected a whole number"},
        {R"({"name": "keep"})", "The task name is already existed!"},
        // The checks of the pages of the task's type.
        {R"({"name": "y", "task_type": 5, "script": ["SELECT 1"], "source": {"port": 0}})",
         "field \"source.port\": Please input a number between 1 and 65535!"},
        {R"({"name": "y", "task_type": 1, "databases": [{"selected": 2, "name": "a"}]})",
         "field \"backup_options.backup_directory\": Please input a folder!"},
    };
    // Each input must fail with status 1, print exactly one line on stderr and nothing on stdout.
    // The same input is then given to an edit of "keep". Only errors that begin with "The task
    // name", which here is only the duplicate case, are skipped for edit, because a task may keep
    // its own name.
    for (const auto& c : cases) {
        // Some inputs are 100000 bytes or more than 16 MiB, so failure messages show only the
        // first 120 characters.
        const std::string shown = c.json.substr(0, 120);
        const Outcome o = runCli({"add", "-"}, c.json);
        EXPECT_EQ(o.status, 1) << shown;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << shown << "\n" << o.err.substr(0, 300);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << shown << "\n" << o.err.substr(0, 300);
        EXPECT_TRUE(o.out.empty()) << o.out;
        if (c.error.rfind("The task name", 0) == 0) continue;  // its own name is fine for edit
        const Outcome e = runCli({"edit", "keep", "-"}, c.json);
        EXPECT_EQ(e.status, 1) << shown;
        EXPECT_NE(e.err.find(c.error), std::string::npos) << shown << "\n" << e.err.substr(0, 300);
    }
    // A new task needs what its pages need; an edit keeps what it leaves out.
    const Outcome no_script = runCli({"add", "-"}, R"({"name": "z", "task_type": 5})");
    EXPECT_EQ(no_script.status, 1);
    EXPECT_NE(no_script.err.find("field \"script\": Please input the SQL script!"), std::string::npos) << no_script.err;
    // After all the refused commands, the task list must be unchanged byte for byte and no log may
    // have been added.
    EXPECT_EQ(test::readFile(tasksFile()), before);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(logsFolderPath(data())), {})), logs_before);
    // A file argument that does not exist fails with status 1.
    EXPECT_EQ(runCli({"add", (data() / "missing.json").string()}).status, 1);
}

// The lock is taken inside the test process over the same data folder. It is held until the test
// ends, so every command below runs while it is held.
TEST_F(CliTasks, EveryChangeIsRefusedWhileTheServiceHoldsTheList) {
    ASSERT_EQ(runCli({"add", "-"}, R"({"name": "job", "task_type": 5, "script": ["SELECT 1"]})").status, 0);
    const std::string before = test::readFile(tasksFile());
    ServiceLock lock;
    ASSERT_TRUE(lock.acquire(data()));
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"add", "-"}, R"({"name": "new", "task_type": 5, "script": ["SELECT 1"]})"},
        {{"edit", "job", "-"}, R"({"comment": "x"})"},
        {{"delete", "job"}, ""},
        {{"copy", "job"}, ""},
        {{"rename", "job", "other"}, ""},
        {{"start", "job"}, ""},
        {{"stop", "job"}, ""},
    };
    // Each change must fail with status 1, and its error must begin with the service message.
    for (const auto& [words, input] : commands) {
        const Outcome o = runCli(words, input);
        EXPECT_EQ(o.status, 1) << words[0];
        EXPECT_EQ(o.err.rfind("Keelvault Service is running now.", 0), 0u) << words[0] << ": " << o.err;
    }
    // Neither the task list nor the queue changed: the one queued task is from the add made before
    // the lock was taken.
    EXPECT_EQ(test::readFile(tasksFile()), before);
    CTaskList queued;
    ASSERT_TRUE(loadTaskList(newTasksFilePath(data()), queued));
    EXPECT_EQ(queued.count(), 1);
}

// The list prints one tab-separated line per server. The second server gave only a host, so its
// connection name is the host, its port is 3306, its user is root, its password shows as NULL and
// its comment is empty.
TEST_F(CliTasks, SavedServersAreListedMaskedAddedAndDeleted) {
    const char* server = R"({"connection_name": "prod", "host": "db1", "port": 3310, "user": "backup",
                            "password": "pw", "save_password": 1, "comment": "main"})";
    ASSERT_EQ(runCli({"servers", "add", "-"}, server).status, 0);
    ASSERT_EQ(runCli({"servers", "add", "-"}, R"({"host": "db2"})").status, 0);
    EXPECT_EQ(runCli({"servers"}).out, "prod\tdb1\t3310\tbackup\t****\tmain\ndb2\tdb2\t3306\troot\tNULL\t\n");
    // With --show-passwords, the first line carries the stored password instead of the mask.
    EXPECT_EQ(runCli({"servers", "--show-passwords"}).out.rfind("prod\tdb1\t3310\tbackup\tpw\tmain\n", 0), 0u);

    // A second server with the same connection name is refused.
    const Outcome duplicate = runCli({"servers", "add", "-"}, server);
    EXPECT_EQ(duplicate.status, 1);
    EXPECT_NE(duplicate.err.find("The connection name is already existed!"), std::string::npos);
    // use_ssl accepts only 0 or 1.
    const Outcome bad = runCli({"servers", "add", "-"}, R"({"host": "db3", "use_ssl": 2})");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("field \"use_ssl\": out of range (0 to 1)"), std::string::npos) << bad.err;
    // The server dialog's own checks.
    const Outcome no_password = runCli({"servers", "add", "-"}, R"({"connection_name": "x", "host": "db4", "save_password": 1})");
    EXPECT_EQ(no_password.status, 1);
    EXPECT_NE(no_password.err.find("field \"password\": Please input the password!"), std::string::npos)
        << no_password.err;

    // Deleting the same connection a second time fails because it is already gone.
    ASSERT_EQ(runCli({"servers", "delete", "prod"}).status, 0);
    EXPECT_EQ(runCli({"servers", "delete", "prod"}).status, 1);
    std::vector<CServerSettings> saved;
    // Only the server without a connection name of its own remains.
    ASSERT_TRUE(loadServerList(serverListFilePath(data()), saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].host, "db2");
}

TEST_F(CliTasks, PasswordsAreMaskedAndAMaskStandsForTheStoredPassword) {
    // This saved server has the same connection name, host, port and user as the task's source
    // below, but a different password.
    ASSERT_EQ(runCli({"servers", "add", "-"}, R"({"connection_name": "prod", "host": "db1", "port": 3310,
                                                "user": "backup", "password": "saved pw", "save_password": 1})")
                  .status,
              0);
    // The task keeps its own passwords, which differ from the saved one.
    ASSERT_EQ(runCli({"add", "-"}, R"({"name": "job", "task_type": 5, "script": ["SELECT 1"],
                                      "source": {"connection_name": "prod", "host": "db1", "port": 3310,
                                                 "user": "backup", "password": "task pw"},
                                      "destination": {"password": "other pw"}})")
                  .status,
              0);
    // Both show and export must mask every password unless --show-passwords is given.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"show"}, std::vector<std::string>{"export", "job"}}) {
        const std::string masked = runCli(words).out;
        // No password text at all may appear: the three passwords used here all contain "pw".
        EXPECT_EQ(masked.find("pw"), std::string::npos) << masked;
        EXPECT_NE(masked.find(R"("password": "****")"), std::string::npos) << masked;
        std::vector<std::string> shown_words = words;
        shown_words.push_back("--show-passwords");
        const std::string shown = runCli(shown_words).out;
        EXPECT_NE(shown.find(R"("password": "task pw")"), std::string::npos) << shown;
        EXPECT_NE(shown.find(R"("password": "other pw")"), std::string::npos) << shown;
    }

    // An edit with the masked export keeps both stored passwords.
    cli::Json exported = cli::Json::parse(runCli({"export", "job"}).out);
    exported["comment"] = "edited";
    ASSERT_EQ(runCli({"edit", "job", "-"}, exported.dump()).status, 0);
    EXPECT_EQ(stored().at(0).comment, "edited");
    EXPECT_EQ(stored().at(0).source.password, "task pw");
    EXPECT_EQ(stored().at(0).destination.password, "other pw");

    // A new task from it: the saved server's password, where one matches.
    exported["name"] = "from export";
    // The destination has no saved server to match, so a new task cannot resolve its mask and is
    // refused with this exact line.
    const Outcome unmatched = runCli({"add", "-"}, exported.dump());
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err,
              "keelvault-cli add: field \"destination.password\": the password is masked and no saved server of this "
              "connection name, host, port and user has one; give the password\n");
    exported["destination"]["password"] = "typed";
    cli::Json elsewhere = exported;
    elsewhere["source"]["host"] = "db2";  // never send a password to a host it was not saved for
    const Outcome other_host = runCli({"add", "-"}, elsewhere.dump());
    EXPECT_EQ(other_host.status, 1);
    EXPECT_NE(other_host.err.find("field \"source.password\": the password is masked"), std::string::npos)
        << other_host.err;
    // The source matches the saved server on connection name, host, port and user, so its mask
    // takes the saved password, not the old task's own one.
    ASSERT_EQ(runCli({"add", "-"}, exported.dump()).status, 0);
    EXPECT_EQ(stored().at(1).source.password, "saved pw");
    EXPECT_EQ(stored().at(1).destination.password, "typed");

    // A saved server has no stored password for a mask to stand for.
    const Outcome server =
        runCli({"servers", "add", "-"}, R"({"host": "db9", "password": "****", "save_password": 1})");
    // A mask has nothing stored to stand for when a server is being added, so it is refused.
    EXPECT_EQ(server.status, 1);
    EXPECT_EQ(server.err, "keelvault-cli servers add: field \"password\": the password is masked; give the password\n");
    // A value beyond what a floating number can hold is reported as too large, before the field's
    // name is checked against the server fields.
    const Outcome overflow = runCli({"servers", "add", "-"}, R"({"host": "db9", "task_type": 1e400})");
    EXPECT_EQ(overflow.status, 1);
    EXPECT_EQ(overflow.err, "keelvault-cli servers add: field \"task_type\": out of range (the number is too large)\n");
}

TEST_F(CliTasks, RenameAndCopyKeepNamesAFileNameTakes) {
    ASSERT_EQ(runCli({"add", "-"}, R"({"name": "job", "task_type": 5, "script": ["SELECT 1"]})").status, 0);
    // The expected line is built from the shared message constants, so the wording is defined in
    // one place.
    const std::string characters =
        "keelvault-cli rename: field \"name\": " + std::string(kTaskNameCharactersMessage) + "\n";
    EXPECT_EQ(runCli({"rename", "job", "a/b"}).err, characters);
    EXPECT_EQ(runCli({"rename", "job", "tab\there"}).err, characters);
    // 201 bytes is one more than the limit that the "too long" message gives.
    EXPECT_EQ(runCli({"rename", "job", std::string(201, 'r')}).err,
              "keelvault-cli rename: field \"name\": " + std::string(kTaskNameLengthMessage) + "\n");
    // None of the refused renames changed the stored name.
    EXPECT_EQ(stored().at(0).name, "job");
    std::string longest;
    while (longest.size() < kMaxTaskNameBytes) longest += "\xC3\xA9";  // 100 times é
    // The limit counts bytes, not characters: 100 two-byte characters exactly reach it and are
    // accepted.
    ASSERT_EQ(runCli({"rename", "job", longest}).status, 0);

    // A name past the limit can still come from a list written elsewhere;
    // its copy gets a log that the folder can hold.
    CTaskList list = stored();
    // This task is written to the list directly, with a name 100000 bytes long that no add or
    // rename would accept.
    CTask huge = list.at(0);
    huge.name = std::string(100000, 'h');
    list.append(huge);
    ASSERT_TRUE(saveTaskList(tasksFile(), list));
    // A copy keeps the full name plus "_Copy" even past the limit, but its log name must stay
    // within 255 bytes, a common limit for a file name.
    for (const std::string& name : {longest, huge.name}) {
        const Outcome copied = runCli({"copy", name});
        ASSERT_EQ(copied.status, 0) << copied.err;
        // The copy is appended, so it is the last task in the list.
        const CTask copy = stored().at(stored().count() - 1);
        EXPECT_EQ(copy.name, name + "_Copy");
        EXPECT_LE(copy.log_name.size(), 255u);
        EXPECT_EQ(logTexts(copy), std::vector<std::string>{"Create task by Copy"});
    }
}

TEST_F(CliTasks, ServerTestConnectsOrReportsTheClientError) {
    KEELVAULT_REQUIRE_SERVER(1);
    CServerSettings good = test::testServerSettings(1);
    good.connection_name = "good";
    CServerSettings bad = good;
    bad.connection_name = "bad";
    // Port 1 is used so that the connection attempt fails.
    bad.port = 1;  // nothing listens there
    for (const CServerSettings& s : {good, bad}) {
        // Both servers are saved through the CLI from the JSON form of their settings.
        ASSERT_EQ(runCli({"servers", "add", "-"}, cli::printJson(cli::serverToJson(s, true))).status, 0);
    }
    const Outcome ok = runCli({"servers", "test", "good"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The connection test output must name MariaDB.
    EXPECT_NE(ok.out.find("MariaDB"), std::string::npos) << ok.out;
    const Outcome refused = runCli({"servers", "test", "bad"});
    EXPECT_EQ(refused.status, 1);
    // A failed connection is reported with the client's own error code on stderr.
    EXPECT_NE(refused.err.find("ERROR 2002"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace keelvault
