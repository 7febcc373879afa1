// Digests recorded by backup runs, and verifying a backup by restoring it
// into scratch databases and comparing every table with them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup_test_harness.h"
#include "core/engine/backup_digests.h"
#include "core/engine/backup_verify.h"
#include "core/engine/scratch_account.h"
#include "core/engine/script_reader.h"
#include "core/engine/sql_quote.h"
#include "core/engine/table_digest.h"
#include "core/engine/verify_read_back.h"
#include "core/engine/verify_statements.h"
#include "core/platform/program_settings.h"
#include "core/scheduler/retention.h"
#include "core/scheduler/run_context.h"
#include "core/scheduler/run_progress.h"
#include "core/scheduler/task_server.h"
#include "support/own_server.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using backup_test::BackupHarness;

// Joins the hex digest and the row count with "/", so two results differ when either the hash or
// the number of rows differs.
std::string digestOf(const std::vector<std::string>& rows) {
    TableDigest digest;
    for (const std::string& row : rows) digest.addRow(row);
    return digest.hex() + "/" + std::to_string(digest.rows());
}

// The unchanged rows must give the same digest twice, and each altered list must give a different
// one.
TEST(TableDigest, SameRowsSameDigestAndAnyChangeShows) {
    const std::vector<std::string> rows = {"(1,'a',NULL)", "(2,'b\\'c',0x00FF)", "(3,'',NULL)"};
    EXPECT_EQ(digestOf(rows), digestOf(rows));
    struct Case {
        const char* what;
        std::vector<std::string> rows;
    };
    // The last case has the same bytes as the original in the same order and also three rows, the
    // third being empty. It passes only if addRow keeps row boundaries inside the hash.
    const std::vector<Case> changed = {
        {"one value changed", {"(1,'a',NULL)", "(2,'b\\'d',0x00FF)", "(3,'',NULL)"}},
        {"one row fewer", {"(1,'a',NULL)", "(2,'b\\'c',0x00FF)"}},
        {"rows in another order", {"(2,'b\\'c',0x00FF)", "(1,'a',NULL)", "(3,'',NULL)"}},
        {"the same bytes cut into rows elsewhere", {"(1,'a',NULL)(2,'b\\'c',0x00FF)", "(3,'',NULL)", ""}},
    };
    for (const Case& c : changed) EXPECT_NE(digestOf(c.rows), digestOf(rows)) << c.what;

    // A copy is taken after one row and then fed one more row. The original must stay at one row,
    // and reset must bring it back to the hex of an empty digest.
    TableDigest digest;
    digest.addRow("(1)");
    TableDigest copy = digest;
    copy.addRow("(2)");
    EXPECT_EQ(digest.rows(), 1u);  // a copy goes on by itself
    digest.reset();
    EXPECT_EQ(digest.hex(), TableDigest().hex());
}

// Writes a digests record to JSON and parses it back, expecting the whole struct to compare equal.
// It then feeds texts that must all be rejected.
TEST(BackupDigestsFile, RoundTripsAndRejectsWhatIsNotOurs) {
    BackupDigests digests;
    digests.task = "nightly";
    digests.run_time = test::makeTime(2006, 5, 1, 9, 5, 7);
    digests.run_time.day_of_week = 0;
    // The second entry has a backtick in the table name, zero rows and an empty character set, so
    // quoting and empty fields must survive the round trip.
    digests.tables = {{"shop", "orders", 25, "0123456789abcdef", "/b/x.sql.gz", "utf8mb4"},
                      {"shop", "na`me", 0, "fedcba9876543210", "/b/x.sql.gz", ""}};
    const auto back = parseBackupDigests(backupDigestsJson(digests));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, digests);
    // The rejected texts are: empty text, an empty object, an array, a header with no run time or
    // tables, a foreign format tag, and a table entry that has only its database.
    for (const char* text : {"", "{}", "[1,2]", "{\"format\":\"keelvault-backup-digests\",\"algorithm\":\"xxh3-64\"}",
                             "{\"format\":\"other\",\"algorithm\":\"xxh3-64\",\"run_time\":\"2006-05-01 09:05:07\","
                             "\"tables\":[]}",
                             "{\"format\":\"keelvault-backup-digests\",\"algorithm\":\"xxh3-64\",\"run_time\":"
                             "\"2006-05-01 09:05:07\",\"tables\":[{\"database\":\"a\"}]}"}) {
        EXPECT_FALSE(parseBackupDigests(text)) << text;
    }
}

