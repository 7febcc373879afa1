// Backups written by the backup-to-files engine, restored by the restore
// engine into the second server: every table must come back identical.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_test_harness.h"
#include "core/engine/restore_engine.h"
#include "core/model/task_list_file.h"
#include "core/platform/program_settings.h"
#include "script_engine_harness.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// Drops each listed database on test server `which`, where 1 is the backup source and 2 the
// restore destination. IF EXISTS lets it run before a database exists as well as for cleanup
// afterwards.
void dropOn(int which, const std::vector<std::string>& databases) {
    auto session = test::connectTo(which);
    for (const std::string& database : databases) test::execOrFail(*session, "DROP DATABASE IF EXISTS " + database);
}

// The hard-values fixture under names of our own.
bool loadHardValues(const std::string& hard, const std::string& latin1) {
    // The fixture's names kv_hard and kv_latin1 are rewritten by sed and the result is piped into
    // the mariadb client for server 1. The new names go into a sed pattern as they are, so they
    // must not contain '/' or other sed specials. Returns true only when the whole shell pipeline
    // exits with status 0.
    return test::shell("sed -e 's/kv_hard/" + hard + "/g' -e 's/kv_latin1/" + latin1 + "/g' '" +
                       backup_test::fixturePath("hard_values.sql") + "' | " + test::toolCommand("mariadb", 1)) == 0;
}

// Marks each file as gzip (kind 1) when its name ends in ".gz", otherwise plain (kind 0). For
// example, "x.sql.gz" gives 1 and "x.sql" gives 0. A name that is exactly ".gz" gives 0, because
// the check needs more than three characters.
std::vector<CRestoreFile> restoreEntries(const std::vector<std::string>& files) {
    std::vector<CRestoreFile> entries;
    for (const std::string& file : files) {
        const bool gz = file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0;
        entries.push_back(test::restoreEntry(gz ? 1 : 0, file));
    }
    return entries;
}

// Plain suffix test. A tail longer than the text gives false rather than reading before the start
// of the string.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A database shaped like a shop's (foreign keys, indexes, blobs, every kind
// of text), backed up in both row forms and restored with its rows loading
// on four connections: every table comes back identical.
TEST(RestoreBackupRoundTrip, AShopShapedDatabaseRestoresIdenticallyOnSeveralConnections) {
    // Server 1 holds the source database and server 2 receives the restore, so both must be
    // reachable.
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    const std::string database = "kv_rs_rt_shop";
    ASSERT_EQ(test::shell("sed -e 's/kv_shop/" + database + "/g' '" + backup_test::fixturePath("shop_shaped.sql") +
                          "' | " + test::toolCommand("mariadb", 1)),
              0);
    // One value drives both gzip and the multiple-rows flag. The first pass is a plain single-row
    // backup; the second is a gzip multiple-row backup.
    for (const uint8_t multiple_rows : {0, 1}) {
        SCOPED_TRACE(multiple_rows ? "multiple rows, gzip" : "single rows");
        backup_test::BackupHarness backup;
        backup.task.databases = {backup_test::wholeDatabase(database)};
        backup.task.backup_options.gzip = multiple_rows;
        backup.task.backup_options.flags[kOptMultipleRows] = multiple_rows;
        ASSERT_EQ(backup.run(), EngineResult::Finished);

        // The destination copy is dropped before each restore, so every row found there afterwards
        // came from this pass's backup.
        dropOn(2, {database});
        test::EngineHarness restore;
        restore.task.task_type = kTypeRestoreFromFiles;
        restore.task.destination = test::testServerSettings(2);
        // Both restore flags are 0, so an SQL error or a file error ends the run as Failed rather
        // than Finished.
        restore.task.restore_options = {0, 0};
        restore.task.restore_files = restoreEntries(backup.files());
        // The settings file in the harness folder sets four restore connections. This is what
        // makes the rows load in parallel.
        test::writeFile(restore.dir / kSettingsFileName, "restore_connections = 4\n");
        EXPECT_EQ(restore.run([](RunContext& context) { return runRestoreFromFiles(context); }),
                  EngineResult::Finished);
        // An empty list of error lines is stricter than the Finished result alone: a logged but
        // tolerated failure would still fail the test.
        EXPECT_EQ(restore.texts(kLogError), std::vector<std::string>{});
        backup_test::expectSameDatabase(database);
    }
    // Both copies are removed at the end so that later runs start from the fixture again.
    dropOn(1, {database});
    dropOn(2, {database});
}

