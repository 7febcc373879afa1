/*
 * Checks checkTaskForSave, the validation run before a task is saved, one task type at a time.
 * validTask builds, for each of the eight task types, a task that passes every check, with its
 * folders under a temporary directory. Each refusal case changes one field of such a task and
 * expects the exact message plus the path of the field the check points to. expectRefusals starts
 * every case from a fresh valid task, so changes never add up. Other tests show which check is
 * reported when several fail, which edge values pass, and that folder checks create a missing last
 * level but leave existing files alone.
 */
#include "core/editing/task_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// Server settings with only host, port and an optional database set; the empty default suits types
// that name no database.
CServerSettings server(const std::string& host, int32_t port, const std::string& database = "") {
    CServerSettings s;
    s.host = host;
    s.port = port;
    s.database = database;
    return s;
}

// A task of each type that every page accepts, writing below `dir`.
CTask validTask(int type, const fs::path& dir) {
    CTask task;
    task.task_type = static_cast<uint8_t>(type);
    task.name = "Task of type " + std::to_string(type);
    // Source and destination differ by host, which the server-copy types require; both use port
    // 3306, inside 1 to 65535.
    task.source = server("db1", 3306);
    task.destination = server("db2", 3306);
    // The database and its one table both carry a non-zero selection, so the nothing-chosen checks
    // pass; the refusal cases clear one of them.
    const CDatabaseItem shop{2, "shop", {CTableItem{2, 1, "shop", "orders"}}};
    switch (type) {
        case kTypeBackupToFiles:
            task.databases = {shop};
            // The backups folder does not exist yet; the check creates it, which
            // EveryTypeHasAValidTask confirms.
            task.backup_options.backup_directory = (dir / "backups").string() + "/";
            break;
        case kTypeBackupToServer:
        case kTypeRestoreFromServer:
            task.databases = {shop};
            break;
        case kTypeBackupToDatabase:
        case kTypeRestoreFromDatabase:
            // Both sides are on the same host and port, so only the database names, shop and
            // shop_copy, tell the copy from its source.
            task.source.database = "shop";
            task.destination = server("db1", 3306, "shop_copy");
            task.backup_options.destination_database = "shop_copy";
            task.databases = {shop};
            break;
        case kTypeExport:
            task.export_tables = {CTableItem{2, 1, "shop", "orders"}};
            task.export_options.directory = (dir / "export").string();
            break;
        case kTypeExecuteScript:
            task.script = {"SELECT 1;"};
            break;
        case kTypeRestoreFromFiles: {
            CRestoreFile file;
            file.file_name = "a.sql";
            file.full_path = (dir / "a.sql").string();
            task.restore_files = {file};
            task.source = task.destination;  // a restore from files has no source to compare with
            break;
        }
    }
    // Every Day at hour 2 is a schedule that needs no further settings.
    task.schedule.kind = kScheduleEveryDay;
    task.schedule.hour = 2;
    return task;
}

// One refusal case: a label for the failure output, the change that breaks the valid task, and the
// expected message and field path.
struct Refusal {
    const char* what;
    std::function<void(CTask&)> change;
    std::string message;
    std::string field;
};

// All cases share one temporary directory. The empty context passed to the check means no other
// task names exist.
void expectRefusals(int type, const std::vector<Refusal>& refusals) {
    test::TempDir dir;
    for (const Refusal& r : refusals) {
        CTask task = validTask(type, dir.path());
        r.change(task);
        const std::optional<TaskCheckFailure> failure = checkTaskForSave(task, {});
        // ASSERT ends the loop at the first case that passes, because the comparison below
        // dereferences the optional.
        ASSERT_TRUE(failure) << "type " << type << ": " << r.what;
        EXPECT_EQ(*failure, (TaskCheckFailure{r.message, r.field})) << "type " << type << ": " << r.what;
    }
}