// Each statement is classified, and both the action and the name taken from it must match. The
// cases are grouped from what a backup writes down to shapes that must be refused.
TEST(VerifyStatements, OnlyTheShapesABackupWritesRun) {
    using A = VerifyAction;
    struct Case {
        const char* statement;
        VerifyAction action;
        const char* name;
    };
    const std::vector<Case> cases = {
        // What the dump writer writes.
        {"CREATE DATABASE IF NOT EXISTS `shop` DEFAULT CHARACTER SET utf8mb4", A::CreateDatabase, "shop"},
        {"CREATE DATABASE IF NOT EXISTS `we``ird`", A::CreateDatabase, "we`ird"},
        {"USE `shop`", A::UseDatabase, "shop"},
        {"DROP DATABASE IF EXISTS shop", A::DropDatabase, "shop"},
        {"DROP TABLE IF EXISTS `t`", A::Run, "t"},
        {"CREATE TABLE IF NOT EXISTS `t` (  `a` int(11) NOT NULL DEFAULT 1.5 COMMENT 'it\\'s -- /*!',  PRIMARY KEY "
         "(`a`)) ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='x'",
         A::Run, "t"},
        {"CREATE TABLE IF NOT EXISTS t(a INT(11) NOT NULL , PRIMARY KEY (a))TYPE=MyISAM", A::Run, "t"},
        {"CREATE TABLE `p` (`y` int) ENGINE=InnoDB PARTITION BY RANGE (`y`) (PARTITION `p0` VALUES LESS THAN (10) "
         "ENGINE = InnoDB)",
         A::Run, "p"},
        {"INSERT INTO `t` VALUES (1,'a\\'b',NULL,-2.5e-3,0x00FF,'')", A::Run, "t"},
        {"REPLACE DELAYED IGNORE INTO t (`a`,b) VALUES (1,2),(3,4)", A::Run, "t"},
        {"INSERT INTO zz VALUES ('a\\'), (sleep(1)) -- ')", A::Run, "zz"},  // one text, as the server reads it
        {"DELETE FROM `t`", A::Run, "t"},
        {"LOCK TABLES `t` WRITE", A::Run, "t"},
        {"UNLOCK TABLES", A::Run, ""},
        {"ALTER TABLE `t` DISABLE KEYS", A::Run, "t"},
        {"COMMIT", A::Run, ""},
        {"SET @OLD_SQL_MODE=@@SQL_MODE", A::Run, ""},
        {"SET SQL_MODE=@OLD_SQL_MODE", A::Run, ""},
        {"SET @SAVED_CS_CLIENT=@@CHARACTER_SET_CLIENT", A::Run, ""},
        {"SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", A::Run, ""},
        {"SET NAMES 'utf8mb4'", A::Run, ""},
        {"SET TIME_ZONE='+00:00'", A::Run, ""},
        {"SET AUTOCOMMIT=0", A::Run, ""},
        {"SET UNIQUE_CHECKS=0", A::KeepSetting, ""},
        // Written, but not restored.
        {"CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`%` VIEW `v` AS select 1", A::Skip, ""},
        {"CREATE DEFINER=`root`@`localhost` TRIGGER `t1` BEFORE INSERT ON `t` FOR EACH ROW SET @x=1", A::Skip, ""},
        {"DROP VIEW IF EXISTS `v`", A::Skip, ""},
        {"DROP PROCEDURE IF EXISTS `p`", A::Skip, ""},
        {"CREATE TABLE `f` (`a` int) ENGINE=FEDERATED CONNECTION='mysql://root@127.0.0.1:3306/db/t'", A::Skip, "f"},
        {"CREATE TABLE `m` (`a` int) ENGINE=MRG_MyISAM UNION=(`t1`,`t2`)", A::Skip, "m"},
        {"CREATE TABLE `s` (`a` int) ENGINE=SPIDER COMMENT='wrapper \"mysql\", host \"h\"'", A::Skip, "s"},
        // Settings under which this reader and the server would read a literal apart.
        {"SET SQL_MODE='ANSI,NO_BACKSLASH_ESCAPES'", A::Skip, ""},
        {"SET NAMES 'gbk'", A::Skip, ""},
        {"SET CHARACTER_SET_CLIENT='sjis'", A::Skip, ""},
        // Another database named directly.
        {"INSERT INTO `other`.`t` VALUES (1)", A::Qualified, "other"},
        {"DELETE FROM other . t", A::Qualified, "other"},
        {"CREATE TABLE `shop`.`t` (a int)", A::Qualified, "shop"},
        {"CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES `live`.`p` (`id`))", A::Qualified, "live"},
        {"ALTER TABLE live.t DISABLE KEYS", A::Qualified, "live"},
        // Nothing a backup writes.
        {"SET STATEMENT max_statement_time=0 FOR DELETE FROM live.t", A::Refuse, ""},
        {"SET GLOBAL max_connections=1", A::Refuse, ""},
        {"SET @@global.sql_mode=''", A::Refuse, ""},
        {"SET @OLD_SQL_MODE='NO_BACKSLASH_ESCAPES'", A::Refuse, ""},
        {"SET SQL_MODE=@OLD_TIME_ZONE", A::Refuse, ""},
        {"SET CHARACTER_SET_CLIENT=@SAVED_CS_RESULTS", A::Refuse, ""},
        {"SET SQL_MODE=4", A::Refuse, ""},
        {"SET UNIQUE_CHECKS=0, GLOBAL max_connections=1", A::Refuse, ""},
        {"DELETE zz, live.t FROM zz, live.t", A::Refuse, ""},
        {"DELETE FROM zz WHERE 1", A::Refuse, ""},
        {"DELETE FROM zz /*!, live.t USING zz, live.t */", A::Refuse, ""},
        {"DELETE FROM zz /* never closed", A::Refuse, ""},
        {"/*!40101 DELETE FROM zz */", A::Refuse, ""},
        {"ALTER TABLE zz RENAME TO live.zz", A::Refuse, ""},
        {"ALTER TABLE zz DISABLE KEYS, RENAME TO live.zz", A::Refuse, ""},
        {"BEGIN NOT ATOMIC INSERT INTO live.t VALUES (1); END", A::Refuse, ""},
        {"INSERT INTO zz VALUES ((SELECT COUNT(*) FROM live.t))", A::Refuse, ""},
        {"INSERT INTO zz VALUES (live_function(1))", A::Refuse, ""},
        {"INSERT INTO zz VALUES ('a') ON DUPLICATE KEY UPDATE a=(SELECT 1)", A::Refuse, ""},
        {"INSERT INTO zz SELECT * FROM live.t", A::Refuse, ""},
        {"INSERT INTO zz VALUES (_latin1'a')", A::Refuse, ""},
        {"CREATE TABLE zz (a int) SELECT * FROM live.t", A::Refuse, ""},
        {"CREATE TABLE zz (a int) (SELECT 1)", A::Refuse, ""},
        {"CREATE TABLE zz LIKE live.t", A::Refuse, ""},
        {"CREATE TABLE zz (a int) ENGINE=MyISAM DATA DIRECTORY='/var/lib/mysql-files'", A::Refuse, ""},
        {"CREATE TABLE zz (a int) PARTITION BY HASH (a) (PARTITION p0 INDEX DIRECTORY='/tmp')", A::Refuse, ""},
        {"CREATE TABLE zz (LIKE t)", A::Refuse, ""},
        {"CREATE TEMPORARY TABLE zz (a int)", A::Refuse, ""},
        {"CREATE DATABASE x DEFAULT CHARACTER SET utf8mb4 COMMENT 'x'", A::Refuse, ""},
        {"CREATE USER x IDENTIFIED BY 'y'", A::Refuse, ""},
        {"LOCK TABLES zz WRITE, live.t WRITE", A::Refuse, ""},
        {"TRUNCATE TABLE zz", A::Refuse, ""},
        {"UPDATE zz SET a=1", A::Refuse, ""},
        {"RENAME TABLE zz TO live.zz", A::Refuse, ""},
        {"GRANT ALL ON *.* TO x", A::Refuse, ""},
        {"CALL live.p()", A::Refuse, ""},
        {"USE `shop`; DROP DATABASE live", A::Refuse, ""},
    };
    // The statement goes into each failure message, so a mismatch shows which case broke.
    for (const Case& c : cases) {
        const ClassifiedStatement got = classifyVerifyStatement(c.statement);
        EXPECT_EQ(got.action, c.action) << c.statement;
        EXPECT_EQ(got.name, c.name) << c.statement;
    }
    // The database's character set is rebuilt, not passed on.
    EXPECT_EQ(classifyVerifyStatement("CREATE DATABASE `x` DEFAULT CHARACTER SET = 'utf8mb4' COLLATE utf8mb4_bin").tail,
              " DEFAULT CHARACTER SET UTF8MB4 COLLATE UTF8MB4_BIN");
}

// A file far larger than what is read ahead: every statement comes in the
// order of the file, classified, with a statement too large to send in its
// place; a caller that leaves early is not kept waiting by the reading.
TEST(VerifyStatements, TheFeedKeepsTheFilesOrderAndLetsGoEarly) {
    // Builds about 13 MB of one-row INSERTs and puts one oversized statement after the middle row.
    test::TempDir dir;
    const std::string path = (dir / "big.sql").string();
    const std::string padding(200, 'x');
    const int rows = 60000;  // about 13 MB
    std::string text;
    for (int i = 0; i < rows; ++i) {
        text += "INSERT INTO `t` VALUES (" + std::to_string(i) + ",'" + padding + "');\n";
        // After row 30000, a 5000-character statement is added. It is well over the 1000-byte
        // limit set below, so it must come out as an Oversized item.
        if (i == rows / 2) text += "INSERT INTO `t` VALUES (-1,'" + std::string(5000, 'y') + "');\n";
    }
    test::writeFile(path, text);

    SqlFileReader reader;
    ASSERT_TRUE(reader.open(path));
    // The limit is set before the feed is made, so the feed sees it from the first statement.
    reader.setMaxStatementSize(1000);
    std::vector<std::string> seen;
    {
        // The inner block destroys this feed before the checks below run.
        VerifyStatementFeed feed(reader);
        VerifyStatementFeed::Item item;
        while (feed.next(item)) {
            if (item.kind == VerifyStatementFeed::Item::Kind::Oversized) {
                // 26 characters are "INSERT INTO `t` VALUES (" plus "-1", enough to show which
                // statement was too large.
                seen.push_back("oversized " + item.text.substr(0, 26));
                continue;
            }
            ASSERT_EQ(item.kind, VerifyStatementFeed::Item::Kind::Statement);
            ASSERT_EQ(item.classified.action, VerifyAction::Run) << item.text;
            ASSERT_EQ(item.classified.rows, 1u);
            // Position 24 is just past "VALUES (", so this keeps the id up to the first comma:
            // "INSERT INTO `t` VALUES (42,'x…')" gives "42".
            seen.push_back(item.text.substr(24, item.text.find(',') - 24));
        }
    }
    // There are 60000 statements plus the one oversized item.
    ASSERT_EQ(seen.size(), static_cast<size_t>(rows + 1));
    // at follows the position in seen. After row 30000 it steps one further so the oversized item
    // is checked in its place, and row 30001 is then found one slot later.
    for (int i = 0, at = 0; i < rows; ++i, ++at) {
        ASSERT_EQ(seen[at], std::to_string(i)) << at;
        if (i == rows / 2) {
            EXPECT_EQ(seen[++at], "oversized INSERT INTO `t` VALUES (-1");
        }
    }

    // A second feed reads only the first statement and is destroyed at the end of the test with
    // most of the file unread. The test ending at all is what shows destruction does not wait for
    // the rest.
    SqlFileReader again;
    ASSERT_TRUE(again.open(path));
    VerifyStatementFeed early(again);
    VerifyStatementFeed::Item first;
    ASSERT_TRUE(early.next(first));
    EXPECT_EQ(first.text.substr(0, 27), "INSERT INTO `t` VALUES (0,'");
}

