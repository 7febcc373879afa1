/*
 * Tests how backupPlanFor and copyPlanFor turn stored backup options, buffer options and a task
 * type into a DumpPlan. Each test builds its options from scratch, derives a plan and checks its
 * fields. For a copy, the plan checked is the dump member of the CopyPlan. DumpPlan::fitTo is then
 * checked for how the server versions at both ends narrow what the plan may do.
 * CopyPlan::destinationFor is checked for how the task type and destination pattern pick the
 * target database name.
 */
#include "core/engine/dump_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace keelvault {
namespace {

// Zeroes every flag, so that whatever a default CBackupOptions holds in its flags cannot switch on
// a plan field the test does not expect.
CBackupOptions noFlags() {
    CBackupOptions options;
    options.flags.fill(0);
    return options;
}

// Builds a copy task that carries just a type and the options; its other members keep their
// defaults unless a test sets them.
CTask copyTask(uint8_t type, const CBackupOptions& options) {
    CTask task;
    task.task_type = type;
    task.backup_options = options;
    return task;
}

// Each option switches on its own part of the plan and nothing else, in a
// backup and in a copy alike.
TEST(DumpPlan, EachOptionReachesItsOwnField) {
    // Pairs each flag with a reader for the plan field it should drive. Several flags land in
    // nested members (wrapping, insert_kind) or under other names, such as kOptSetNames driving
    // charset_lines, so this table is the mapping itself.
    struct Field {
        BackupFlag flag;
        std::function<bool(const DumpPlan&)> on;
    };
    const std::vector<Field> fields = {
        {kOptStructure, [](const DumpPlan& p) { return p.structure; }},
        {kOptRecords, [](const DumpPlan& p) { return p.records; }},
        {kOptLockTables, [](const DumpPlan& p) { return p.lock_tables; }},
        {kOptFlushTables, [](const DumpPlan& p) { return p.flush_tables; }},
        {kOptQuoteNames, [](const DumpPlan& p) { return p.quote_names; }},
        {kOptSetCharset, [](const DumpPlan& p) { return p.set_charset; }},
        {kOptNewTables, [](const DumpPlan& p) { return p.new_tables; }},
        {kOptNewDatabases, [](const DumpPlan& p) { return p.new_databases; }},
        {kOptFlushLogs, [](const DumpPlan& p) { return p.flush_logs; }},
        {kOptCreateDatabase, [](const DumpPlan& p) { return p.create_database; }},
        {kOptAddLockTables, [](const DumpPlan& p) { return p.wrapping.lock_for_write; }},
        {kOptDropTable, [](const DumpPlan& p) { return p.drop_table; }},
        {kOptDeleteRecords, [](const DumpPlan& p) { return p.delete_rows; }},
        {kOptSetNames, [](const DumpPlan& p) { return p.charset_lines; }},
        {kOptCompleteInsert, [](const DumpPlan& p) { return p.complete_insert; }},
        {kOptInsertDelayed, [](const DumpPlan& p) { return p.insert_kind.delayed; }},
        {kOptMultipleRows, [](const DumpPlan& p) { return p.multiple_rows; }},
        {kOptReplace, [](const DumpPlan& p) { return p.insert_kind.replace; }},
        {kOptInsertIgnore, [](const DumpPlan& p) { return p.insert_kind.ignore; }},
        {kOptAutocommit, [](const DumpPlan& p) { return p.wrapping.autocommit_off; }},
        {kOptForeignKeyChecks, [](const DumpPlan& p) { return p.foreign_key_checks; }},
        {kOptUniqueChecks, [](const DumpPlan& p) { return p.unique_checks; }},
        {kOptSqlNotes, [](const DumpPlan& p) { return p.sql_notes; }},
        {kOptKeywordColumns, [](const DumpPlan& p) { return p.keyword_columns; }},
        {kOptDisableKeys, [](const DumpPlan& p) { return p.wrapping.disable_keys; }},
    };
    // Turns on one flag at a time and expects, in both plans, only that flag's field to be true
    // and every other listed field false. A flag wired to two fields, or to the wrong one, fails
    // here.
    for (const Field& set : fields) {
        CBackupOptions options = noFlags();
        options.flags[static_cast<size_t>(set.flag)] = 1;
        const DumpPlan backup = backupPlanFor(options, CBufferOptions{});
        // Uses kTypeBackupToServer because, as the CopyPlan test shows, the restore kinds do not
        // take new_tables or new_databases from the flags.
        const DumpPlan copy = copyPlanFor(copyTask(kTypeBackupToServer, options)).dump;
        for (const Field& field : fields) {
            // Names both the flag that was set and the field being read, so a failure inside the
            // nested loop shows which pair went wrong.
            SCOPED_TRACE("option " + std::to_string(set.flag) + ", field of option " + std::to_string(field.flag));
            EXPECT_EQ(field.on(backup), field.flag == set.flag);
            EXPECT_EQ(field.on(copy), field.flag == set.flag);
        }
    }
}

TEST(DumpPlan, ServerVersionsDecideWhatTheOptionsCanDo) {
    struct Case {
        unsigned long source, destination;
        bool quote, show_create, set_names, charset_clause, source_utc, time_zone;
    };
    // In the rows with equal ends, quote is first true at 32306, show_create at 32320, set_names
    // and charset_clause at 40100, and source_utc and time_zone at 40103. In the mixed rows,
    // charset_clause follows the destination, while show_create and source_utc follow the source.
    // set_names is off when the source is too old. time_zone is off when either end is too old.
    const std::vector<Case> cases = {
        {32305, 32305, false, false, false, false, false, false},
        {32306, 32306, true, false, false, false, false, false},
        {32320, 32320, true, true, false, false, false, false},
        {40100, 40100, true, true, true, true, false, false},
        {40103, 40103, true, true, true, true, true, true},
        // A copy between servers of two ages: the destination decides what
        // it is sent, the source what it is asked.
        {40103, 40100, true, true, true, true, true, false},
        {40100, 40103, true, true, true, true, false, false},
        {32306, 50000, true, false, false, true, false, false},
    };
    CBackupOptions options;
    options.flags[kOptQuoteNames] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.destination));
        // Derives a fresh plan for every row, so the narrowing fitTo applies for one row cannot
        // carry into the next.
        DumpPlan plan = backupPlanFor(options, CBufferOptions{});
        plan.fitTo(c.source, c.destination);
        EXPECT_EQ(plan.quote, c.quote);
        EXPECT_EQ(plan.show_create, c.show_create);
        EXPECT_EQ(plan.set_names, c.set_names);
        EXPECT_EQ(plan.charset_clause, c.charset_clause);
        EXPECT_EQ(plan.source_utc, c.source_utc);
        EXPECT_EQ(plan.time_zone, c.time_zone);
        // The session settings made from the plan carry the same time zone decision, so the
        // opening statements agree with the plan.
        EXPECT_EQ(plan.session("utf8").time_zone, c.time_zone);
    }
    // Quoting asked for but off: never quoted, whatever the server.
    options.flags[kOptQuoteNames] = 0;
    DumpPlan plan = backupPlanFor(options, CBufferOptions{});
    plan.fitTo(50000, 50000);
    // With the option off, quote stays false even with both ends new enough to quote.
    EXPECT_FALSE(plan.quote);
}