TEST(TaskChecks, EveryTypeHasAValidTask) {
    test::TempDir dir;
    // Types 1 to 8 are every valid type; 0 and 9 are refused in NameAndTypeComeFirst.
    for (int type = 1; type <= 8; ++type) {
        const std::optional<TaskCheckFailure> failure = checkTaskForSave(validTask(type, dir.path()), {});
        EXPECT_FALSE(failure) << "type " << type << ": " << failure->message << " on " << failure->field;
    }
    EXPECT_TRUE(fs::is_directory(dir / "backups"));  // the folder checks create one level, as the pages do
    EXPECT_TRUE(fs::is_directory(dir / "export"));
}

TEST(TaskChecks, NameAndTypeComeFirst) {
    test::TempDir dir;
    CTask task = validTask(kTypeBackupToFiles, dir.path());
    task.source.host.clear();  // a later page fails too
    // Another task already uses this name, and edit_index -1 marks a new task. The name clash is
    // reported even though the source host is empty too.
    TaskCheckContext context{{"Other", task.name}, -1};
    EXPECT_EQ(checkTaskForSave(task, context),
              (TaskCheckFailure{"The task name is already existed!\nPlease choose a different task name.", "name"}));
    context.edit_index = 1;  // its own name on edit
    // With its own name accepted on edit, the empty source host is the first failure left.
    EXPECT_EQ(checkTaskForSave(task, context),
              (TaskCheckFailure{"Please input the Host name or IP address!", "source.host"}));
    task.name.clear();
    EXPECT_EQ(checkTaskForSave(task, context), (TaskCheckFailure{"Please input task name!", "name"}));
    // The name is still empty here, yet the type message is expected, so the type check runs
    // before the name check; 0 and 9 lie outside types 1 to 8.
    for (uint8_t type : {0, 9}) {
        task.task_type = type;
        EXPECT_EQ(checkTaskForSave(task, context), (TaskCheckFailure{"Please choose a task type!", "task_type"}));
    }
}

TEST(TaskChecks, BackupToFiles) {
    // Port 0 and a negative port get different messages, so the check tells a missing port from
    // one out of range. Retention kind 1 with the default limit is the "keep 0 days" case.
    expectRefusals(
        kTypeBackupToFiles,
        {
            {"port zero", [](CTask& t) { t.source.port = 0; }, "Please input a number between 1 and 65535!",
             "source.port"},
            {"negative port", [](CTask& t) { t.source.port = -80; }, "The port must be a number between 1 and 65535!",
             "source.port"},
            {"neither structure nor records",
             [](CTask& t) { t.backup_options.flags[kOptStructure] = t.backup_options.flags[kOptRecords] = 0; },
             "Please choose the table structure or records!", "backup_options.flags"},
            {"nothing chosen", [](CTask& t) { t.databases[0].selected = 0; },
             "Please choose the source databases or tables!", "databases"},
            {"no folder", [](CTask& t) { t.backup_options.backup_directory.clear(); }, "Please input a folder!",
             "backup_options.backup_directory"},
            {"folder under a file", [](CTask& t) { t.backup_options.backup_directory = "/dev/null/b/"; },
             "Invalid folder!\n\n\"/dev/null\" is a file, not a folder.", "backup_options.backup_directory"},
            {"same file, none given", [](CTask& t) { t.backup_options.flags[kOptFileMode] = 1; },
             "Please input a file!", "backup_options.same_file_path"},
            {"small-letter placeholder",
             [](CTask& t) {
                 // Grouping 2 needs %DATABASE% in the format, and the placeholder is matched by
                 // case, so the small-letter form does not count.
                 t.backup_options.flags[kOptGrouping] = 2;
                 t.backup_options.file_name_format = "%HOST%_%database%";
             },
             "Please include %DATABASE% in file name format!", "backup_options.file_name_format"},
            {"keep 0 days", [](CTask& t) { t.backup_options.retention_kind = 1; }, "Invalid keeping days!",
             "backup_options.retention_limit"},
            {"keep 10001 copies",
             [](CTask& t) {
                 // 10001 is one past the largest copy count allowed; 10000 passes in the next
                 // test.
                 t.backup_options.retention_kind = 2;
                 t.backup_options.retention_limit = 10001;
             },
             "Invalid backup copies!", "backup_options.retention_limit"},
            {"buffer of 0",
             [](CTask& t) {
                 // The second value is the record count checked as buffer_options.records; 0 falls
                 // below the range 1 to 10000.
                 t.buffer_options = {1, 0};
             },
             "Please input a number between 1 and 10000!", "buffer_options.records"},
            {"every week without days", [](CTask& t) { t.schedule.kind = kScheduleEveryWeek; },
             "Please set the Every Week Settings!", "schedule.week_days"},
        });
}

