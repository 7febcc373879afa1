// A backup is recorded, counted and kept only when it is whole: files never
// take another backup's name, retention never deletes a file a kept copy
// names, and a run cut short leaves its files aside as ".incomplete".

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup_test_harness.h"
#include "core/engine/backup_digests.h"
#include "core/engine/backup_verify.h"
#include "core/engine/output_file.h"
#include "core/engine/selection_resolver.h"
#include "support/own_server.h"

namespace keelvault::backup_test {
namespace {

using Lines = std::vector<std::string>;

void startAt(BackupHarness& h, int minute) {
    TaskTime start = fixedStart();
    start.minute = minute;
    std::lock_guard lock(h.task.mutex());
    h.task.last_run = start;
}

void keepCopies(BackupHarness& h, int copies) {
    h.task.backup_options.retention_kind = 2;
    h.task.backup_options.retention_limit = copies;
}

bool holds(const std::string& file, const std::string& text) {
    return test::readFile(file).find(text) != std::string::npos;
}

// The names in a folder, sorted.
Lines namesIn(const fs::path& folder) {
    Lines names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Lines warnings(const BackupHarness& h) {
    Lines texts;
    for (const LogRecord& r : h.log())
        if (r.level == kLogWarning) texts.push_back(r.text);
    return texts;
}

// Keep 1 copy in same-file mode: every run writes over the one file, and
// the copy that expires must not take that file with it.
TEST(BackupKeeping, SameFileModeKeepsItsOneFile) {
    KEELVAULT_REQUIRE_SERVER(1);
    ASSERT_TRUE(runSql(1, {"DROP DATABASE IF EXISTS kv_bk_keep1", "CREATE DATABASE kv_bk_keep1",
                           "CREATE TABLE kv_bk_keep1.t (id INT PRIMARY KEY)", "INSERT INTO kv_bk_keep1.t VALUES (1)"}));
    BackupHarness h;
    h.task.databases = {wholeDatabase("kv_bk_keep1")};
    h.task.backup_options.flags[kOptFileMode] = 1;
    const std::string file = (h.dir.path() / "same.sql").string();
    h.task.backup_options.same_file_path = file;
    keepCopies(h, 1);
    for (int minute : {5, 6, 7}) {
        SCOPED_TRACE(minute);
        startAt(h, minute);
        ASSERT_TRUE(runSql(1, {"INSERT INTO kv_bk_keep1.t VALUES (" + std::to_string(minute * 10) + ")"}));
        ASSERT_EQ(h.run(), EngineResult::Finished);
        EXPECT_EQ(h.errors(), Lines{});
        ASSERT_EQ(h.backups().size(), 1u);
        EXPECT_EQ(h.files(), Lines{file});
        ASSERT_TRUE(fs::exists(file));
        EXPECT_TRUE(holds(file, "INSERT INTO `t` VALUES (" + std::to_string(minute * 10) + ");"));
        EXPECT_TRUE(fs::exists(file + ".digests"));
    }
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_keep1"});
}

// New files of runs that start in the same second: the later file gets a
// numbered name instead of replacing the earlier one, and the record names
// the file the run really wrote, also when two tasks race into one folder.
TEST(BackupKeeping, FilesOfTheSameSecondNeverReplaceEachOther) {
    KEELVAULT_REQUIRE_SERVER(1);
    ASSERT_TRUE(runSql(
        1, {"DROP DATABASE IF EXISTS kv_bk_sec_a", "DROP DATABASE IF EXISTS kv_bk_sec_b", "CREATE DATABASE kv_bk_sec_a",
            "CREATE DATABASE kv_bk_sec_b", "CREATE TABLE kv_bk_sec_a.t (id INT PRIMARY KEY)",
            "INSERT INTO kv_bk_sec_a.t VALUES (1)", "CREATE TABLE kv_bk_sec_b.t (id INT PRIMARY KEY)",
            "INSERT INTO kv_bk_sec_b.t SELECT seq FROM kv_bk_sec_b.seq_2_to_20000"}));
    {
        // One task, keep 1 copy, run twice within the second.
        BackupHarness h;
        h.task.databases = {wholeDatabase("kv_bk_sec_a")};
        keepCopies(h, 1);
        ASSERT_EQ(h.run(), EngineResult::Finished);
        const std::string first = (h.outDir() / "127.0.0.1_2006-05-01_09-05-07.sql").string();
        ASSERT_EQ(h.files(), Lines{first});
        ASSERT_EQ(h.run(), EngineResult::Finished);
        const std::string second = (h.outDir() / "127.0.0.1_2006-05-01_09-05-07_2.sql").string();
        EXPECT_EQ(h.errors(), Lines{});
        ASSERT_EQ(h.backups().size(), 1u);
        EXPECT_EQ(h.files(), Lines{second});
        EXPECT_TRUE(holds(second, "INSERT INTO `t` VALUES (1);"));
        EXPECT_EQ(namesIn(h.outDir()),
                  (Lines{"127.0.0.1_2006-05-01_09-05-07_2.sql", "127.0.0.1_2006-05-01_09-05-07_2.sql.digests"}));
        const auto digests = loadBackupDigests(second + ".digests");
        ASSERT_TRUE(digests);
        ASSERT_EQ(digests->tables.size(), 1u);
        EXPECT_EQ(digests->tables[0].file, second);
    }
    {
        // Two tasks, one folder, the same start second, at the same time.
        BackupHarness a, b;
        a.task.databases = {wholeDatabase("kv_bk_sec_a")};
        b.task.databases = {wholeDatabase("kv_bk_sec_b")};
        b.task.backup_options.backup_directory = a.task.backup_options.backup_directory;
        std::thread other([&] { EXPECT_EQ(b.run(), EngineResult::Finished); });
        EXPECT_EQ(a.run(), EngineResult::Finished);
        other.join();
        ASSERT_EQ(a.files().size(), 1u);
        ASSERT_EQ(b.files().size(), 1u);
        EXPECT_NE(a.files()[0], b.files()[0]);
        EXPECT_TRUE(holds(a.files()[0], "INSERT INTO `t` VALUES (1);"));
        EXPECT_TRUE(holds(b.files()[0], "INSERT INTO `t` VALUES (20000);"));
        EXPECT_FALSE(holds(b.files()[0], "INSERT INTO `t` VALUES (1);"));
    }
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_sec_a", "DROP DATABASE IF EXISTS kv_bk_sec_b"});
}

// Tables and databases that fail before a byte of theirs is written: the
// backup lacks them, so it is kept aside, not recorded, and the complete
// backup before it stays although only one copy is kept.
TEST(BackupCompleteness, WhatFailsBeforeItsFirstByteLeavesNoBackup) {
    KEELVAULT_REQUIRE_SERVER(1);
    ASSERT_TRUE(runSql(
        1, {"DROP DATABASE IF EXISTS kv_bk_gap", "CREATE DATABASE kv_bk_gap",
            "CREATE TABLE kv_bk_gap.a (id INT PRIMARY KEY)", "INSERT INTO kv_bk_gap.a VALUES (1)",
            "CREATE TABLE kv_bk_gap.b (id INT PRIMARY KEY)", "INSERT INTO kv_bk_gap.b VALUES (2)",
            "DROP USER IF EXISTS 'kv_bk_gap'@'%'", "CREATE USER 'kv_bk_gap'@'%'",
            "GRANT LOCK TABLES ON kv_bk_gap.* TO 'kv_bk_gap'@'%'", "GRANT SELECT ON kv_bk_gap.a TO 'kv_bk_gap'@'%'"}));
    const CDatabaseItem whole = wholeDatabase("kv_bk_gap");
    struct Case {
        const char* what;
        std::function<void(CTask&)> spoil;
        std::string first_error;
        bool file_lacks_a_table;  // else the file is whole but the backup is not
    };
    const std::vector<Case> cases = {
        {"a selected table that no longer exists",
         [](CTask& task) {
             task.databases[0].tables.push_back(CTableItem{1, 1, "kv_bk_gap", "dropped"});
         },
         "No result of list table fields: dropped", true},
        {"a table the account may not read", [](CTask& task) { task.source.user = "kv_bk_gap"; },
         "No result of list table fields: b", true},
        {"a selected database that no longer exists",
         [](CTask& task) {
             task.databases.push_back(CDatabaseItem{1, "kv_bk_gap_gone", {}});
         },
         "Failed to use database kv_bk_gap_gone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupHarness h;
        h.task.databases = {whole};
        keepCopies(h, 1);
        ASSERT_EQ(h.run(), EngineResult::Finished);
        const Lines good = h.files();
        ASSERT_EQ(good.size(), 1u);
        const std::string good_text = test::readFile(good[0]);

        c.spoil(h.task);
        startAt(h, 6);
        EXPECT_EQ(h.run(), EngineResult::Finished);
        const std::string cut = (h.outDir() / "127.0.0.1_2006-05-01_09-06-07.sql").string();
        const Lines errors = h.errors();
        ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
        EXPECT_EQ(errors[0], c.first_error);
        EXPECT_EQ(errors[1], (c.file_lacks_a_table ? "The backup file is not complete and is kept as "
                                                   : "The backup is not complete; its file is kept as ") +
                                 cut + ".incomplete");
        EXPECT_FALSE(fs::exists(cut));
        EXPECT_TRUE(fs::exists(cut + ".incomplete"));
        EXPECT_EQ(h.files(), good);
        EXPECT_EQ(h.backups().size(), 1u);
        EXPECT_EQ(test::readFile(good[0]), good_text);
        EXPECT_TRUE(fs::exists(good[0] + ".digests"));
    }
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_gap", "DROP USER IF EXISTS 'kv_bk_gap'@'%'"});
}

// The server dies while the second database of a per-database backup is
// written: the run ends at once with one line about the connection, both
// files of the run are set aside, and the last complete backup stays.
TEST(BackupCompleteness, ServerKilledMidRunKeepsTheLastBackup) {
    test::OwnServer server;
    KEELVAULT_REQUIRE(server.started(), "a server of the test's own: " + server.startOutput());
    const int kTables = 40;
    CDatabaseItem small{2, "kv_cut_a", {CTableItem{1, kKindTable, "kv_cut_a", "t"}}};
    CDatabaseItem large{2, "kv_cut_b", {}};
    {
        MySqlSession session;
        ASSERT_TRUE(session.open(server.settings()));
        for (const char* sql : {"CREATE DATABASE kv_cut_a", "CREATE TABLE kv_cut_a.t (id INT PRIMARY KEY)",
                                "INSERT INTO kv_cut_a.t VALUES (1)", "CREATE DATABASE kv_cut_b"}) {
            ASSERT_TRUE(session.execute(sql)) << sql;
        }
        for (int i = 0; i < kTables; ++i) {
            const std::string name = "t" + std::to_string(100 + i);
            ASSERT_TRUE(session.execute("CREATE TABLE kv_cut_b." + name +
                                        " (id INT PRIMARY KEY, v VARCHAR(60)) SELECT seq AS id, REPEAT('v', 50) AS v "
                                        "FROM kv_cut_b.seq_1_to_5000"));
            large.tables.push_back(CTableItem{1, kKindTable, "kv_cut_b", name});
        }
    }
    BackupHarness h;
    h.task.source = server.settings();
    h.task.databases = {small, large};
    h.task.backup_options.flags[kOptGrouping] = 2;
    h.task.backup_options.file_name_format.clear();
    keepCopies(h, 1);
    ASSERT_EQ(h.run(), EngineResult::Finished);
    ASSERT_EQ(h.errors(), Lines{});
    const Lines good = h.files();
    ASSERT_EQ(good.size(), 2u);
    const std::string good_b = test::readFile(good[1]);

    startAt(h, 6);
    const size_t first_run_lines = h.log().size();
    std::jthread killer([&](std::stop_token stop) {
        const std::string mid = "Backing up the table kv_cut_b.t110...";
        while (!stop.stop_requested()) {
            const Lines texts = h.logTexts();
            if (std::find(texts.begin() + static_cast<std::ptrdiff_t>(std::min(first_run_lines, texts.size())),
                          texts.end(), mid) != texts.end()) {
                // Stopped first, so the run is still inside the database when it dies.
                server.pause();
                server.kill();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(h.run(), EngineResult::Failed);
    killer.request_stop();
    killer.join();

    const std::string cut_a = (h.outDir() / "127.0.0.1_kv_cut_a_2006-05-01_09-06-07.sql").string();
    const std::string cut_b = (h.outDir() / "127.0.0.1_kv_cut_b_2006-05-01_09-06-07.sql").string();
    const Lines errors = h.errors();
    ASSERT_EQ(errors.size(), 4u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[1], "The connection to the MySQL server was lost; the run ends here.");
    EXPECT_EQ(errors[2], "The backup is not complete; its file is kept as " + cut_a + ".incomplete");
    EXPECT_EQ(errors[3], "The backup file is not complete and is kept as " + cut_b + ".incomplete");
    const Lines all = h.logTexts();
    const Lines texts(all.begin() + static_cast<std::ptrdiff_t>(first_run_lines), all.end());
    const auto tried = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("Backing up the table kv_cut_b.");
    });
    EXPECT_LT(tried, kTables) << "the run went on after the connection was lost";
    EXPECT_EQ(h.files(), good);
    EXPECT_EQ(h.backups().size(), 1u);
    EXPECT_EQ(test::readFile(good[1]), good_b);
    EXPECT_TRUE(fs::exists(good[0] + ".digests"));
    Lines expected = {fs::path(good[0]).filename().string(), fs::path(good[0]).filename().string() + ".digests",
                      fs::path(good[1]).filename().string(), fs::path(cut_a).filename().string() + ".incomplete",
                      fs::path(cut_b).filename().string() + ".incomplete"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(h.outDir()), expected);
}

// A disk that fills while the second database of a per-database backup is
// written: the file of the first is whole but the backup is not, so nothing
// is recorded and the last backup, the only copy kept, stays whole.
TEST(BackupCompleteness, FullDiskKeepsTheLastBackup) {
    KEELVAULT_REQUIRE_SERVER(1);
    test::SmallDisk disk(1 << 20);
    KEELVAULT_REQUIRE(disk.mounted(), "a small tmpfs (root)");
    ASSERT_TRUE(runSql(1, {"DROP DATABASE IF EXISTS kv_bk_disk_a", "DROP DATABASE IF EXISTS kv_bk_disk_b",
                           "CREATE DATABASE kv_bk_disk_a", "CREATE DATABASE kv_bk_disk_b",
                           "CREATE TABLE kv_bk_disk_a.t (id INT PRIMARY KEY)", "INSERT INTO kv_bk_disk_a.t VALUES (1)",
                           "CREATE TABLE kv_bk_disk_b.t (id INT PRIMARY KEY, h VARCHAR(64))",
                           "INSERT INTO kv_bk_disk_b.t SELECT seq, SHA2(seq, 256) FROM kv_bk_disk_b.seq_1_to_100"}));
    BackupHarness h;
    h.task.databases = {wholeDatabase("kv_bk_disk_a"), wholeDatabase("kv_bk_disk_b")};
    h.task.backup_options.flags[kOptGrouping] = 2;
    h.task.backup_options.file_name_format = "%DATABASE%_%TIME%";
    h.task.backup_options.backup_directory = (disk / "out").string();
    keepCopies(h, 1);
    ASSERT_EQ(h.run(), EngineResult::Finished);
    const Lines good = h.files();
    ASSERT_EQ(good.size(), 2u);
    const std::string good_b = test::readFile(good[1]);

    ASSERT_TRUE(
        runSql(1, {"INSERT INTO kv_bk_disk_b.t SELECT seq, SHA2(seq, 256) FROM kv_bk_disk_b.seq_101_to_30000"}));
    startAt(h, 6);
    EXPECT_EQ(h.run(), EngineResult::Finished);
    const fs::path out = disk / "out";
    const Lines errors = h.errors();
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(errors[0].starts_with("Failed to write")) << errors[0];
    EXPECT_EQ(errors[1], "The backup is not complete; its file is kept as " +
                             (out / "kv_bk_disk_a_09-06-07.sql.incomplete").string());
    EXPECT_EQ(errors[2], "The backup file is not complete and is kept as " +
                             (out / "kv_bk_disk_b_09-06-07.sql.incomplete").string());
    EXPECT_EQ(h.files(), good);
    EXPECT_EQ(h.backups().size(), 1u);
    EXPECT_EQ(test::readFile(good[1]), good_b);
    EXPECT_EQ(namesIn(out), (Lines{"kv_bk_disk_a_09-05-07.sql", "kv_bk_disk_a_09-05-07.sql.digests",
                                   "kv_bk_disk_a_09-06-07.sql.incomplete", "kv_bk_disk_b_09-05-07.sql",
                                   "kv_bk_disk_b_09-06-07.sql.incomplete"}));
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_disk_a", "DROP DATABASE IF EXISTS kv_bk_disk_b"});
}

// A table of several megabytes of hard-to-pack text, so a gzip backup of it
// spans several blocks and does not fit a 1 MB disk even packed.
bool makeLargeTable(const std::string& database) {
    return runSql(1, {"DROP DATABASE IF EXISTS " + database, "CREATE DATABASE " + database,
                      "CREATE TABLE " + database + ".t (id INT PRIMARY KEY, h VARCHAR(64), n VARCHAR(20))",
                      "INSERT INTO " + database + ".t SELECT seq, SHA2(seq, 256), CONCAT('n', seq * 7919) FROM " +
                          database + ".seq_1_to_60000"});
}

std::string gunzip(const std::string& file) {
    const std::string plain = file + ".unpacked";
    if (shell("gzip -dc " + shellQuote(file) + " > " + shellQuote(plain)) != 0) return "(gzip -dc failed)";
    return test::readFile(plain);
}

// A gzip backup is packed on several threads into one member per block:
// `gzip -t` accepts it, it unpacks to exactly the plain backup of the same
// data, and it replays into an identical database.
TEST(GzipBackup, UnpacksToThePlainBackupAndReplays) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    ASSERT_TRUE(makeLargeTable("kv_bk_gzip"));
    std::string texts[2];
    for (const int gzip : {0, 1}) {
        SCOPED_TRACE(gzip);
        BackupHarness h;
        h.task.databases = {wholeDatabase("kv_bk_gzip")};
        h.task.backup_options.gzip = static_cast<uint8_t>(gzip);
        h.task.backup_options.compression_level = 6;
        ASSERT_EQ(h.run(), EngineResult::Finished);
        EXPECT_TRUE(h.errors().empty()) << ::testing::PrintToString(h.errors());
        const Lines files = h.files();
        ASSERT_EQ(files.size(), 1u);
        if (gzip == 0) {
            texts[0] = test::readFile(files[0]);
            continue;
        }
        ASSERT_TRUE(files[0].ends_with(".gz")) << files[0];
        EXPECT_EQ(shell("gzip -t " + shellQuote(files[0])), 0);
        texts[1] = gunzip(files[0]);
        ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS kv_bk_gzip"}));
        replay(files);
        if (::testing::Test::HasFatalFailure()) return;
        expectSameDatabase("kv_bk_gzip");
    }
    ASSERT_GT(texts[0].size(), 3 * OutputFile::kBlockSize);
    EXPECT_TRUE(texts[0] == texts[1]) << "plain " << texts[0].size() << " bytes, unpacked " << texts[1].size();
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_gzip"});
    runSql(2, {"DROP DATABASE IF EXISTS kv_bk_gzip"});
}

// A disk that fills while a gzip backup is packed and written: the failure
// is logged and no file is put in place, only the part kept aside.
TEST(GzipBackup, FullDiskPlacesNoFile) {
    KEELVAULT_REQUIRE_SERVER(1);
    test::SmallDisk disk(1 << 20);
    KEELVAULT_REQUIRE(disk.mounted(), "a small tmpfs (root)");
    ASSERT_TRUE(makeLargeTable("kv_bk_gzip_disk"));
    BackupHarness h;
    h.task.databases = {wholeDatabase("kv_bk_gzip_disk")};
    h.task.backup_options.gzip = 1;
    h.task.backup_options.compression_level = 6;
    h.task.backup_options.backup_directory = (disk / "out").string();
    EXPECT_EQ(h.run(), EngineResult::Finished);
    const Lines errors = h.errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors[0].starts_with("Failed to write")) << errors[0];
    EXPECT_TRUE(h.backups().empty());
    for (const std::string& name : namesIn(disk / "out")) EXPECT_TRUE(name.ends_with(".incomplete")) << name;
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_gzip_disk"});
}

// The digests name every table of the backup with its file, so a verify of a
// backup that lost a table's statements names that table as missing.
TEST(BackupCompleteness, VerifyNamesATableWhoseFileLostItsStatements) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    ASSERT_TRUE(runSql(1, {"DROP DATABASE IF EXISTS kv_bk_lost", "CREATE DATABASE kv_bk_lost",
                           "CREATE TABLE kv_bk_lost.a (id INT PRIMARY KEY)", "INSERT INTO kv_bk_lost.a VALUES (1)",
                           "CREATE TABLE kv_bk_lost.b (id INT PRIMARY KEY)", "INSERT INTO kv_bk_lost.b VALUES (2)"}));
    BackupHarness h;
    h.task.databases = {wholeDatabase("kv_bk_lost")};
    h.task.backup_options.flags[kOptGrouping] = 3;
    h.task.backup_options.file_name_format = "%DATABASE%_%TABLE%";
    ASSERT_EQ(h.run(), EngineResult::Finished);
    const std::string file_b = (h.outDir() / "kv_bk_lost_b.sql").string();
    ASSERT_EQ(h.files(), (Lines{(h.outDir() / "kv_bk_lost_a.sql").string(), file_b}));

    // Only the header is left of the file of b.
    const std::string text = test::readFile(file_b);
    test::writeFile(file_b, text.substr(0, text.find("\r\n\r\n") + 4));
    RunContext context(h.task, h.env, h.stop.get_token(), h.connections);
    const VerifyReport report =
        verifyBackup(context, verifyRequestFor(h.task, h.backups().back(), test::testServerSettings(2)));
    EXPECT_EQ(report.status, VerifyStatus::Different);
    Lines verdicts;
    for (const TableCheck& check : report.tables) verdicts.push_back(check.lineText());
    EXPECT_EQ(verdicts, (Lines{"kv_bk_lost.a: equal", "kv_bk_lost.b: missing"}));
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_lost"});
}

// Whatever the new-tables setting, the run names in one warning per
// database the tables and views of a selected database that it leaves out.
TEST(BackupSelection, TablesLeftOutOfTheSelectionAreNamed) {
    KEELVAULT_REQUIRE_SERVER(1);
    ASSERT_TRUE(runSql(1, {"DROP DATABASE IF EXISTS kv_bk_left", "CREATE DATABASE kv_bk_left",
                           "CREATE TABLE kv_bk_left.a (id INT)", "CREATE TABLE kv_bk_left.c (id INT)"}));
    const CDatabaseItem whole = wholeDatabase("kv_bk_left");
    CDatabaseItem some{1, "kv_bk_left", {CTableItem{1, 1, "kv_bk_left", "a"}, CTableItem{0, 1, "kv_bk_left", "c"}}};
    // Made after the task was set up.
    ASSERT_TRUE(
        runSql(1, {"CREATE TABLE kv_bk_left.b (id INT)", "CREATE VIEW kv_bk_left.v AS SELECT id FROM kv_bk_left.a"}));
    struct Case {
        const char* what;
        CDatabaseItem selection;
        bool new_tables;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"some tables",
         some,
         false,
         {"Not in the selection, so not backed up: kv_bk_left.b, kv_bk_left.c, kv_bk_left.v"}},
        {"some tables and new tables", some, true, {"Not in the selection, so not backed up: kv_bk_left.c"}},
        {"the whole database", whole, false, {"Not in the selection, so not backed up: kv_bk_left.b, kv_bk_left.v"}},
        {"the whole database and new tables", whole, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupHarness h;
        h.task.databases = {c.selection};
        h.task.backup_options.flags[kOptNewTables] = c.new_tables;
        ASSERT_EQ(h.run(), EngineResult::Finished);
        EXPECT_EQ(warnings(h), c.expected);
    }
    runSql(1, {"DROP DATABASE IF EXISTS kv_bk_left"});
}

TEST(BackupSelection, LeftOutLineFitsOneLogRecord) {
    LeftOutTables few{"shop", {"new_orders", "audit"}};
    EXPECT_EQ(leftOutLogText("Not in the selection, so not backed up: ", few),
              "Not in the selection, so not backed up: shop.new_orders, shop.audit");

    LeftOutTables many{"shop", {}};
    for (int i = 0; i < 300; ++i) many.names.push_back("table_" + std::to_string(i));
    const std::string text = leftOutLogText("Not in the selection, so not backed up: ", many);
    EXPECT_LE(text.size(), kLogTextSize);
    EXPECT_GT(text.size(), kLogTextSize - 20);
    EXPECT_TRUE(text.starts_with("Not in the selection, so not backed up: shop.table_0, shop.table_1, ")) << text;
    EXPECT_TRUE(text.ends_with(", ... (300 in all)")) << text;

    // Not even one name fits.
    LeftOutTables wide{std::string(200, 'd'), {std::string(200, 't')}};
    EXPECT_EQ(leftOutLogText("Not in the selection, so not backed up: ", wide),
              "Not in the selection, so not backed up: ... (1 in all)");
}

}  // namespace
}  // namespace keelvault::backup_test