TEST(VerifyStatements, ScratchNamesFitAndKeepCharactersWhole) {
    // The name is the prefix, the first number, the second number and the database, joined by "_".
    EXPECT_EQ(scratchDatabaseName(42, 1, "shop"), "kv_verify_42_1_shop");
    // A 60-character database name pushes the result past 64 bytes, MariaDB's limit for a database
    // name, so it must be cut to exactly 64.
    const std::string long_name = scratchDatabaseName(4194304, 12, std::string(60, 'a'));
    EXPECT_EQ(long_name.size(), 64u);
    // "é" is two bytes; a cut through it would leave half a character.
    std::string accents;
    // Thirty two-byte characters make 60 bytes. A cut at an odd byte count would end on the lead
    // byte 0xC3, which the check below rules out.
    for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
    const std::string cut = scratchDatabaseName(4194304, 3, accents);
    EXPECT_LE(cut.size(), 64u);
    EXPECT_NE(static_cast<unsigned char>(cut.back()), 0xC3);
}

// Two backup records, each with a file and a digests file beside it. With retention set on the
// task, applyRetention must remove the older file together with its digests and keep the newer
// digests.
TEST(BackupDigestsFile, RetentionRemovesItWithTheFiles) {
    test::TempDir dir;
    BackupHarness harness;
    CTask& task = harness.task;
    task.backup_options.retention_kind = 2;
    task.backup_options.retention_limit = 1;
    for (const char* name : {"old.sql", "new.sql"}) {
        const std::string path = (dir / name).string();
        test::writeFile(path, "SELECT 1;\n");
        CBackupRecord record;
        record.files = {path};
        // The digests are saved where backupDigestsPath puts them for the record, which the checks
        // below expect to be the file's path plus ".digests".
        ASSERT_TRUE(
            saveBackupDigests(backupDigestsPath(record), BackupDigests{"nightly", backup_test::fixedStart(), {}, {}}));
        task.backups.push_back(record);
    }
    // This precondition makes the later absence of old.sql.digests mean retention removed it, not
    // that it was never written.
    ASSERT_TRUE(hasBackupDigests(task.backups[0]));
    applyRetention(task, harness.env);
    EXPECT_FALSE(fs::exists(dir / "old.sql.digests"));
    EXPECT_FALSE(fs::exists(dir / "old.sql"));
    EXPECT_TRUE(fs::exists(dir / "new.sql.digests"));
}

// Names of the scratch databases this test process left on a server. Other
// tests verify on the same servers at the same time: their scratch is theirs.
std::vector<std::string> scratchLeft(const CServerSettings& server) {
    // The prefix matches the scratchDatabaseName form shown earlier, with this process id as the
    // first number. Only those names count, so scratch from concurrent test processes is ignored.
    const std::string mine = "kv_verify_" + std::to_string(::getpid()) + "_";
    MySqlSession session;
    std::vector<std::string> names, left;
    if (!session.open(server) || !session.listDatabases(names)) {
        ADD_FAILURE() << "cannot list the databases of " << server.port;
        return left;
    }
    // rfind with position 0 only matches at the start, so this is a prefix test.
    for (const std::string& name : names)
        if (name.rfind(mine, 0) == 0) left.push_back(name);
    return left;
}
std::vector<std::string> scratchLeft(int which) {
    return scratchLeft(test::testServerSettings(which));
}

// Accounts of that name on a server.
std::string accountsNamed(const CServerSettings& server, const std::string& user) {
    // Returns the count as text. When the session or the query fails it returns an empty string,
    // which never equals "0", so expectNothingLeft also fails.
    MySqlSession session;
    std::string count;
    // The user name is escaped before it goes into the quoted literal, because it comes from a log
    // line.
    if (!session.open(server) ||
        !session.queryValue("SELECT COUNT(*) FROM mysql.user WHERE User='" + escapeStringLiteral(user) + "'", count)) {
        ADD_FAILURE() << "cannot list the accounts of " << server.port;
    }
    return count;
}

// Loads the hard-values fixture on server 1 under the two given names, rewriting them with sed.
// The names go into the sed script unquoted.
bool loadHard(const std::string& hard, const std::string& latin1) {
    return backup_test::shell("sed -e 's/kv_hard/" + hard + "/g' -e 's/kv_latin1/" + latin1 + "/g' '" +
                              backup_test::fixturePath("hard_values.sql") + "' | " + backup_test::clientCommand(1)) ==
           0;
}

// Collects what one verify produced: its report, every log line with its level, and a progress
// snapshot taken after it returned.
struct Verified {
    VerifyReport report;
    std::vector<std::pair<uint8_t, std::string>> lines;
    RunProgressSnapshot progress;  // as the verify left it
};

// The log lines of a verify, which runs on a task of its own here.
struct VerifyPlace {
    // Every log record of the verify's own task goes to line, so a caller sees the lines while the
    // verify is still running.
    explicit VerifyPlace(std::function<void(uint8_t level, const std::string& text)> line) {
        env.data_folder = dir.path();
        env.log_listener = [line = std::move(line)](const CTask&, const LogRecord& r) { line(r.level, r.text); };
        task.name = "nightly";
        task.log_name = "nightly.log";
    }
    // progress.begin() runs before each verify so the snapshot only counts this run. The request
    // comes from the backup harness's task and record, while logging and stopping use this place's
    // own task and stop source.
    VerifyReport verify(const BackupHarness& harness, const CBackupRecord& record, const CServerSettings& target) {
        progress.begin();
        RunContext context(task, env, stop.get_token(), connections, &progress);
        return verifyBackup(context, verifyRequestFor(harness.task, record, target));
    }

    test::TempDir dir;
    TaskEnvironment env;
    CTask task;
    ConnectionRegistry connections;
    std::stop_source stop;
    RunProgress progress;
};

// Verifies the newest backup; `stop_at` stops the verify at the first line that begins so.
Verified verify(const BackupHarness& harness, const CServerSettings& target, const std::string& stop_at = {}) {
    Verified v;
    std::stop_source* stop = nullptr;
    VerifyPlace place([&](uint8_t level, const std::string& text) {
        v.lines.emplace_back(level, text);
        // Stopping at the first line that starts with stop_at lets tests cancel a verify at a
        // chosen stage and expect VerifyStatus::Canceled.
        if (!stop_at.empty() && text.rfind(stop_at, 0) == 0) stop->request_stop();
    });
    stop = &place.stop;
    const auto records = harness.backups();
    // With no backup record there is nothing to verify, so the report stays default.
    if (records.empty()) {
        ADD_FAILURE() << "the backup recorded nothing";
        return v;
    }
    v.report = place.verify(harness, records.back(), target);
    // The snapshot is read after verify returns, so it holds the final totals.
    v.progress = place.progress.snapshot();
    return v;
}
Verified verify(const BackupHarness& harness, int into) {
    return verify(harness, test::testServerSettings(into));
}

// Each line begins with its level's number and a space, so a search such as "2 Verified …" checks
// both the level and the text.
std::string linesText(const Verified& v) {
    std::string text;
    for (const auto& [level, line] : v.lines) text += std::to_string(level) + " " + line + "\n";
    return text;
}

// The temporary account a verify restored under, as its log names it.
std::string accountOf(const Verified& v) {
    const std::string lead = "Restoring as the temporary account '";
    for (const auto& [level, line] : v.lines) {
        if (line.rfind(lead, 0) == 0) return line.substr(lead.size(), line.find('\'', lead.size()) - lead.size());
    }
    ADD_FAILURE() << "no temporary account in\n" << linesText(v);
    return "none";
}

// Nothing the verify made is left on the server: no scratch database, no account.
void expectNothingLeft(const Verified& v, const CServerSettings& server) {
    EXPECT_EQ(scratchLeft(server), std::vector<std::string>{});
    EXPECT_EQ(accountsNamed(server, accountOf(v)), "0");
}
void expectNothingLeft(const Verified& v, int which) {
    expectNothingLeft(v, test::testServerSettings(which));
}

// Both servers must answer. When the environment demands the servers, FAIL ends SetUp with a
// failure before the skip is reached; otherwise the test is skipped.
class BackupVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::serverReachable(1) || !test::serverReachable(2)) {
            if (test::serversRequired()) FAIL() << "the MariaDB test servers are not reachable (CI requires them)";
            GTEST_SKIP() << "the MariaDB test servers are not reachable";
        }
    }
};

