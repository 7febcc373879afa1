/*
 * Checks the task model: the defaults a fresh CTask holds and makeDefault restores, and deep
 * copies that include the atomic status and run-now fields. It also checks the log name built from
 * a task name and creation time, the texts shown for type, status and schedule codes, and how raw
 * option bytes read back through typed accessors with fallbacks. The task list test covers
 * index-based append, removal and replacement keeping order.
 */
#include "core/model/task.h"

#include <gtest/gtest.h>

#include <string>

namespace keelvault {
namespace {

TEST(Task, DefaultRecord) {
    const CTask t;
    EXPECT_EQ(t.task_type, kTypeBackupToFiles);
    // status and run_now are read through load(), so they are atomics inside a record that is
    // still copied and compared.
    EXPECT_EQ(t.status.load(), kStatusIdle);
    EXPECT_EQ(t.run_now.load(), 0);
    EXPECT_EQ(t.schedule.kind, kScheduleManual);
    EXPECT_EQ(t.schedule.interval_minutes, 30);
    EXPECT_FALSE(t.created_at.isSet());
    EXPECT_EQ(t.next_run, TaskTime{});
    // Source and destination start alike: localhost, port 3306, user root, no password.
    for (const CServerSettings* s : {&t.source, &t.destination}) {
        EXPECT_EQ(s->host, "localhost");
        EXPECT_EQ(s->port, 3306);
        EXPECT_EQ(s->user, "root");
        EXPECT_TRUE(s->password.empty());
        EXPECT_TRUE(s->connection_name.empty());
    }
    EXPECT_EQ(t.backup_options.file_name_format, "%HOST%_%DATE%_%TIME%");
    EXPECT_EQ(t.backup_options.compression_level, 5);
    // Backup choices are stored as raw flag bytes indexed by option and read here through flag().
    EXPECT_EQ(t.backup_options.flag(kOptFileType), 1);
    EXPECT_EQ(t.backup_options.flag(kOptFileMode), 2);
    EXPECT_EQ(t.backup_options.flag(kOptGrouping), 1);
    EXPECT_EQ(t.backup_options.flag(kOptStructure), 1);
    EXPECT_EQ(t.backup_options.flag(kOptDeleteRecords), 0);
    EXPECT_EQ(t.backup_options.flag(kOptDisableKeys), 1);
    EXPECT_EQ(t.export_options.format, 1);
    EXPECT_EQ(t.buffer_options.mode, 0);
    EXPECT_EQ(t.buffer_options.records, 200);
    EXPECT_EQ(t.restore_options.continue_on_sql_error, 1);
    EXPECT_EQ(t.restore_options.continue_on_file_error, 1);
    EXPECT_TRUE(t.databases.empty() && t.script.empty() && t.backups.empty() && t.restore_files.empty() &&
                t.export_tables.empty());
}

TEST(Task, MakeDefaultResetsEveryPart) {
    CTask t;
    t.name = "x";
    t.status = kStatusRunning;
    t.run_now = 1;
    t.script = {"SELECT 1"};
    t.backups.emplace_back();
    t.source.port = 1;
    t.makeDefault();
    // Comparing with a new CTask shows every changed field was reset, including the atomics, the
    // vectors and the nested source port.
    EXPECT_EQ(t, CTask{});
}

TEST(Task, CopiesAreDeep) {
    CTask original;
    original.name = "orig";
    original.status = kStatusWaiting;
    original.run_now = 1;
    original.last_run = TaskTime{2024, 1, 2, 3, 4, 5, 3};
    original.databases = {CDatabaseItem{2, "db", {CTableItem{2, 1, "db", "t"}}}};
    original.export_tables = {CTableItem{2, 1, "db", "e"}};
    original.script = {"a", "b"};
    original.backups = {CBackupRecord{2024, 1, 1, 0, 0, 0, 2, 1, 0, "sub", {"f1"}}};
    original.restore_files = {CRestoreFile{1, "n.gz", "/p/n.gz", 5, 2024, 1, 1, 0, 0, 0, 2}};

    // Both the copy constructor and assignment must give an equal task.
    CTask copy(original);
    EXPECT_EQ(copy, original);
    CTask assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);