TEST(RestoreBackupRoundTrip, OurBackupsRestoreIdentically) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    const std::vector<std::string> databases = {"kv_rs_rt_hard", "kv_rs_rt_latin1"};
    ASSERT_TRUE(loadHardValues(databases[0], databases[1]));
    std::vector<CDatabaseItem> selection;
    for (const std::string& name : databases) selection.push_back(backup_test::wholeDatabase(name));

    // grouping is 1 for one file for everything and 3 for one file per table, as the case names
    // say. restore_buffer is the batching used when the files are read back.
    struct Combo {
        const char* name;
        uint8_t gzip, multiple_rows, grouping;
        CBufferOptions restore_buffer;
    };
    // Each case changes packing, row form, grouping and restore batching together. The {1, 7}
    // batch size makes batches split often on a per-table backup.
    const std::vector<Combo> combos = {
        {"plain, single rows, one file", 0, 0, 1, {0, 200}},
        {"gzip, multiple rows, per table", 1, 1, 3, {1, 7}},
        {"plain, multiple rows, per table", 0, 1, 3, {2, 200}},
        {"gzip, single rows, one file", 1, 0, 1, {1, 200}},
    };
    for (const Combo& combo : combos) {
        SCOPED_TRACE(combo.name);
        backup_test::BackupHarness backup;
        backup.task.databases = selection;
        backup.task.backup_options.gzip = combo.gzip;
        backup.task.backup_options.flags[kOptMultipleRows] = combo.multiple_rows;
        backup.task.backup_options.flags[kOptGrouping] = combo.grouping;
        // A per-table backup needs %DATABASE% and %TABLE% in the file name, or the files of
        // different tables could get the same name.
        if (combo.grouping == 3)
            backup.task.backup_options.file_name_format = "%HOST%_%DATABASE%_%TABLE%_%DATE%_%TIME%";
        ASSERT_EQ(backup.run(), EngineResult::Finished);
        ASSERT_TRUE(backup.errors().empty()) << ::testing::PrintToString(backup.errors());
        const std::vector<std::string> files = backup.files();
        ASSERT_FALSE(files.empty());
        // Every backup file must carry ".gz" exactly when gzip is on, because restoreEntries picks
        // the reader kind from that suffix alone.
        for (const std::string& file : files) {
            EXPECT_EQ(endsWith(file, ".gz"), combo.gzip != 0) << file;
        }
        if (combo.grouping == 3) {
            // Per-table grouping of the two fixture databases is expected to give more than ten
            // files. This checks that grouping really split the backup.
            EXPECT_GT(files.size(), 10u);
        }

        dropOn(2, databases);
        test::EngineHarness restore;
        restore.task.task_type = kTypeRestoreFromFiles;
        restore.task.destination = test::testServerSettings(2);
        restore.task.restore_options = {0, 0};
        // The restore batching is chosen by the case, separately from the backup's row form.
        restore.task.buffer_options = combo.restore_buffer;
        restore.task.restore_files = restoreEntries(files);
        EXPECT_EQ(restore.run([](RunContext& context) { return runRestoreFromFiles(context); }),
                  EngineResult::Finished);
        EXPECT_EQ(restore.texts(kLogError), std::vector<std::string>{});
        for (const std::string& database : databases) backup_test::expectSameDatabase(database);
        // Nothing unpacked is left behind.
        for (const std::string& file : files) {
            // For each packed file, the name without ".gz" is where an unpacked copy would be. It
            // must not exist after the restore.
            if (endsWith(file, ".gz")) {
                EXPECT_FALSE(fs::exists(file.substr(0, file.size() - 3))) << file;
            }
        }
    }
    dropOn(1, databases);
    dropOn(2, databases);
}