// A backup file quotes column names like table names; a copy by the
// keyword option, and the columns it names when not all are read by either.
TEST(DumpPlan, ColumnNamesAreQuotedByTheRuleOfEachKind) {
    struct Case {
        bool quote_names, keyword_columns;
        bool file_list, file_read, copy_list, copy_read;
    };
    // Fields follow the struct order. For example, {false, true} gives a file that quotes neither
    // list, while the copy quotes both because the keyword option drives it.
    for (const Case& c : {Case{true, false, true, true, false, true}, Case{false, true, false, false, true, true},
                          Case{false, false, false, false, false, false}, Case{true, true, true, true, true, true}}) {
        CBackupOptions options = noFlags();
        options.flags[kOptQuoteNames] = c.quote_names;
        options.flags[kOptKeywordColumns] = c.keyword_columns;
        DumpPlan file = backupPlanFor(options, CBufferOptions{});
        DumpPlan copy = copyPlanFor(copyTask(kTypeBackupToServer, options)).dump;
        // Both ends are fitted to 50000 so that server age cannot turn quoting off and only the
        // options decide.
        file.fitTo(50000, 50000);
        copy.fitTo(50000, 50000);
        SCOPED_TRACE(std::to_string(c.quote_names) + "/" + std::to_string(c.keyword_columns));
        EXPECT_EQ(file.quote_column_list, c.file_list);
        EXPECT_EQ(file.quote_read_columns, c.file_read);
        EXPECT_EQ(copy.quote_column_list, c.copy_list);
        EXPECT_EQ(copy.quote_read_columns, c.copy_read);
    }
}