// Three databases, Sakila among them, are backed up in three layouts. Each backup must verify
// equal on server 2 with a full progress bar and nothing left behind.
TEST_F(BackupVerifyTest, GoodBackupsVerifyEqualInEveryLayout) {
    ASSERT_TRUE(loadHard("kv_vf_hard", "kv_vf_latin1"));
    // The sed rename runs on both the schema and the data streams, so every Sakila name becomes
    // kv_vf_sakila before the client loads it.
    const std::string rename = " | sed -E 's/\\bsakila\\b/kv_vf_sakila/g' | " + backup_test::clientCommand(1);
    ASSERT_EQ(backup_test::shell(test::sakilaCatCommand("schema") + rename), 0);
    ASSERT_EQ(backup_test::shell(test::sakilaCatCommand("data") + rename), 0);
    const std::vector<CDatabaseItem> selection = {backup_test::wholeDatabase("kv_vf_hard"),
                                                  backup_test::wholeDatabase("kv_vf_latin1"),
                                                  backup_test::wholeDatabase("kv_vf_sakila")};
    struct Combo {
        const char* name;
        uint8_t gzip, multiple_rows, grouping;
        std::vector<std::pair<int, uint8_t>> flags;  // every statement these write must pass the verify's check
    };
    // The layouts differ in compression, multiple-row INSERTs, grouping and, in the third, a set
    // of statement options.
    for (const Combo& combo :
         {Combo{"plain, single rows, one file", 0, 0, 1, {}},
          Combo{"gzip, multiple rows, a file per table", 1, 1, 3, {}},
          Combo{"a file per database without CREATE DATABASE, column lists, REPLACE after a DELETE, "
                "autocommit off",
                0,
                1,
                2,
                {{kOptCreateDatabase, 0},
                 {kOptCompleteInsert, 1},
                 {kOptReplace, 1},
                 {kOptDeleteRecords, 1},
                 {kOptAutocommit, 1},
                 {kOptAddLockTables, 0},
                 {kOptDisableKeys, 0}}}}) {
        SCOPED_TRACE(combo.name);
        BackupHarness backup;
        backup.task.databases = selection;
        backup.task.backup_options.gzip = combo.gzip;
        backup.task.backup_options.flags[kOptMultipleRows] = combo.multiple_rows;
        backup.task.backup_options.flags[kOptGrouping] = combo.grouping;
        for (const auto& [flag, value] : combo.flags)
            backup.task.backup_options.flags[static_cast<size_t>(flag)] = value;
        // Only grouping 3 gets a name format that includes %TABLE%. The other layouts keep their
        // defaults.
        if (combo.grouping == 3) backup.task.backup_options.file_name_format = "%HOST%_%DATABASE%_%TABLE%";
        ASSERT_EQ(backup.run(), EngineResult::Finished);
        ASSERT_TRUE(backup.errors().empty()) << ::testing::PrintToString(backup.errors());
        // The digests are loaded from beside the last record's files. The check below expects over
        // 20 tables, more than a failed listing of the three databases would give.
        const auto digests = loadBackupDigests(backupDigestsPath(backup.backups().back()));
        ASSERT_TRUE(digests);
        EXPECT_GT(digests->tables.size(), 20u);  // every table of the three databases
        for (const TableDigestEntry& t : digests->tables) {
            EXPECT_NE(std::find(backup.files().begin(), backup.files().end(), t.file), backup.files().end()) << t.file;
        }

        const Verified v = verify(backup, 2);
        EXPECT_EQ(v.report.status, VerifyStatus::Equal) << linesText(v);
        EXPECT_EQ(v.report.tables.size(), digests->tables.size());
        // Each table counted once restored and once compared: the bar ends full.
        EXPECT_EQ(v.progress.tables_total, 2 * static_cast<int64_t>(digests->tables.size()));
        EXPECT_EQ(v.progress.tables_done, v.progress.tables_total);
        EXPECT_DOUBLE_EQ(progressFraction(v.progress), 1.0);
        for (const TableCheck& t : v.report.tables) EXPECT_EQ(t.verdictText(), "equal") << t.lineText();
        expectNothingLeft(v, 2);
    }
}

// A backup of one small table whose file can be edited by hand.
class TamperedBackupTest : public BackupVerifyTest {
protected:
    // Tests run side by side in processes of their own.
    static std::string small() { return "kv_vf_small_" + std::to_string(getpid()); }

    // Builds the source database with two tables and a view, then backs it up with default
    // options. The checks need exactly one file, which the tests then edit.
    void SetUp() override {
        BackupVerifyTest::SetUp();
        // A skip or a fatal failure in the base SetUp still returns here, so the servers are never
        // touched when they are unreachable.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(backup_test::runSql(
            1, {"DROP DATABASE IF EXISTS " + small(), "CREATE DATABASE " + small(), "USE " + small(),
                "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20))",
                "INSERT INTO items VALUES (1,'one'),(2,'two'),(3,'three')", "CREATE TABLE kept (id INT PRIMARY KEY)",
                "INSERT INTO kept VALUES (7)", "CREATE VIEW names AS SELECT name FROM items"}));
        backup.task.databases = {backup_test::wholeDatabase(small())};
        ASSERT_EQ(backup.run(), EngineResult::Finished);
        ASSERT_EQ(backup.files().size(), 1u);
        file = backup.files().front();
    }
    // Drops only the source database on server 1. Each test checks server 2 for leftovers itself.
    void TearDown() override { backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + small()}); }

    // Replaces only the first occurrence of from. The ASSERT marks a missing text as fatal but
    // only returns from this helper.
    void edit(const std::string& from, const std::string& to) {
        std::string text = test::readFile(file);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        test::writeFile(file, text);
    }

    BackupHarness backup;
    std::string file;
};

TEST_F(TamperedBackupTest, AChangedValueAndALostRowAreNamed) {
    // A verify of the untouched file must be equal first, so a later Different comes from the
    // edit.
    const Verified good = verify(backup, 2);
    ASSERT_EQ(good.report.status, VerifyStatus::Equal) << linesText(good);
    EXPECT_NE(linesText(good).find("Views, triggers, routines and events are not compared"), std::string::npos);

    // Changes one value of items only. The line levels in the expected text show items reported at
    // level 2 and kept still at level 0.
    edit("'two'", "'tow'");
    Verified v = verify(backup, 2);
    EXPECT_EQ(v.report.status, VerifyStatus::Different);
    std::string text = linesText(v);
    EXPECT_NE(text.find("2 " + small() + ".items: different: values"), std::string::npos) << text;
    EXPECT_NE(text.find("0 " + small() + ".kept: equal"), std::string::npos) << text;

    // Removing the whole INSERT of row 3 leaves items with two of its three rows. kept stays
    // equal, giving the summary of one equal and one different.
    edit("INSERT INTO `items` VALUES (3,'three');", "");
    v = verify(backup, 2);
    text = linesText(v);
    EXPECT_NE(text.find(small() + ".items: different: rows 2 of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Verified 2 tables: 1 equal, 1 different"), std::string::npos) << text;
    expectNothingLeft(v, 2);
}