// A gzip backup packed into many members (one per block, some rows split
// across two of them) restores as one stream.
TEST(RestoreBackupRoundTrip, GzipBackupOfManyBlocksRestoresIdentically) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    const std::string database = "kv_rs_rt_blocks";
    // The source database is rebuilt from scratch, so a copy left by an earlier failed run cannot
    // change the row count.
    dropOn(1, {database});
    {
        auto session = test::connectTo(1);
        test::execOrFail(*session, "CREATE DATABASE " + database);
        test::execOrFail(*session, "CREATE TABLE " + database + ".t (id INT PRIMARY KEY, h VARCHAR(64), b BLOB)");
        // MariaDB's sequence engine supplies seq_1_to_40000, giving ids 1 to 40000. Each row has a
        // 64-character hex hash and a 64-byte blob, enough to make the packed file large.
        test::execOrFail(*session, "INSERT INTO " + database +
                                       ".t SELECT seq, SHA2(seq, 256), UNHEX(SHA2(seq, 512)) FROM " + database +
                                       ".seq_1_to_40000");
    }
    backup_test::BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase(database)};
    backup.task.backup_options.gzip = 1;
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    ASSERT_TRUE(backup.errors().empty()) << ::testing::PrintToString(backup.errors());
    const std::vector<std::string> files = backup.files();
    // With the default grouping a single database gives exactly one file. That file is the
    // many-block stream under test.
    ASSERT_EQ(files.size(), 1u);
    // 2u << 20 is 2 MiB. The packed file must be larger than this for the assertion message's
    // claim of several blocks to hold.
    ASSERT_GT(fs::file_size(files[0]), 2u << 20) << "the backup spans several blocks";

    dropOn(2, {database});
    test::EngineHarness restore;
    restore.task.task_type = kTypeRestoreFromFiles;
    restore.task.destination = test::testServerSettings(2);
    restore.task.restore_options = {0, 0};
    // Batching in mode 1 with size 200 sends many batches while the reader moves across block
    // boundaries.
    restore.task.buffer_options = {1, 200};
    restore.task.restore_files = restoreEntries(files);
    EXPECT_EQ(restore.run([](RunContext& context) { return runRestoreFromFiles(context); }), EngineResult::Finished);
    EXPECT_EQ(restore.texts(kLogError), std::vector<std::string>{});
    backup_test::expectSameDatabase(database);
    dropOn(1, {database});
    dropOn(2, {database});
}

// The whole road through the command-line program: a task list written by
// this test, a gzip backup made by a type-1 task, restored by a type-6 task.
TEST(RestoreBackupRoundTrip, CommandLineRestoresAGzipBackupOfATypeOneTask) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    const std::vector<std::string> databases = {"kv_rs_cli_hard", "kv_rs_cli_latin1", "kv_rs_cli_sakila"};
    ASSERT_TRUE(loadHardValues(databases[0], databases[1]));
    ASSERT_TRUE(test::loadSakila(1, databases[2]));

    // The task list is saved in home.dataFolder(), which is where the command-line runs below must
    // find it by task name.
    test::ScopedDataHome home;
    fs::create_directories(home.dataFolder());
    const fs::path list_path = home.dataFolder() / "tasks_pro.tsk";
    // The backup directory is a temporary folder, so the backup files are made and checked by this
    // test alone.
    test::TempDir out;

    CTask backup;
    backup.name = "kv nightly";
    backup.log_name = "kv_nightly.log";
    backup.task_type = kTypeBackupToFiles;
    backup.source = test::testServerSettings(1);
    for (const std::string& name : databases) backup.databases.push_back(backup_test::wholeDatabase(name));
    backup.backup_options.backup_directory = out.path().string();
    backup.backup_options.gzip = 1;
    CTaskList list;
    list.append(backup);
    ASSERT_TRUE(saveTaskList(list_path, list));

    const std::string cli = std::string(KEELVAULT_CLI_PATH) + " run ";
    // The task is run by name with its output discarded; only the exit status is checked.
    ASSERT_EQ(test::shell(cli + "'kv nightly' > /dev/null"), 0);
    // The list is loaded again because the command-line run records the backup it made in the
    // saved list.
    ASSERT_TRUE(loadTaskList(list_path, list));
    std::vector<std::string> files;
    {
        // The task's own mutex is held while its backups are read. The files are copied out inside
        // the lock.
        std::lock_guard lock(list.at(0).mutex());
        // One run of the backup task must leave exactly one backup record; its file list becomes
        // the restore input.
        ASSERT_EQ(list.at(0).backups.size(), 1u);
        files = list.at(0).backups.front().files;
    }
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) ASSERT_TRUE(endsWith(file, ".gz")) << file;

    dropOn(2, databases);
    CTask restore;
    restore.name = "kv restore";
    restore.log_name = "kv_restore.log";
    restore.task_type = kTypeRestoreFromFiles;
    restore.destination = test::testServerSettings(2);
    restore.restore_options = {0, 0};
    restore.restore_files = restoreEntries(files);
    // The restore task is appended to the same list and saved again, so the second command-line
    // run can find it by name next to the backup task.
    list.append(restore);
    ASSERT_TRUE(saveTaskList(list_path, list));
    // 0: the run logged "Finished" and no error line.
    EXPECT_EQ(test::shell(cli + "'kv restore' > /dev/null"), 0);

    for (const std::string& database : databases) backup_test::expectSameDatabase(database);
    // The backup files are still on disk after the restore; restoring does not consume or move
    // them.
    for (const std::string& file : files) EXPECT_TRUE(fs::exists(file)) << file;
    dropOn(1, databases);
    dropOn(2, databases);
}

}  // namespace
}  // namespace keelvault