// Edge values that must pass together: with new databases included nothing needs choosing,
// same-file mode needs no folder, and the file may already exist.
TEST(TaskChecks, BackupToFilesAcceptsNewDatabasesWithoutAChoiceAndAnExistingSameFile) {
    test::TempDir dir;
    CTask task = validTask(kTypeBackupToFiles, dir.path());
    task.databases[0].selected = 0;
    task.backup_options.flags[kOptNewDatabases] = 1;
    task.backup_options.flags[kOptFileMode] = 1;
    // The check must leave this existing file untouched, which the last line confirms.
    test::writeFile(dir / "same.sql", "old backup");
    task.backup_options.same_file_path = (dir / "same.sql").string();
    task.backup_options.backup_directory.clear();
    task.backup_options.retention_kind = 2;
    // 10000 copies and 7 records are both inside their ranges.
    task.backup_options.retention_limit = 10000;
    task.buffer_options = {1, 7};
    EXPECT_FALSE(checkTaskForSave(task, {}));
    EXPECT_EQ(test::readFile(dir / "same.sql"), "old backup");
}

TEST(TaskChecks, CopyToAnotherServer) {
    // Both server-copy types share these checks: the destination must differ from the source and
    // have its own valid host and port.
    for (int type : {kTypeBackupToServer, kTypeRestoreFromServer}) {
        expectRefusals(type, {
                                 {"destination is the source", [](CTask& t) { t.destination = t.source; },
                                  "The destination server can't same as the source server!", "destination.host"},
                                 {"destination port", [](CTask& t) { t.destination.port = 65536; },
                                  "Please input a number between 1 and 65535!", "destination.port"},
                                 {"no destination host", [](CTask& t) { t.destination.host.clear(); },
                                  "Please input the Host name or IP address!", "destination.host"},
                                 {"buffer count",
                                  [](CTask& t) {
                                      // 10001 is one past the top of the record range.
                                      t.buffer_options = {1, 10001};
                                  },
                                  "Please input a number between 1 and 10000!", "buffer_options.records"},
                             });
    }
    // The restore kind hides the new-databases box, and its run ignores it.
    test::TempDir dir;
    for (int type : {kTypeBackupToServer, kTypeRestoreFromServer}) {
        CTask task = validTask(type, dir.path());
        task.databases.clear();
        task.backup_options.flags[kOptNewDatabases] = 1;
        const std::optional<TaskCheckFailure> failure = checkTaskForSave(task, {});
        // With no database chosen and new databases on, only the restore kind is expected to fail.
        EXPECT_EQ(failure.has_value(), type == kTypeRestoreFromServer) << type;
    }
}

TEST(TaskChecks, CopyToAnotherDatabase) {
    const std::string same = "The destination database can't same as the source database!";
    // new_database 1 makes destination_database the name of a new database, which may not hold
    // '/', '\\' or '.'; 2 is refused as no choice.
    for (int type : {kTypeBackupToDatabase, kTypeRestoreFromDatabase}) {
        expectRefusals(
            type, {
                      {"no source database", [](CTask& t) { t.source.database.clear(); },
                       "Please choose a source database!", "source.database"},
                      {"no tables", [](CTask& t) { t.databases[0].tables[0].selected = 0; },
                       "Please choose the source tables!", "databases"},
                      {"no destination database", [](CTask& t) { t.backup_options.destination_database.clear(); },
                       "Please choose a destination database!", "backup_options.destination_database"},
                      {"into the source database", [](CTask& t) { t.backup_options.destination_database = "shop"; },
                       same, "backup_options.destination_database"},
                      {"new database with a dot",
                       [](CTask& t) {
                           t.backup_options.new_database = 1;
                           t.backup_options.destination_database = "shop.copy";
                       },
                       "There are some invalid characters \n('/', '\\', or '.') \nin the database name!",
                       "backup_options.destination_database"},
                      {"new database without name",
                       [](CTask& t) {
                           t.backup_options.new_database = 1;
                           t.backup_options.destination_database.clear();
                       },
                       "Please input the new database name!", "backup_options.destination_database"},
                      {"no choice", [](CTask& t) { t.backup_options.new_database = 2; },
                       "Please choose the destination database!", "backup_options.new_database"},
                      {"destination port", [](CTask& t) { t.destination.port = 0; },
                       "Please input a number between 1 and 65535!", "destination.port"},
                  });
    }
    test::TempDir dir;
    CTask task = validTask(kTypeBackupToDatabase, dir.path());
    task.backup_options.new_database = 1;
    // A new-database name made only of placeholders passes the character check.
    task.backup_options.destination_database = "%DATABASE%_%DATE%_%TIME%";
    EXPECT_FALSE(checkTaskForSave(task, {}));
    task.destination.port = 3307;  // the same name on another server
    task.backup_options.destination_database = "shop";
    EXPECT_FALSE(checkTaskForSave(task, {}));
}