TEST_F(TamperedBackupTest, ABrokenFileLeavesNoScratchBehind) {
    // Breaking kept's CREATE makes the server refuse it. The table is then reported missing, and
    // the verify ends Different rather than Failed.
    edit("CREATE TABLE IF NOT EXISTS `kept` (", "CREATE TABLE IF NOT EXISTS `kept` (BROKEN");
    const Verified v = verify(backup, 2);
    EXPECT_EQ(v.report.status, VerifyStatus::Different);
    const std::string text = linesText(v);
    EXPECT_NE(text.find("Failed to execute the SQL statement: CREATE TABLE IF NOT EXISTS `kept` (BROKEN"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(small() + ".kept: missing"), std::string::npos) << text;
    expectNothingLeft(v, 2);

    // A file that is gone altogether: nothing to compare with.
    fs::remove(file);
    EXPECT_EQ(verify(backup, 2).report.status, VerifyStatus::Different);
    // Removing the digests too makes the verify fail before anything is made, with the fixed error
    // text below.
    fs::remove(backupDigestsPath(backup.backups().back()));
    const Verified none = verify(backup, 2);
    EXPECT_EQ(none.report.status, VerifyStatus::Failed);
    EXPECT_EQ(none.report.error, "the backup has no digests; it cannot be verified");
    // Only scratch is checked here because the last verify logs no account line, and accountOf
    // would report a failure.
    EXPECT_TRUE(scratchLeft(2).empty());
}

TEST_F(TamperedBackupTest, OnTheSourceServerItselfTheSourceIsNeverTouched) {
    // Verifying onto the source server must restore into scratch databases only. The count of
    // items afterwards shows the source kept its three rows.
    const Verified v = verify(backup, 1);
    EXPECT_EQ(v.report.status, VerifyStatus::Equal) << linesText(v);
    std::string count;
    MySqlSession session;
    ASSERT_TRUE(backup_test::connect(session, 1));
    ASSERT_TRUE(session.queryValue("SELECT COUNT(*) FROM " + small() + ".items", count));
    EXPECT_EQ(count, "3");
    expectNothingLeft(v, 1);

    // A statement that names the source database directly is refused there,
    // and the verify fails.
    const std::string original = test::readFile(file);
    // The edited INSERT names the source database explicitly. The verify must fail, naming that
    // database, and kept must still hold one row.
    edit("INSERT INTO `kept` VALUES (7);", "INSERT INTO `" + small() + "`.`kept` VALUES (8);");
    const Verified refused = verify(backup, 1);
    EXPECT_EQ(refused.report.status, VerifyStatus::Failed);
    EXPECT_NE(refused.report.error.find("source database " + small()), std::string::npos) << refused.report.error;
    ASSERT_TRUE(session.queryValue("SELECT COUNT(*) FROM " + small() + ".kept", count));
    EXPECT_EQ(count, "1");
    expectNothingLeft(refused, 1);

    // One hidden behind a statement of another shape is never run either.
    test::writeFile(file, original);
    // SET STATEMENT … FOR DELETE is refused rather than failed: both tables still compare equal,
    // the summary counts one refused statement, and the status becomes Different.
    edit("ALTER TABLE `kept` ENABLE KEYS;",
         "ALTER TABLE `kept` ENABLE KEYS;\nSET STATEMENT max_statement_time=0 FOR DELETE FROM `" + small() +
             "`.`kept`;");
    const Verified hidden = verify(backup, 1);
    EXPECT_EQ(hidden.report.status, VerifyStatus::Different) << linesText(hidden);
    EXPECT_NE(linesText(hidden).find("2 Verified 2 tables: 2 equal, 0 different; 1 statement of the file refused"),
              std::string::npos)
        << linesText(hidden);
    ASSERT_TRUE(session.queryValue("SELECT COUNT(*) FROM " + small() + ".kept", count));
    EXPECT_EQ(count, "1");
    expectNothingLeft(hidden, 1);
}

// Statements that reach past the scratch databases, each placed among the
// backup's own: none may change the target's real databases, and a file
// that holds one never verifies "equal".
TEST_F(TamperedBackupTest, StatementsThatReachOtherDatabasesNeverRun) {
    // A separate database on server 2 is what the planted statements aim at. The state lambda
    // captures its row counts and table list, so any change shows as a different string.
    const std::string real = "kv_vf_real_" + std::to_string(getpid());
    const auto state = [&real] {
        MySqlSession session;
        std::string text, value;
        if (!backup_test::connect(session, 2)) return std::string("no connection");
        for (const char* table : {"actor", "film_text", "category"}) {
            session.queryValue("SELECT COUNT(*) FROM `" + real + "`.`" + table + "`", value);
            text += std::string(table) + "=" + value + " ";
        }
        session.queryValue(
            "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES "
            "WHERE TABLE_SCHEMA='" +
                real + "'",
            value);
        return text + value;
    };
    // fill rebuilds the database from scratch, so every case starts from the same rows whatever an
    // earlier case did.
    const auto fill = [&real] {
        return backup_test::runSql(
            2, {"DROP DATABASE IF EXISTS " + real, "CREATE DATABASE " + real, "USE " + real,
                "CREATE TABLE actor (id INT PRIMARY KEY, name VARCHAR(20))", "INSERT INTO actor VALUES (1,'a'),(2,'b')",
                "CREATE TABLE film_text (id INT PRIMARY KEY)", "INSERT INTO film_text VALUES (1),(2),(3)",
                "CREATE TABLE category (id INT PRIMARY KEY, name VARCHAR(20))", "INSERT INTO category VALUES (1,'c')"});
    };
    ASSERT_TRUE(fill());
    const std::string before = state();
    // zz gives the statements that need a local table one to name, so only the reach into the
    // other database can make them be refused.
    const std::string zz = "CREATE TABLE zz (id INT);\nINSERT INTO zz VALUES (1);\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a statement run under SET STATEMENT",
         "SET STATEMENT max_statement_time=0 FOR DELETE FROM " + real + ".actor;\n"},
        {"a multi-table DELETE", zz + "DELETE zz, " + real + ".film_text FROM zz, " + real + ".film_text;\n"},
        {"a table renamed out", zz + "ALTER TABLE zz RENAME TO " + real + ".zz_planted;\n"},
        {"a compound statement",
         "DELIMITER //\nBEGIN NOT ATOMIC INSERT INTO " + real + ".category VALUES (9,'planted'); END//\nDELIMITER ;\n"},
        {"a second table inside an executable comment",
         zz + "DELETE FROM zz /*!, " + real + ".actor USING zz, " + real + ".actor */;\n"},
        {"a value read from another database",
         zz + "INSERT INTO zz VALUES ((SELECT COUNT(*) FROM " + real + ".actor));\n"},
    };
    const std::string original = test::readFile(file);
    // Each case restores the original file and refills the database first, so planted statements
    // never pile up across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fill());
        test::writeFile(file, original);
        // Each planted text goes right after kept's ENABLE KEYS, among the backup's own
        // statements.
        edit("ALTER TABLE `kept` ENABLE KEYS;", "ALTER TABLE `kept` ENABLE KEYS;\n" + c.text);
        const Verified v = verify(backup, 2);
        EXPECT_EQ(v.report.status, VerifyStatus::Different) << linesText(v);
        // The state string matches the one taken before any case only if no planted statement
        // reached the database.
        EXPECT_EQ(state(), before);
        expectNothingLeft(v, 2);
    }
    backup_test::runSql(2, {"DROP DATABASE IF EXISTS " + real});
}

// Rows travel to the scratch tables many at a time: a row the server
// refuses and a row never sent, amid hundreds of others, are each named
// once, in the order of the file, and every other row is restored once.
TEST_F(BackupVerifyTest, ABadRowAmidManyIsNamedOnceAndTheRestAreRestored) {
    const std::string many = "kv_vf_many_" + std::to_string(getpid());
    // The table gets 300 rows from the seq_1_to_300 sequence table.
    ASSERT_TRUE(backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + many, "CREATE DATABASE " + many, "USE " + many,
                                        "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
                                        "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_300"}));
    BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase(many)};
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    // The source is dropped right after the backup, so the verify can only compare against the
    // recorded digests.
    backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + many});
    ASSERT_EQ(backup.files().size(), 1u);
    std::string text = test::readFile(backup.files().front());
    // Row 100 is given id 99, which the server refuses with a duplicate key. Row 200 gets a
    // function call, which the classifier refuses before it is sent.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"(100,'v100')", "(99,'v100')"},
                                   {"(200,'v200')", "(200,CONCAT('v',200))"}}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    test::writeFile(backup.files().front(), text);

    const Verified v = verify(backup, 2);
    EXPECT_EQ(v.report.status, VerifyStatus::Different);
    std::vector<std::string> said;
    for (const auto& [level, line] : v.lines) {
        // The filter keeps only the lines about the two bad rows: the failed INSERT, the server's
        // error and the refusal.
        if (line.find("INSERT") != std::string::npos || line.find("Duplicate") != std::string::npos)
            said.push_back(line);
    }
    // The three lines must appear once each, in file order: the failed statement, error 1062
    // (MariaDB's duplicate-key code), then the refusal.
    ASSERT_EQ(said.size(), 3u) << linesText(v);
    EXPECT_EQ(said[0], "Failed to execute the SQL statement: INSERT INTO `t` VALUES (99,'v100')");
    EXPECT_EQ(said[1].rfind("Error NO. 1062", 0), 0u) << said[1];
    EXPECT_EQ(said[2],
              "A statement of the backup is not one a backup writes; it is not run: "
              "INSERT INTO `t` VALUES (200,CONCAT('v',200))");
    ASSERT_EQ(v.report.tables.size(), 1u);
    // 300 rows minus the two bad ones gives 298 restored.
    EXPECT_EQ(v.report.tables[0].verdictText(), "different: rows 298 of 300") << linesText(v);
    EXPECT_EQ(v.report.summary, "Verified 1 table: 0 equal, 1 different; 1 statement of the file refused");
    // The rows restored and then read back; neither bad row counts.
    EXPECT_EQ(v.progress.rows_all, 2 * 298);
    expectNothingLeft(v, 2);
}