TEST(DumpPlan, FilesAndBuffers) {
    CBackupOptions options;
    options.gzip = 1;
    options.compression_level = 9;
    options.unix_newlines = 1;
    // gzip, level 9 and unix_newlines map onto compress, gzip_level and lf_only. With no file type
    // set, the form is Sql. The zero second member of the buffer options still yields a batch of
    // 1.
    DumpPlan plan = backupPlanFor(options, CBufferOptions{kBufferRecords, 0});
    EXPECT_EQ(plan.form, DumpForm::Sql);
    EXPECT_TRUE(plan.compress);
    EXPECT_EQ(plan.gzip_level, 9);
    EXPECT_TRUE(plan.lf_only);
    EXPECT_EQ(plan.buffer_mode, kBufferRecords);
    EXPECT_EQ(plan.batch_statements, 1u) << "a batch holds at least one statement";

    // PHP pages are never compressed; a level gzip does not know compresses nothing.
    options.flags[kOptFileType] = kFileTypePhp;
    plan = backupPlanFor(options, CBufferOptions{});
    EXPECT_EQ(plan.form, DumpForm::Php);
    EXPECT_FALSE(plan.compress);
    options.flags[kOptFileType] = kFileTypeSql;
    // zlib levels run from 0 to 9, so 10 falls outside the range. The plan then keeps compress
    // true but with gzip_level 0.
    options.compression_level = 10;
    plan = backupPlanFor(options, CBufferOptions{});
    EXPECT_TRUE(plan.compress);
    EXPECT_EQ(plan.gzip_level, 0);

    // A stored buffer mode of no known kind: a file holds the whole table,
    // a copy sends each statement at once.
    EXPECT_EQ(backupPlanFor(options, CBufferOptions{7, 50}).buffer_mode, kBufferAll);
    CTask task = copyTask(kTypeBackupToServer, options);
    task.buffer_options = CBufferOptions{7, 50};
    EXPECT_EQ(copyPlanFor(task).dump.buffer_mode, kBufferNone);
    // A known mode passes through a copy unchanged, so the fallback applies only to values outside
    // the known ones.
    task.buffer_options = CBufferOptions{kBufferAll, 50};
    EXPECT_EQ(copyPlanFor(task).dump.buffer_mode, kBufferAll);
}

TEST(CopyPlan, KindsAndDestinationNames) {
    CBackupOptions options;
    options.flags[kOptNewTables] = 1;
    options.flags[kOptNewDatabases] = 1;
    options.destination_database = "bk_%DATABASE%_%DATE%";
    // Only the year, month and day of this start time show in the expected names.
    const TaskTime start{2007, 3, 5, 14, 7, 9, 2};
    struct Case {
        uint8_t type;
        bool restore, another_database;
        std::string destination;
    };
    // In the to-database kinds, %DATABASE% becomes the source name shop and %DATE% becomes the
    // start's year, month and day joined by hyphens. The to-server kinds keep the source name.
    for (const Case& c : {Case{kTypeBackupToServer, false, false, "shop"},
                          Case{kTypeBackupToDatabase, false, true, "bk_shop_2007-03-05"},
                          Case{kTypeRestoreFromServer, true, false, "shop"},
                          Case{kTypeRestoreFromDatabase, true, true, "bk_shop_2007-03-05"}}) {
        SCOPED_TRACE(int(c.type));
        CTask task = copyTask(c.type, options);
        // Setting new_database is what lets the pattern expand: the checks after the loop leave it
        // unset and get the pattern back verbatim.
        task.backup_options.new_database = 1;
        const CopyPlan plan = copyPlanFor(task);
        EXPECT_EQ(plan.restore, c.restore);
        EXPECT_EQ(plan.another_database, c.another_database);
        // The restore kinds copy the stored selection as it is.
        EXPECT_EQ(plan.dump.new_tables, !c.restore);
        EXPECT_EQ(plan.dump.new_databases, !c.restore);
        // The "t" and "h" arguments change none of the expected results here.
        EXPECT_EQ(plan.destinationFor("shop", "t", "h", start), c.destination);
    }
    // An existing database is taken by its name as it stands; without one
    // the source name is kept.
    CTask task = copyTask(kTypeBackupToDatabase, options);
    EXPECT_EQ(copyPlanFor(task).destinationFor("shop", "t", "h", start), "bk_%DATABASE%_%DATE%");
    task.backup_options.destination_database.clear();
    EXPECT_EQ(copyPlanFor(task).destinationFor("shop", "t", "h", start), "shop");
}

}  // namespace
}  // namespace keelvault
