/*
 * Runs one round-trip test over a table of option combinations. The hard-values and Sakila
 * fixtures are loaded into server 1. For each Combo, its configure lambda adjusts the task of a
 * fresh BackupHarness, and the engine writes the backup. The copies on server 2 are then dropped,
 * the recorded files are replayed there, and each database is compared with its source through
 * expectSameDatabase. The database selection is built once, before the loop, from server 1's table
 * lists, and every combo reuses it. Sakila is backed up and compared only when with_sakila is
 * true.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backup_test_harness.h"

namespace keelvault::backup_test {
namespace {

// One row of the option table. name becomes the SCOPED_TRACE label, so a failure names its
// combination. configure edits the task after its databases are set. with_sakila adds the third
// database both to the backup and to the comparison.
struct Combo {
    std::string name;
    std::function<void(CTask&)> configure;
    bool with_sakila = false;
};

// Writes value into the flag slot whose number is flag. The int constant is cast to size_t because
// it indexes the flags array directly.
void setFlag(CTask& task, int flag, uint8_t value) {
    task.backup_options.flags[static_cast<size_t>(flag)] = value;
}

// Backs up Sakila and the hard-values databases with a table of option
// combinations, replays each backup with the mariadb client into the second
// server and compares every table and view with the original.
TEST(BackupRoundTrip, OptionCombinationsReplayIntoIdenticalDatabases) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    ASSERT_EQ(loadHardValues(1), 0);
    ASSERT_EQ(loadSakila(1), 0);
    // The order matters: the loop takes selection[0] and selection[1] for every combo and
    // selection[2], the Sakila copy, only when with_sakila is set.
    const std::vector<std::string> databases = {"kv_bk_hard", "kv_bk_latin1", "kv_bk_sakila"};
    std::vector<CDatabaseItem> selection;
    // wholeDatabase lists the tables on server 1 at this moment, so both fixture loads above must
    // finish first or the selection would be empty.
    for (const std::string& name : databases) selection.push_back(wholeDatabase(name));

    const std::vector<Combo> combos = {
        {"defaults, one file", [](CTask&) {}, true},
        {"multiple rows, complete INSERT, batches of 3, one file per database",
         [](CTask& t) {
             setFlag(t, kOptMultipleRows, 1);
             setFlag(t, kOptCompleteInsert, 1);
             setFlag(t, kOptGrouping, 2);
             t.backup_options.file_name_format = "%TASKNAME%_%DATABASE%";
             // The combo's label reads these two numbers as a buffer mode and a batch size of 3;
             // the test only checks that the replayed data matches.
             t.buffer_options = CBufferOptions{1, 3};
         },
         true},
        {"REPLACE, whole-table buffer, one file per table, DELETE and AUTOCOMMIT",
         [](CTask& t) {
             setFlag(t, kOptReplace, 1);
             setFlag(t, kOptGrouping, 3);
             // Clearing the name format leaves the engine to its own default file names for this
             // grouping.
             t.backup_options.file_name_format.clear();
             setFlag(t, kOptDeleteRecords, 1);
             setFlag(t, kOptAutocommit, 1);
             t.buffer_options = CBufferOptions{2, 200};
         }},
        {"INSERT IGNORE, multiple rows, whole-table buffer, no locks or key switches",
         [](CTask& t) {
             setFlag(t, kOptInsertIgnore, 1);
             setFlag(t, kOptMultipleRows, 1);
             setFlag(t, kOptLockTables, 0);
             setFlag(t, kOptAddLockTables, 0);
             setFlag(t, kOptDisableKeys, 0);
             t.buffer_options = CBufferOptions{2, 200};
         }},
        {"gzip level 9, LF only, DATE_TIME folder, multiple rows",
         [](CTask& t) {
             setFlag(t, kOptMultipleRows, 1);
             t.backup_options.gzip = 1;
             t.backup_options.compression_level = 9;
             t.backup_options.unix_newlines = 1;
             t.backup_options.date_time_subdir = 1;
         },
         true},
        {"same file, every session option off but names and CREATE DATABASE",
         [](CTask& t) {
             setFlag(t, kOptFileMode, 1);
             setFlag(t, kOptUniqueChecks, 0);
             setFlag(t, kOptForeignKeyChecks, 0);
             setFlag(t, kOptSqlNotes, 0);
             setFlag(t, kOptFlushTables, 0);
             // This path is derived from the backup folder, but the loop replaces it with a file
             // in the harness's temp folder because this combo sets kOptFileMode to 1.
             t.backup_options.same_file_path = t.backup_options.backup_directory + ".sql";
         }},
    };

    for (const Combo& combo : combos) {
        SCOPED_TRACE(combo.name);
        // A new harness per combo gives each backup its own temp and output folders, so files()
        // never mixes files from an earlier combination.
        BackupHarness h;
        h.task.databases = {selection[0], selection[1]};
        if (combo.with_sakila) h.task.databases.push_back(selection[2]);
        // configure runs after the databases are set, so a combo could still change them. It also
        // runs before the same-file check, which reads the flag it sets.
        combo.configure(h.task);
        if (h.task.backup_options.flag(kOptFileMode) == 1) {
            // Same-file mode writes where the option says, not in the backup folder.
            h.task.backup_options.same_file_path = (h.dir.path() / "same.sql").string();
        }
        ASSERT_EQ(h.run(), EngineResult::Finished);
        EXPECT_TRUE(h.errors().empty()) << ::testing::PrintToString(h.errors());
        const std::vector<std::string> files = h.files();
        // files() reads the last backup record, so an empty list means the run recorded no output
        // even though it reported Finished.
        ASSERT_FALSE(files.empty());
        // Dropping the copies before each replay keeps a table left by an earlier combo from
        // hiding one this backup failed to write.
        ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS kv_bk_hard", "DROP DATABASE IF EXISTS kv_bk_latin1",
                               "DROP DATABASE IF EXISTS kv_bk_sakila"}));
        replay(files);
        // A fatal failure inside replay only returns from that helper, so the test stops here
        // itself. This also skips the final cleanup below.
        if (::testing::Test::HasFatalFailure()) return;
        expectSameDatabase("kv_bk_hard");
        expectSameDatabase("kv_bk_latin1");
        // Sakila is compared only when it was part of this combo's backup; otherwise the copy was
        // dropped and never replayed.
        if (combo.with_sakila) expectSameDatabase("kv_bk_sakila");
    }
    // The result is ignored: this only tidies server 2 after the last combo.
    runSql(2, {"DROP DATABASE IF EXISTS kv_bk_hard", "DROP DATABASE IF EXISTS kv_bk_latin1",
               "DROP DATABASE IF EXISTS kv_bk_sakila"});
}

}  // namespace
}  // namespace keelvault::backup_test