    // Each change reaches into a nested vector or string; the original must keep its value, which
    // fails if any part is shared.
    copy.databases[0].tables[0].table = "changed";
    copy.export_tables[0].table = "changed";
    copy.script.push_back("c");
    copy.backups[0].files[0] = "changed";
    copy.restore_files[0].full_path = "changed";
    copy.status = kStatusRunning;
    copy.last_run.year = 1999;

    EXPECT_EQ(original.databases[0].tables[0].table, "t");
    EXPECT_EQ(original.export_tables[0].table, "e");
    EXPECT_EQ(original.script.size(), 2u);
    EXPECT_EQ(original.backups[0].files[0], "f1");
    EXPECT_EQ(original.restore_files[0].full_path, "/p/n.gz");
    // The atomic status is copied by value, not shared.
    EXPECT_EQ(original.status.load(), kStatusWaiting);
    EXPECT_EQ(original.last_run.year, 2024);
    EXPECT_NE(copy, original);
    EXPECT_EQ(assigned, original);
}

TEST(Task, MakeLogName) {
    struct Case {
        const char* name;
        TaskTime created;
        const char* expected;
    };
    const Case cases[] = {
        {"My:Task*1 ", {2024, 3, 5, 7, 8, 9, 3}, "MyTask1_202435789.log"},
        {"", {2024, 3, 5, 7, 8, 9, 3}, "Default_202435789.log"},
        {"   ", {2024, 3, 5, 7, 8, 9, 3}, "Default_202435789.log"},
        {":*?\"<>|", {2024, 3, 5, 7, 8, 9, 3}, "Default_202435789.log"},
        {" \ta/b\\c?\"<>|\r\n ", {2005, 12, 31, 23, 59, 59, 7}, "abc_20051231235959.log"},
        {"  Keep  inner  blanks ", {2024, 10, 10, 0, 0, 0, 5}, "Keep  inner  blanks_20241010000.log"},
    };
    // The name is printed in quotes on failure so leading and trailing blanks are visible.
    for (const Case& c : cases) EXPECT_EQ(makeLogName(c.name, c.created), c.expected) << '"' << c.name << '"';
}

TEST(Task, ApplyScheduleStatus) {
    // Walks every kind from manual through time interval; only manual leaves the task idle.
    for (uint8_t kind = kScheduleManual; kind <= kScheduleTimeInterval; ++kind) {
        CTask t;
        t.schedule.kind = kind;
        t.status = kStatusRunning;
        t.applyScheduleStatus();
        EXPECT_EQ(t.status.load(), kind == kScheduleManual ? kStatusIdle : kStatusWaiting) << int(kind);
    }
}

TEST(Task, CodeTexts) {
    const std::pair<int, std::string> types[] = {
        {1, "Backup to SQL/PHP files"},
        {2, "Backup to another server"},
        {3, "Backup to another database"},
        {4, "Export to CSV/XML/HTML/TEXT files"},
        {5, "Execute SQL script"},
        {6, "Restore by SQL and GZIP files"},
        {7, "Restore by another server"},
        {8, "Restore by another database"},
        {0, "Unknown"},
        {9, "Unknown"},
    };
    // Codes outside the known range, 0 and 9 here, read as Unknown.
    for (const auto& [code, text] : types) EXPECT_EQ(taskTypeName(code), text) << code;

    // Status 100 has its own text apart from codes 1 to 3.
    const std::pair<int, std::string> statuses[] = {
        {1, "Waiting..."}, {2, "Stop"}, {3, "Running..."}, {100, "Service..."}, {0, "Unknown"}, {4, "Unknown"},
    };
    for (const auto& [code, text] : statuses) EXPECT_EQ(taskStatusText(code), text) << code;

    const std::pair<int, std::string> kinds[] = {
        {0, "Manual"},       {1, "Every Day"}, {2, "Every Week"}, {3, "Every Month"},
        {4, "Special Date"}, {5, "Minutes"},   {6, "Unknown"},    {-1, "Unknown"},
    };
    for (const auto& [code, text] : kinds) EXPECT_EQ(scheduleKindText(code), text) << code;
}

// Stored files may hold any byte: each coded option reads as the run has
// always read it, and an unknown code falls back to the first meaning.
TEST(Task, CodedOptionsReadWithTheirFallbacks) {
    struct Case {
        uint8_t code;
        BackupFileType type;
        BackupFileMode mode;
        BackupGrouping grouping;
        RetentionKind retention;
        BufferMode buffer;
    };
    // Codes 0 and 1 differ only in retention and buffer mode, and 2 picks the second meaning of
    // every option. Grouping alone knows 3, reading it as one file per table, and 255 falls back
    // everywhere.
    const Case cases[] = {
        {0, kFileTypeSql, kSameFileEachTime, kOneFile, kKeepEverything, kBufferNone},
        {1, kFileTypeSql, kSameFileEachTime, kOneFile, kRetainByAge, kBufferRecords},
        {2, kFileTypePhp, kNewFilesEachTime, kFilePerDatabase, kRetainByCount, kBufferAll},
        {3, kFileTypeSql, kSameFileEachTime, kFilePerTable, kKeepEverything, kBufferNone},
        {255, kFileTypeSql, kSameFileEachTime, kOneFile, kKeepEverything, kBufferNone},
    };
    for (const Case& c : cases) {
        CBackupOptions b;
        // One code goes into all three flag slots, so each accessor reads the same byte.
        b.flags[kOptFileType] = b.flags[kOptFileMode] = b.flags[kOptGrouping] = c.code;
        b.retention_kind = c.code;
        EXPECT_EQ(b.fileType(), c.type) << int(c.code);
        EXPECT_EQ(b.fileMode(), c.mode) << int(c.code);
        EXPECT_EQ(b.grouping(), c.grouping) << int(c.code);
        EXPECT_EQ(b.retention(), c.retention) << int(c.code);
        // The buffer mode comes from the first field; the 50 records play no part here.
        EXPECT_EQ((CBufferOptions{c.code, 50}.bufferMode()), c.buffer) << int(c.code);
    }

    CBackupOptions b;
    b.flags[kOptRecords] = 7;
    b.flags[kOptDropTable] = 0;
    // Any nonzero flag reads as true, not only 1.
    EXPECT_TRUE(b.records());
    EXPECT_FALSE(b.dropTable());

    // The batch size is the record count clamped to at least one, so 0 and -5 both give batches of
    // 1.
    for (const auto& [records, batch] : {std::pair{200, 200}, {1, 1}, {0, 1}, {-5, 1}}) {
        EXPECT_EQ((CBufferOptions{kBufferRecords, records}.batchRecords()), static_cast<size_t>(batch)) << records;
    }

    const ScheduleKindNames* interval = scheduleKindNames(kScheduleTimeInterval);
    ASSERT_NE(interval, nullptr);
    EXPECT_STREQ(interval->name, "Time Interval");
    // A kind's name and its list text differ, and code 6 has no entry at all.
    EXPECT_STREQ(interval->list_text, "Minutes");
    EXPECT_EQ(scheduleKindNames(6), nullptr);
}

TEST(TaskList, AppendRemoveReplaceKeepOrder) {
    CTaskList list;
    for (const char* n : {"a", "b", "c"}) {
        CTask t;
        t.name = n;
        // append returns the new task's index, which is the count before it was added.
        const int expected_index = list.count();
        EXPECT_EQ(list.append(t), expected_index);
    }
    list.removeAt(1);
    CTask z;
    z.name = "z";
    // After b is removed at index 1, c moves to index 1, and index 0 is replaced in place.
    list.replaceAt(0, z);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0).name, "z");
    EXPECT_EQ(list.at(1).name, "c");
}

}  // namespace
}  // namespace keelvault