// A table large enough to be read back in key ranges over several
// connections comes back equal, and a value changed in a later range shows.
TEST_F(BackupVerifyTest, ALargeTableReadInRangesIsComparedWhole) {
    const std::string large = "kv_vf_large_" + std::to_string(getpid());
    // The table gets 120000 rows with even ids from 2 to 240000 and values "v1" to "v120000",
    // large enough to be read back in ranges.
    ASSERT_TRUE(backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + large, "CREATE DATABASE " + large, "USE " + large,
                                        "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
                                        "INSERT INTO t SELECT seq * 2, CONCAT('v', seq) FROM seq_1_to_120000"}));
    BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase(large)};
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + large});
    ASSERT_EQ(backup.files().size(), 1u);

    Verified v = verify(backup, 2);
    ASSERT_EQ(v.report.tables.size(), 1u);
    EXPECT_EQ(v.report.tables[0].lineText(), large + ".t: equal") << linesText(v);
    EXPECT_EQ(v.report.status, VerifyStatus::Equal);
    EXPECT_EQ(v.progress.rows_all, 2 * 120000);
    EXPECT_DOUBLE_EQ(progressFraction(v.progress), 1.0);

    std::string text = test::readFile(backup.files().front());
    // Row 115000 has id 230000, near the end of the key space, so the change lies in a later
    // range. 18 is the length of the quoted tuple.
    const size_t at = text.find("(230000,'v115000')");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "(230000,'v115001')");
    test::writeFile(backup.files().front(), text);
    v = verify(backup, 2);
    ASSERT_EQ(v.report.tables.size(), 1u);
    EXPECT_EQ(v.report.tables[0].lineText(), large + ".t: different: values") << linesText(v);
    EXPECT_EQ(v.report.status, VerifyStatus::Different);
    expectNothingLeft(v, 2);
}

// Which tables are read in ranges: the other connections are pointed at the
// first server, whose copy differs in a late row, so a digest unlike the one
// of the second server's rows shows that a later range came from another
// connection.
TEST_F(BackupVerifyTest, OnlyLargeInnoDbTablesWithAnIntegerKeyAreReadInRanges) {
    const std::string db = "kv_vf_ranges_" + std::to_string(getpid());
    // The same four tables are built on both servers, differing in engine, key type or key width.
    // Each gets 60000 rows with ids from -99 to 59900.
    const std::vector<std::string> make = {
        "DROP DATABASE IF EXISTS " + db,
        "CREATE DATABASE " + db,
        "USE " + db,
        "CREATE TABLE ranged (id BIGINT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
        "CREATE TABLE myisam (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM",
        "CREATE TABLE textkey (id VARCHAR(10) PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
        "CREATE TABLE twokeys (id INT, n INT, v VARCHAR(20), PRIMARY KEY (id, n)) ENGINE=InnoDB",
        "INSERT INTO ranged SELECT CAST(seq AS SIGNED) - 100, 'x' FROM seq_1_to_60000",
        "INSERT INTO myisam SELECT * FROM ranged",
        "INSERT INTO textkey SELECT LPAD(id + 100, 6, '0'), v FROM ranged",
        "INSERT INTO twokeys SELECT id, 1, v FROM ranged"};
    ASSERT_TRUE(backup_test::runSql(1, make));
    ASSERT_TRUE(backup_test::runSql(2, make));
    // The change on server 1 is made to the same late row in each table. For textkey that row's
    // key is id 59000 plus 100, padded to "059100".
    ASSERT_TRUE(backup_test::runSql(
        1, {"USE " + db, "UPDATE ranged SET v = 'y' WHERE id = 59000", "UPDATE myisam SET v = 'y' WHERE id = 59000",
            "UPDATE textkey SET v = 'y' WHERE id = '059100'", "UPDATE twokeys SET v = 'y' WHERE id = 59000"}));

    VerifyPlace place([](uint8_t, const std::string&) {});
    RunContext context(place.task, place.env, place.stop.get_token(), place.connections, &place.progress);
    MySqlSession session;
    ASSERT_TRUE(session.open(test::testServerSettings(2)));
    ASSERT_TRUE(session.selectDatabase(db));
    ASSERT_TRUE(session.setCharacterSet("utf8mb4"));
    // The read-back's own session is on server 2, but the settings for any further connections
    // point to server 1. A range read by them therefore digests server 1's rows.
    VerifyReadBack read_back(session, context, test::testServerSettings(1));
    // Reads one table with a row estimate into a fresh digest. The row callback must fire once for
    // each row digested, and the result is the hex and row count joined by "/".
    const auto digestOf = [&](const std::string& table, uint64_t rows) {
        TableDigest digest;
        uint64_t counted = 0;
        const auto outcome =
            read_back.read(table, "SELECT * FROM `" + table + "`", rows, "utf8mb4", digest, [&counted] { ++counted; });
        EXPECT_EQ(outcome, VerifyReadBack::Outcome::Read) << table;
        EXPECT_EQ(counted, digest.rows()) << table;
        return digest.hex() + "/" + std::to_string(digest.rows());
    };
    struct Case {
        const char* table;
        uint64_t rows;
        bool in_ranges;
    };
    // Only ranged with 60000 rows may be split. The same table with an estimate of 49999, the
    // MyISAM copy, the text key and the two-column key must all be read on one connection.
    for (const Case& c : {Case{"ranged", 60000, true}, Case{"ranged", 49999, false}, Case{"myisam", 60000, false},
                          Case{"textkey", 60000, false}, Case{"twokeys", 60000, false}}) {
        SCOPED_TRACE(std::string(c.table) + " of " + std::to_string(c.rows) + " rows");
        // Read on the first connection alone: the second server's rows.
        const std::string own = digestOf(c.table, 0);
        const std::string digest = digestOf(c.table, c.rows);
        // A 64-bit digest in hex is 16 characters plus "/", so character 17 onward is the row
        // count. All 60000 rows must arrive in every case.
        EXPECT_EQ(digest.substr(17), "60000");
        // The digest differs from the single-connection one exactly when a range came from server
        // 1, whose row 59000 differs.
        EXPECT_EQ(digest != own, c.in_ranges);
    }
    backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + db});
    backup_test::runSql(2, {"DROP DATABASE IF EXISTS " + db});
}

TEST_F(TamperedBackupTest, AStopDropsTheScratchDatabasesAndTheAccount) {
    // Once the account is made, while the file is restored, before the tables are read back.
    for (const char* at : {"Restoring as the temporary account", "Restoring...", "Views, triggers"}) {
        SCOPED_TRACE(at);
        const Verified v = verify(backup, test::testServerSettings(2), at);
        EXPECT_EQ(v.report.status, VerifyStatus::Canceled);
        EXPECT_EQ(linesText(v).find(": equal"), std::string::npos);
        expectNothingLeft(v, 2);
    }
}