TEST(TaskChecks, Export) {
    // A directory whose parent is a file is refused, and the message names that parent.
    expectRefusals(kTypeExport,
                   {
                       {"no tables", [](CTask& t) { t.export_tables.clear(); }, "Please choose the export tables!",
                        "export_tables"},
                       {"no type", [](CTask& t) { t.export_options.format = 0; }, "Please choose the file type!",
                        "export_options.format"},
                       {"no directory", [](CTask& t) { t.export_options.directory.clear(); },
                        "Please choose the directory!", "export_options.directory"},
                       {"directory under a file", [](CTask& t) { t.export_options.directory = "/dev/null/a"; },
                        "Invalid directory!\n\n\"/dev/null\" is a file, not a folder.", "export_options.directory"},
                       {"interval zero",
                        [](CTask& t) {
                            // A time-interval schedule needs an interval above 0.
                            t.schedule.kind = kScheduleTimeInterval;
                            t.schedule.interval_minutes = 0;
                        },
                        "Please set the Time Interval Settings!", "schedule.interval_minutes"},
                   });
}

TEST(TaskChecks, ExecuteScript) {
    // A script holding only a comment counts as no script. Schedule kind 6 is not one the check
    // accepts, and a special date left at its defaults points at schedule.year.
    expectRefusals(
        kTypeExecuteScript,
        {
            {"no statements", [](CTask& t) { t.script.clear(); }, "Please input the SQL script!", "script"},
            {"only a comment", [](CTask& t) { t.script = {"-- nothing"}; }, "Please input the SQL script!", "script"},
            {"no host", [](CTask& t) { t.source.host.clear(); }, "Please input the Host name or IP address!",
             "source.host"},
            {"special date never set", [](CTask& t) { t.schedule.kind = kScheduleSpecialDate; },
             "Please set the Special Date Settings!", "schedule.year"},
            {"unknown schedule kind", [](CTask& t) { t.schedule.kind = 6; }, "Please choose task schedule options!",
             "schedule.kind"},
        });
}

TEST(TaskChecks, RestoreFromFiles) {
    // Here the destination is the only server. A record count of -200 is refused like 0, and hour
    // 24 is past the last hour of a day.
    expectRefusals(
        kTypeRestoreFromFiles,
        {
            {"no files", [](CTask& t) { t.restore_files.clear(); }, "Please add the files!", "restore_files"},
            {"no destination host", [](CTask& t) { t.destination.host.clear(); },
             "Please input the Host name or IP address!", "destination.host"},
            {"negative buffer count",
             [](CTask& t) {
                 t.buffer_options = {1, -200};
             },
             "Please input a number between 1 and 10000!", "buffer_options.records"},
            {"every month without days", [](CTask& t) { t.schedule.kind = kScheduleEveryMonth; },
             "Please set the Every Month Settings!", "schedule.month_days"},
            {"every day at hour 24", [](CTask& t) { t.schedule.hour = 24; }, "Please set the Every Day Settings!",
             "schedule.hour"},
        });
}

}  // namespace
}  // namespace keelvault