// A stop meets a server that no longer answers: the hung call is cancelled,
// and once the server answers again nothing of the verify is left on it.
TEST_F(TamperedBackupTest, AStopCancelsAHungCallAndStillCleansUp) {
    // A server of the test's own can be paused, so a call to it can be made to hang.
    test::OwnServer target;
    KEELVAULT_REQUIRE(target.started(), "a server of the test's own: " + target.startOutput());
    // A file per table gives a second "Restoring..." line. By then the first file's scratch
    // database exists, so cleanup has something to drop.
    BackupHarness per_table;  // so that a scratch database exists when the second file begins
    per_table.task.databases = backup.task.databases;
    per_table.task.backup_options.flags[kOptGrouping] = 3;
    per_table.task.backup_options.file_name_format = "%HOST%_%DATABASE%_%TABLE%";
    ASSERT_EQ(per_table.run(), EngineResult::Finished);
    ASSERT_GE(per_table.files().size(), 2u);

    std::jthread stopper;
    // The stopper thread writes and reads these flags while the verify thread logs, so they are
    // atomics.
    std::atomic<bool> ended{false}, ended_while_paused{false};
    int files = 0;
    Verified v;
    VerifyPlace* place = nullptr;
    VerifyPlace verifying([&](uint8_t level, const std::string& text) {
        v.lines.emplace_back(level, text);
        if (text == "User canceled!") ended = true;
        // Only the second "Restoring..." line acts: it pauses the server and starts the stopper
        // from within the listener.
        if (text.rfind("Restoring...", 0) != 0 || ++files != 2) return;
        target.pause();
        stopper = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the verify waits on the server by then
            // Requesting the stop alone would leave the call waiting on the paused server.
            // cancelAll is what releases it.
            place->stop.request_stop();
            place->connections.cancelAll();
            // Only a cancelled call lets the verify end while the server is stopped.
            for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended_while_paused = ended.load();
            target.resume();
        });
    });
    place = &verifying;
    v.report = verifying.verify(per_table, per_table.backups().back(), target.settings());
    // The join waits for the resume before the report and the server are inspected.
    stopper.join();
    EXPECT_EQ(v.report.status, VerifyStatus::Canceled) << linesText(v);
    EXPECT_TRUE(ended_while_paused);
    expectNothingLeft(v, target.settings());
}

// A backup task in a task server of its own, whose verifies run as its runs:
// through runOnDemand, with a run hook that notes every result.
class VerifyAsRun {
public:
    // Writes a settings file whose run hook appends the result, the error count and the first
    // error to hook.out after every run. The task is then added to its own task server.
    explicit VerifyAsRun(const CTask& task) {
        env.data_folder = dir.path();
        test::writeFile(dir / kSettingsFileName,
                        "run_hook = echo \"$KEELVAULT_RESULT $KEELVAULT_ERRORS $KEELVAULT_FIRST_ERROR\" >> '" +
                            (dir / "hook.out").string() +
                            "'\nrun_hook_when = always\n"
                            "# a hung call that is not cancelled fails the verify rather than the test\n"
                            "read_timeout = 60\n");
        index = server.addTask(task);
    }

    // Starts a verify of the newest backup of the task on `target`.
    std::future<VerifyReport> start(const CServerSettings& target) {
        // The promise is shared because the completion callback is stored as a copyable function.
        auto report = std::make_shared<std::promise<VerifyReport>>();
        std::future<VerifyReport> future = report->get_future();
        const CTask& task = server.taskAt(index);
        if (!server.runOnDemand(index, env,
                                verifyRun(verifyRequestFor(task, task.backups.back(), target), verifyStartLine(target),
                                          [report](const VerifyReport& r) { report->set_value(r); }))) {
            ADD_FAILURE() << "the verify did not start";
            // When the run does not start, the promise gets an empty report so the caller's get()
            // does not wait forever.
            report->set_value({});
        }
        return future;
    }
    VerifyReport verify(const CServerSettings& target) { return start(target).get(); }

    std::vector<std::string> logTexts() const {
        std::vector<std::string> texts;
        for (const LogRecord& r : readAllLog(env.logsFolder(), server.taskAt(index).log_name)) texts.push_back(r.text);
        return texts;
    }
    std::string hookSaw() const { return test::readFile(dir / "hook.out"); }

    test::TempDir dir;
    TaskEnvironment env;
    TaskServer server;  // after env: its workers end first
    int index = 0;
};

TEST_F(TamperedBackupTest, AVerifyIsARunOfTheTaskWithItsLogProgressAndHook) {
    VerifyAsRun as_run(backup.task);
    std::mutex seen_mutex;
    std::map<std::string, RunProgressSnapshot> seen;  // progress as each line was logged
    Verified v;
    // For every logged line this records the task's progress at that moment, keyed by the text
    // before any ';'. emplace keeps the first entry of a repeated key.
    as_run.env.log_listener = [&](const CTask&, const LogRecord& record) {
        const RunProgressSnapshot progress = as_run.server.progressAt(as_run.index);
        std::lock_guard lock(seen_mutex);
        seen.emplace(record.text.substr(0, record.text.find(';')), progress);
        v.lines.emplace_back(record.level, record.text);
    };
    CServerSettings target = test::testServerSettings(2);
    // The connection name is what the first log line names as the target.
    target.connection_name = "scratch";
    EXPECT_EQ(as_run.verify(target).status, VerifyStatus::Equal);
    EXPECT_FALSE(as_run.server.progressAt(as_run.index).running);
    const std::vector<std::string> log = as_run.logTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Verify the backup on scratch");
    EXPECT_EQ(log.back(), "Verified 2 tables: 2 equal, 0 different");

    // Each of the two tables counts once restored, once compared.
    std::unique_lock lock(seen_mutex);
    // After the restore, both tables count as restored, 2 of 4. Items' 3 rows and kept's 1 row
    // make rows_all 4.
    const RunProgressSnapshot restored = seen["Views, triggers, routines and events are not compared"];
    EXPECT_TRUE(restored.running);
    EXPECT_EQ(restored.tables_total, 4);
    EXPECT_EQ(restored.tables_done, 2);
    EXPECT_EQ(restored.rows_all, 4);
    EXPECT_GT(restored.statements, 0);
    // Items is the first table compared, so tables_done is 3. Its 3 rows read back add to the 4
    // restored for a rows_all of 7.
    const RunProgressSnapshot items = seen[small() + ".items: equal"];
    EXPECT_EQ(items.tables_done, 3);
    EXPECT_EQ(items.database + "." + items.table, small() + ".items");
    EXPECT_EQ(items.rows_done, 3);
    EXPECT_EQ(items.rows_estimate, 3);
    EXPECT_EQ(items.rows_all, 7);
    lock.unlock();

    edit("'two'", "'tow'");
    EXPECT_EQ(as_run.verify(target).status, VerifyStatus::Different);
    // The hook ran after each of the two verifies: once with success and no first error, then
    // failed with the first error naming items.
    EXPECT_EQ(as_run.hookSaw(), "success 0 \nfailed 2 " + small() + ".items: different: values\n");
    expectNothingLeft(v, 2);
}

// The task's Stop ends a verify as it ends a run: the worker is asked to
// stop, a server call that hangs is cancelled after the grace, and the
// verify still drops what it made before the worker ends.
TEST_F(TamperedBackupTest, TheTasksStopEndsAVerifyLikeARun) {
    test::OwnServer target;
    KEELVAULT_REQUIRE(target.started(), "a server of the test's own: " + target.startOutput());
    VerifyAsRun as_run(backup.task);
    // A short grace makes the task server cancel the hung call soon after asking the worker to
    // stop.
    as_run.server.stop_grace = std::chrono::milliseconds(300);
    std::atomic<bool> paused{false};
    Verified v;
    as_run.env.log_listener = [&](const CTask&, const LogRecord& record) {
        v.lines.emplace_back(record.level, record.text);
        // The server is paused at the first restore, so the stop meets a call that hangs.
        if (record.text.rfind("Restoring...", 0) == 0 && !paused) {
            target.pause();
            paused = true;
        }
        // Resuming once the cancel is logged lets the verify reach the server again to drop its
        // scratch and account.
        if (record.text == "User canceled!") target.resume();
    };
    std::future<VerifyReport> report = as_run.start(target.settings());
    while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    as_run.server.stopTask(as_run.index);
    v.report = report.get();
    EXPECT_EQ(v.report.status, VerifyStatus::Canceled) << linesText(v);
    EXPECT_FALSE(as_run.server.hasWorker(as_run.index));
    // After the stop the worker is gone and the task is idle again. "User canceled!" is logged
    // exactly once, and the hook records canceled.
    EXPECT_EQ(as_run.server.taskAt(as_run.index).status.load(), kStatusIdle);
    const std::vector<std::string> log = as_run.logTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "User canceled!"), 1) << linesText(v);
    EXPECT_EQ(as_run.hookSaw(), "canceled 0 \n");
    expectNothingLeft(v, target.settings());
}

// What the saved server's user needs: to make the account, and to grant it
// the scratch databases. Without either the verify is refused, never run
// under that user itself.
TEST_F(TamperedBackupTest, TheSavedServersUserNeedsToMakeAndGrantTheAccount) {
    const std::string user = "kv_vf_weak_" + std::to_string(getpid());
    const std::string account = "'" + user + "'@'%'";
    struct Case {
        std::vector<std::string> grants;
        VerifyStatus status;
        const char* error;
    };
    // The first user lacks CREATE USER. The second has it but cannot pass on privileges. The third
    // has CREATE USER and the scratch privileges on kv\_verify\_% with GRANT OPTION, which is
    // enough to verify equal.
    const std::vector<Case> cases = {
        {{"GRANT SELECT, CREATE, DROP ON *.* TO " + account}, VerifyStatus::Failed, "needs the CREATE USER privilege"},
        {{"GRANT CREATE USER, SELECT, CREATE, DROP ON *.* TO " + account}, VerifyStatus::Failed, "with GRANT OPTION"},
        {{"GRANT CREATE USER ON *.* TO " + account,
          std::string("GRANT ") + kScratchPrivileges + " ON `kv\\_verify\\_%`.* TO " + account + " WITH GRANT OPTION"},
         VerifyStatus::Equal,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grants.back());
        std::vector<std::string> statements = {"DROP USER IF EXISTS " + account,
                                               "CREATE USER " + account + " IDENTIFIED BY 'Weak-pass-1'"};
        statements.insert(statements.end(), c.grants.begin(), c.grants.end());
        ASSERT_TRUE(backup_test::runSql(2, statements));
        CServerSettings weak = test::testServerSettings(2);
        weak.user = user;
        weak.password = "Weak-pass-1";
        const Verified v = verify(backup, weak);
        EXPECT_EQ(v.report.status, c.status) << linesText(v);
        // For the case that succeeds the expected error is empty, and find("") matches at 0, so
        // this check passes for any text.
        EXPECT_NE(v.report.error.find(c.error), std::string::npos) << v.report.error;
        if (c.status == VerifyStatus::Failed) {
            EXPECT_NE(linesText(v).find("2 Verify failed: the server's user cannot"), std::string::npos)
                << linesText(v);
            // A refused verify must stop before restoring anything, so no "Restoring..." line
            // appears.
            EXPECT_EQ(linesText(v).find("Restoring..."), std::string::npos);
        }
        EXPECT_TRUE(scratchLeft(2).empty());
        // Made before its grant was refused: dropped all the same.
        if (linesText(v).find("Restoring as the temporary account") != std::string::npos) {
            EXPECT_EQ(accountsNamed(test::testServerSettings(2), accountOf(v)), "0");
        }
    }
    backup_test::runSql(2, {"DROP USER IF EXISTS " + account});
}

// Its statements go to another server, and its rows with them: such a table
// is not created, and a statement that would write to it is refused.
TEST_F(TamperedBackupTest, ATableOnAnotherServerIsNeverCreated) {
    test::OwnServer target;
    KEELVAULT_REQUIRE(target.started(), "a server of the test's own: " + target.startOutput());
    MySqlSession admin;
    ASSERT_TRUE(admin.open(target.settings()));
    // The target server gets the FederatedX engine and a live.t holding one row. The planted table
    // can then point at it.
    for (const std::string& statement :
         {std::string("INSTALL SONAME 'ha_federatedx'"), std::string("CREATE DATABASE live"),
          std::string("CREATE TABLE live.t (id INT PRIMARY KEY)"), std::string("INSERT INTO live.t VALUES (1)")}) {
        ASSERT_TRUE(admin.execute(statement)) << statement << ": " << admin.error().text;
    }
    // The planted table is FEDERATED, pointing at live.t on the target itself, and is followed by
    // an INSERT and a DELETE on it.
    edit("ALTER TABLE `kept` ENABLE KEYS;",
         "ALTER TABLE `kept` ENABLE KEYS;\nCREATE TABLE zz (id INT PRIMARY KEY) ENGINE=FEDERATED "
         "CONNECTION='mysql://root@127.0.0.1:" +
             std::to_string(target.port()) + "/live/t';\nINSERT INTO zz VALUES (2);\nDELETE FROM zz;\n");
    const Verified v = verify(backup, target.settings());
    EXPECT_EQ(v.report.status, VerifyStatus::Different) << linesText(v);
    const std::string text = linesText(v);
    // Level 0 notes that the table is not restored. Level 2 shows the DELETE on that table
    // refused.
    EXPECT_NE(
        text.find("0 The table zz keeps its rows elsewhere (another server or other tables); it is not restored."),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("2 A statement works on the table zz, which is not restored; it is not run: DELETE FROM zz"),
              std::string::npos)
        << text;
    std::string rows;
    ASSERT_TRUE(admin.queryValue("SELECT GROUP_CONCAT(id) FROM live.t", rows));
    // live.t must still hold only its own row 1, so neither the planted INSERT nor the DELETE
    // reached it.
    EXPECT_EQ(rows, "1");
    expectNothingLeft(v, target.settings());
}

// The account reaches the scratch databases of its process and nothing else,
// not even names that the pattern would match if its '_' were not escaped.
TEST(ScratchAccount, ReachesTheScratchNamesOfItsProcessOnly) {
    KEELVAULT_REQUIRE_SERVER(2);
    // Adding 9000000 keeps these names apart from the scratch of real processes. The same number
    // feeds the grant pattern below.
    const std::string pid = std::to_string(9000000 + getpid());  // above any real process number
    const std::string mine = "kv_verify_" + pid + "_1_a";
    // The decoys are: a name where the first "_" is another character, a name where the pid runs
    // straight into the next digit, and an unrelated name. Each would match a pattern whose "_"
    // were a wildcard or whose pid had no closing "_".
    const std::vector<std::string> others = {"kvXverify_" + pid + "_1_a", "kv_verify_" + pid + "1_a", "kv_vf_plain"};
    MySqlSession admin;
    ASSERT_TRUE(backup_test::connect(admin, 2));
    for (const std::string& name : others) {
        ASSERT_TRUE(admin.execute("CREATE DATABASE IF NOT EXISTS `" + name + "`")) << admin.error().text;
    }
    ScratchAccount account;
    const Status made = account.create(admin);
    ASSERT_TRUE(made) << made.error();
    // The pattern is built from the same number as the names. The account can only reach databases
    // made for that process id.
    const Status granted = account.grant(admin, scratchGrantPattern(std::stol(pid)));
    ASSERT_TRUE(granted) << granted.error();

    MySqlSession scratch;
    // The session logs in as the temporary account, using the settings the account derives from
    // server 2's.
    ASSERT_TRUE(scratch.open(account.connectionSettings(test::testServerSettings(2)))) << scratch.error().text;
    EXPECT_TRUE(scratch.execute("CREATE DATABASE `" + mine + "`")) << scratch.error().text;
    EXPECT_TRUE(scratch.execute("CREATE TABLE `" + mine + "`.t (a INT)")) << scratch.error().text;
    EXPECT_TRUE(scratch.execute("INSERT INTO `" + mine + "`.t VALUES (1)")) << scratch.error().text;
    for (const std::string& name : others) {
        // Every decoy must refuse both a table and a new database, while the scratch database
        // above took all three statements.
        EXPECT_FALSE(scratch.execute("CREATE TABLE `" + name + "`.t (a INT)")) << name;
        EXPECT_FALSE(scratch.execute("CREATE DATABASE `" + name + "_2`")) << name;
    }
    // The account must not be able to make accounts itself.
    EXPECT_FALSE(scratch.execute("CREATE USER kv_vf_other")) << "no rights beyond the scratch databases";
    scratch.close();

    const std::string user = account.user();
    // After drop, the account reports it no longer exists and server 2 has no user of that name.
    const Status dropped = account.drop(admin);
    EXPECT_TRUE(dropped) << dropped.error();
    EXPECT_FALSE(account.exists());
    EXPECT_EQ(accountsNamed(test::testServerSettings(2), user), "0");
    // Cleanup of the decoys and of the "_2" databases the account was refused. Results are
    // ignored.
    for (const std::string& name : others) {
        admin.execute("DROP DATABASE IF EXISTS `" + name + "`");
        admin.execute("DROP DATABASE IF EXISTS `" + name + "_2`");
    }
    admin.execute("DROP DATABASE IF EXISTS `" + mine + "`");
}

}  // namespace
}  // namespace keelvault
