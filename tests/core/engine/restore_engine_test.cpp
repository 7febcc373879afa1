/*
 * These tests run runRestoreFromFiles against live test servers through EngineHarness. Each test
 * writes SQL or gzip files to a temporary folder and sets the task's destination, restore flags
 * (SQL errors, file errors), buffer options and file entries. It then checks the run result, the
 * exact error lines logged, the rows left on server 2 and the folder listing. A log listener
 * watches the folder or requests a stop in the middle of a run. An injected SqlFileReaderFactory
 * lets one file fail every read. A settings file in the harness folder sets the number of restore
 * connections.
 */
#include "core/engine/restore_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/gzip_file.h"
#include "core/engine/sql_quote.h"
#include "core/model/task_list_file.h"
#include "script_engine_harness.h"
#include "support/own_server.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::EngineHarness;
using test::restoreEntry;

// Returns file names only, not recursively. The tests compare these sets to prove that a restore
// created nothing in the folder.
std::set<std::string> folderEntries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Searches every logged line of every level, not only the error lines.
bool anyLineContains(const EngineHarness& h, const std::string& part) {
    for (const std::string& line : h.texts()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// Adapts the restore entry point to the function form that EngineHarness::run accepts, using the
// default file reader.
EngineResult restore(RunContext& context) {
    return runRestoreFromFiles(context);
}

// Fails every read.
class UnreadableFile : public SqlFileReader {
protected:
    // Every read at any offset returns -1. The first statement fetch fails, and the engine logs
    // its "Failed to get some SQL statement" error.
    ssize_t readAt(uint64_t, char*, size_t) override { return -1; }
};

TEST(RestoreEngine, ErrorPolicyAcrossTwoFiles) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_policy");
    test::execOrFail(*admin, "CREATE DATABASE kv_rs_policy");
    test::execOrFail(*admin, "CREATE TABLE kv_rs_policy.t (id INT PRIMARY KEY)");

    test::TempDir files;
    const fs::path one = files / "one.sql";
    const fs::path two = files / "two.sql.gz";
    const fs::path broken = files / "broken.sql.gz";
    // The second 1 fails on the duplicate key.
    test::writeFile(one,
                    "-- first file\n"
                    "INSERT INTO kv_rs_policy.t VALUES (1);\n"
                    "INSERT INTO kv_rs_policy.t VALUES (1);\n"
                    "INSERT INTO kv_rs_policy.t VALUES (4);\n"
                    "INSERT INTO kv_rs_policy.t VALUES (2);\n");
    test::writeGzipFile(two, "INSERT INTO kv_rs_policy.t VALUES (3);\n");
    // The broken file is valid gzip of 100000 'x' bytes cut to half its packed length, so
    // unpacking fails part way through.
    test::writeGzipFile(broken, std::string(100000, 'x'));
    const std::string broken_bytes = test::readFile(broken);
    test::writeFile(broken, broken_bytes.substr(0, broken_bytes.size() / 2));

    enum Scenario { SqlError, MissingFile, Unreadable, BadGzip };
    struct Case {
        Scenario scenario;
        uint8_t sql_flag, file_flag;
        CBufferOptions buffer;
        std::string rows;
        EngineResult result;
        std::string error;  // the one error line expected
    };
    // Each case expects exactly one error line. These four texts are the only ones the cases use.
    const std::string sql_error = "Failed to execute the SQL statement: INSERT INTO kv_rs_policy.t VALUES (1)";
    const std::string open_error = "The file does not exist: " + (files / "missing.sql").string();
    const std::string read_error = "Failed to get some SQL statement from the file!";
    const std::string gzip_error = "Failed to uncompress the GZIP file! Error No: 105, File: " + broken.string();
    // Reading the first two cases: SQL flag 1 lets the duplicate fail and the run go on to
    // Finished with 1,2,3,4. With SQL flag 0 the run ends Failed, and the FILE flag does not
    // matter for an SQL error. The later buffer cases differ only in how much of the file after
    // the duplicate is applied.
    const std::vector<Case> cases = {
        {SqlError, 1, 0, {0, 100}, "1,2,3,4", EngineResult::Finished, sql_error},
        {SqlError, 1, 1, {2, 100}, "1,2,3,4", EngineResult::Finished, sql_error},
        // The rest of the first file is still read and sent; the second file is not opened.
        {SqlError, 0, 1, {0, 100}, "1,2,4", EngineResult::Failed, sql_error},
        {SqlError, 0, 0, {0, 100}, "1,2,4", EngineResult::Failed, sql_error},
        // Only the rest of the failing batch is skipped.
        {SqlError, 0, 1, {1, 3}, "1,2", EngineResult::Failed, sql_error},
        {SqlError, 0, 0, {2, 100}, "1", EngineResult::Failed, sql_error},
        {MissingFile, 0, 1, {0, 100}, "3", EngineResult::Finished, open_error},
        {MissingFile, 1, 0, {0, 100}, "", EngineResult::Failed, open_error},
        {Unreadable, 0, 1, {0, 100}, "3", EngineResult::Finished, read_error},
        {Unreadable, 1, 0, {0, 100}, "", EngineResult::Failed, read_error},
        // A file that cannot be unpacked is passed over whatever the FILE flag says.
        {BadGzip, 0, 0, {0, 100}, "3", EngineResult::Finished, gzip_error},
        {BadGzip, 1, 1, {1, 2}, "3", EngineResult::Finished, gzip_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scenario " + std::to_string(c.scenario) + " sql " + std::to_string(c.sql_flag) + " file " +
                     std::to_string(c.file_flag) + " mode " + std::to_string(c.buffer.mode));
        // Emptied for each case, so the rows string reflects this run alone.
        test::execOrFail(*admin, "DELETE FROM kv_rs_policy.t");
        EngineHarness h;
        h.task.task_type = kTypeRestoreFromFiles;
        h.task.destination = test::testServerSettings(2);
        h.task.restore_options = {c.sql_flag, c.file_flag};
        h.task.buffer_options = c.buffer;
        // The file tried first depends on the scenario: a name that was never written, the cut
        // gzip, or one.sql (which is also what the Unreadable case reads through the failing
        // reader).
        const fs::path first = c.scenario == MissingFile ? files / "missing.sql" : c.scenario == BadGzip ? broken : one;
        // The kind-2 entry for ignored.sql comes first. Later checks expect it to be counted in "3
        // files" but never named in any log line. two.sql.gz is last, so reaching it shows the run
        // went on past the first file.
        h.task.restore_files = {restoreEntry(2, files / "ignored.sql"),
                                restoreEntry(c.scenario == BadGzip ? 1 : 0, first), restoreEntry(1, two)};
        // Only the first reader created in the Unreadable scenario fails. Its expected rows of "3"
        // show that this reader serves `first`, while two.sql.gz reads normally.
        int readers = 0;
        SqlFileReaderFactory factory = [&]() -> std::unique_ptr<SqlFileReader> {
            if (c.scenario == Unreadable && readers++ == 0) return std::make_unique<UnreadableFile>();
            return std::make_unique<SqlFileReader>();
        };
        EXPECT_EQ(h.run([&](RunContext& context) { return runRestoreFromFiles(context, factory); }), c.result);

        // IFNULL turns the NULL from an empty table into '', which matches the cases whose rows
        // field is empty.
        EXPECT_EQ(test::queryRows(*admin, "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM kv_rs_policy.t"),
                  std::vector<std::string>{c.rows});
        EXPECT_EQ(h.texts(kLogError), std::vector<std::string>{c.error});
        EXPECT_TRUE(h.logged("Restoring MySQL databases by SQL/GZIP files: 3 files"));
        EXPECT_TRUE(h.logged("Restoring...  " + first.string()));
        // The second file is reached exactly when the run was not stopped.
        EXPECT_EQ(h.logged("Restoring...  " + two.string()), c.result == EngineResult::Finished);
        EXPECT_FALSE(anyLineContains(h, "ignored.sql"));
        // The folder keeps its three files in every case: no missing.sql is created, and nothing
        // is unpacked next to the gzip files.
        EXPECT_EQ(folderEntries(files.path()), (std::set<std::string>{"one.sql", "two.sql.gz", "broken.sql.gz"}));
    }
    test::execOrFail(*admin, "DROP DATABASE kv_rs_policy");
}

// GZIP files are read where they lie: nothing is unpacked beside them at any
// time. Damage is reported when it is reached, after the statements before
// it have run, and the run goes on with the next file.
TEST(RestoreEngine, GzipFilesAreReadWhereTheyLie) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_gz");
    test::execOrFail(*admin, "CREATE DATABASE kv_rs_gz");
    test::execOrFail(*admin, "CREATE TABLE kv_rs_gz.t (id INT PRIMARY KEY)");

    test::TempDir files;
    // CRLF line ends must still split statements. Only row 5 should reach the server.
    test::writeGzipFile(files / "backup.sql.gz",
                        "INSERT INTO kv_rs_gz.t VALUES (5);\r\n"
                        ";\r\n");  // a lone ';' is not sent
    // The user's own file of the name an unpacked copy would have had.
    const std::string own = "INSERT INTO kv_rs_gz.t VALUES (99);\n";
    // backup.sql is what an unpacked copy of backup.sql.gz would be called. The test checks it is
    // neither read nor overwritten: its row 99 must not appear and its text must stay the same.
    test::writeFile(files / "backup.sql", own);
    // Rows 1000..2999, cut in the middle of the packed bytes.
    std::string rows;
    for (int id = 1000; id < 3000; ++id) rows += "INSERT INTO kv_rs_gz.t VALUES (" + std::to_string(id) + ");\n";
    test::writeGzipFile(files / "cut.sql.gz", rows);
    const std::string packed = test::readFile(files / "cut.sql.gz");
    test::writeFile(files / "cut.sql.gz", packed.substr(0, packed.size() / 2));
    // Whole data with a damaged check sum at the end.
    test::writeGzipFile(files / "crc.sql.gz", "INSERT INTO kv_rs_gz.t VALUES (7);\n");
    std::string crc = test::readFile(files / "crc.sql.gz");
    // In gzip the last eight bytes are the CRC32 followed by the length, so size - 8 is the first
    // checksum byte. XOR with 0x55 changes it and leaves the packed data whole.
    crc[crc.size() - 8] = static_cast<char>(crc[crc.size() - 8] ^ 0x55);
    test::writeFile(files / "crc.sql.gz", crc);
    // The listing is taken once, before any run. Every check below compares against these four
    // names.
    const std::set<std::string> listing = folderEntries(files.path());

    for (const uint8_t file_flag : {0, 1}) {
        SCOPED_TRACE("file flag " + std::to_string(file_flag));
        test::execOrFail(*admin, "DELETE FROM kv_rs_gz.t");
        EngineHarness h;
        h.task.destination = test::testServerSettings(2);
        // Damage passes on to the next file whatever the FILE flag says.
        h.task.restore_options = {0, file_flag};
        // Batches of 300 statements mean that cut.sql.gz sends several full batches before the
        // damage is reached.
        h.task.buffer_options = {1, 300};
        // The order mixes damage, a missing file and a good file. The last entry proves the run
        // reaches the end after every earlier failure.
        h.task.restore_files = {restoreEntry(1, files / "cut.sql.gz"), restoreEntry(1, files / "missing.sql.gz"),
                                restoreEntry(1, files / "crc.sql.gz"), restoreEntry(1, files / "backup.sql.gz")};
        bool only_originals = true;
        // Called for each log record during the run. A single listing that differs at any moment,
        // such as a temporary unpacked copy, makes only_originals false.
        h.env.log_listener = [&](const CTask&, const LogRecord&) {
            only_originals = only_originals && folderEntries(files.path()) == listing;
        };
        EXPECT_EQ(h.run(restore), EngineResult::Finished);
        EXPECT_TRUE(only_originals);
        EXPECT_EQ(folderEntries(files.path()), listing);
        EXPECT_EQ(test::readFile(files / "backup.sql"), own);

        const std::string failed = "Failed to uncompress the GZIP file! Error No: ";
        EXPECT_EQ(h.texts(kLogError), (std::vector<std::string>{
                                          failed + "105, File: " + (files / "cut.sql.gz").string(),
                                          "The file does not exist: " + (files / "missing.sql.gz").string(),
                                          failed + "105, File: " + (files / "crc.sql.gz").string(),
                                      }));
        // The rows before the cut ran, without a gap; the one cut through did not.
        const std::vector<std::string> got = test::queryRows(
            *admin, "SELECT CONCAT(COUNT(*), '/', MIN(id), '/', MAX(id)) FROM kv_rs_gz.t WHERE id >= 1000");
        ASSERT_EQ(got.size(), 1u);
        const int count = std::stoi(got[0]);
        // The cut leaves some rows readable. More than 300 shows at least one full batch ran;
        // fewer than 2000 shows the cut row and those after it did not.
        EXPECT_GT(count, 300);
        EXPECT_LT(count, 2000);
        // Contiguous ids from 1000 mean no gap. For example, a count of 800 must read
        // "800/1000/1799".
        EXPECT_EQ(got[0], std::to_string(count) + "/1000/" + std::to_string(999 + count));
        // Row 5 comes from backup.sql.gz. Row 7 shows that crc.sql.gz's statement ran before its
        // checksum error was reported. Row 99 from the user's backup.sql must be absent.
        EXPECT_EQ(test::queryRows(*admin, "SELECT id FROM kv_rs_gz.t WHERE id < 1000 ORDER BY id"),
                  (std::vector<std::string>{"5", "7"}));
    }
    test::execOrFail(*admin, "DROP DATABASE kv_rs_gz");
}

// A small file that unpacks to far more than the disk holds: read as it is
// unpacked, it is restored on a disk with no room for even a part of it.
TEST(RestoreEngine, GzipBombIsRestoredWithoutGrowingTheDisk) {
    KEELVAULT_REQUIRE_SERVER(2);
    // A 4 MiB disk holds the compressed bomb but not even one of its unpacked 100 MiB runs.
    test::SmallDisk disk(4 << 20);
    KEELVAULT_REQUIRE(disk.mounted(), "a small disk");
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_bomb");

    // 100 MB of zeros in a comment and 100 MB of blank lines between statements.
    const fs::path bomb = disk / "bomb.sql.gz";
    {
        GzipDeflater deflater;
        ASSERT_TRUE(deflater.begin(9));
        std::string out;
        ASSERT_TRUE(deflater.add("CREATE DATABASE kv_rs_bomb;\nCREATE TABLE kv_rs_bomb.t (id INT);\n/*", out));
        const std::string zeros(1 << 20, '0');
        const std::string blank_lines(1 << 20, '\n');
        for (int mb = 0; mb < 100; ++mb) ASSERT_TRUE(deflater.add(zeros, out));
        ASSERT_TRUE(deflater.add("*/ INSERT INTO kv_rs_bomb.t VALUES (1);\n", out));
        for (int mb = 0; mb < 100; ++mb) ASSERT_TRUE(deflater.add(blank_lines, out));
        ASSERT_TRUE(deflater.add("INSERT INTO kv_rs_bomb.t VALUES (2);\n", out));
        ASSERT_TRUE(deflater.finish(out));
        // Level 9 packs the 200 MiB of repeated bytes to under 1 MiB, so the file fits on the
        // small disk.
        ASSERT_LT(out.size(), 1u << 20);
        test::writeFile(bomb, out);
    }

    EngineHarness h;
    h.task.destination = test::testServerSettings(2);
    h.task.restore_files = {restoreEntry(1, bomb)};
    EXPECT_EQ(h.run(restore), EngineResult::Finished);
    EXPECT_EQ(h.texts(kLogError), std::vector<std::string>{});
    EXPECT_EQ(test::queryRows(*admin, "SELECT GROUP_CONCAT(id ORDER BY id) FROM kv_rs_bomb.t"),
              std::vector<std::string>{"1,2"});
    // Only the bomb is on the disk afterwards: nothing was unpacked beside it or left behind.
    EXPECT_EQ(folderEntries(disk.path()), std::set<std::string>{"bomb.sql.gz"});
    test::execOrFail(*admin, "DROP DATABASE kv_rs_bomb");
}

TEST(RestoreEngine, CancelInAGzipFileLeavesNothingBehind) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_cancel");
    test::execOrFail(*admin, "CREATE DATABASE kv_rs_cancel");
    test::execOrFail(*admin, "CREATE TABLE kv_rs_cancel.t (id INT PRIMARY KEY)");

    test::TempDir files;
    test::writeGzipFile(files / "dump.sql.gz",
                        "INSERT INTO kv_rs_cancel.t VALUES (1);\n"
                        "INSERT INTO kv_rs_cancel.t VALUES (1);\n"
                        "INSERT INTO kv_rs_cancel.t VALUES (2);\n");
    // Stop when the entry starts or at the failing statement.
    for (const std::string trigger : {"Restoring...  ", "Failed to execute"}) {
        SCOPED_TRACE(trigger);
        test::execOrFail(*admin, "DELETE FROM kv_rs_cancel.t");
        EngineHarness h;
        h.task.destination = test::testServerSettings(2);
        // never.sql follows the gzip entry and is never written. A stop before it is reached must
        // keep it out of the log.
        h.task.restore_files = {restoreEntry(1, files / "dump.sql.gz"), restoreEntry(0, files / "never.sql")};
        h.env.log_listener = [&](const CTask&, const LogRecord& record) {
            if (record.text.starts_with(trigger)) h.stop.request_stop();
        };
        EXPECT_EQ(h.run(restore), EngineResult::Canceled);
        EXPECT_EQ(folderEntries(files.path()), std::set<std::string>{"dump.sql.gz"});
        EXPECT_FALSE(anyLineContains(h, "never.sql"));
        // With a stop at the entry's start no row is applied. With a stop at the duplicate, only
        // the first 1 is kept and row 2 never runs.
        const std::string rows = trigger == "Restoring...  " ? "" : "1";
        EXPECT_EQ(test::queryRows(*admin, "SELECT IFNULL(GROUP_CONCAT(id), '') FROM kv_rs_cancel.t"),
                  std::vector<std::string>{rows});
    }
    test::execOrFail(*admin, "DROP DATABASE kv_rs_cancel");
}

// Thousands of rows, a duplicate among them and a stop when its failure is
// logged: on one connection everything before the failing row is kept
// exactly once, nothing after it is applied, whichever batch the rows were
// sent in.
TEST(RestoreEngine, StopAtAFailureInALongFileKeepsExactlyTheRowsBefore) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_long");
    test::execOrFail(*admin, "CREATE DATABASE kv_rs_long");
    test::TempDir files;
    // The file locks the table itself and unlocks it only after the last row. The stop arrives
    // while the lock is still held.
    std::string text = "USE kv_rs_long;\nLOCK TABLES t WRITE;\n";
    for (int id = 1; id <= 5000; ++id) {
        // Row 2500 repeats row 1.
        text += "INSERT INTO t VALUES (" + std::to_string(id == 2500 ? 1 : id) + ",'row');\n";
    }
    text += "UNLOCK TABLES;\n";
    test::writeFile(files / "long.sql", text);

    // The result must be the same for a transactional engine and a non-transactional one, so the
    // kept rows cannot depend on a rollback.
    for (const char* engine : {"InnoDB", "MyISAM"}) {
        for (const CBufferOptions buffer : {CBufferOptions{0, 0}, CBufferOptions{1, 700}}) {
            SCOPED_TRACE(std::string(engine) + " mode " + std::to_string(buffer.mode));
            test::execOrFail(*admin, "DROP TABLE IF EXISTS kv_rs_long.t");
            test::execOrFail(
                *admin, std::string("CREATE TABLE kv_rs_long.t (id INT PRIMARY KEY, v VARCHAR(8)) ENGINE=") + engine);
            EngineHarness h;
            h.task.destination = test::testServerSettings(2);
            // SQL flag 1 would let the run go on past the failure. The listener's stop is what
            // ends it, with result Canceled.
            h.task.restore_options = {1, 0};
            h.task.buffer_options = buffer;
            h.task.restore_files = {restoreEntry(0, files / "long.sql")};
            test::writeFile(h.dir / kSettingsFileName, "restore_connections = 1\n");
            h.env.log_listener = [&](const CTask&, const LogRecord& record) {
                if (record.text.starts_with("Failed to execute")) h.stop.request_stop();
            };
            EXPECT_EQ(h.run(restore), EngineResult::Canceled);
            EXPECT_EQ(h.texts(kLogError),
                      std::vector<std::string>{"Failed to execute the SQL statement: INSERT INTO t VALUES (1,'row')"});
            // Rows 1 to 2499 are kept once each, giving a count and maximum of 2499. Nothing from
            // 2501 onwards is applied, even in batches that were already read.
            EXPECT_EQ(test::queryRows(*admin, "SELECT CONCAT(COUNT(*), '/', MAX(id)) FROM kv_rs_long.t"),
                      std::vector<std::string>{"2499/2499"});
        }
    }
    test::execOrFail(*admin, "DROP DATABASE kv_rs_long");
}

// Files where the order of rows matters: restored on four connections they
// leave exactly what one connection leaves, with the same failures.
TEST(RestoreEngine, RowsOnSeveralConnectionsLeaveWhatOneConnectionLeaves) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    // Builds one statement per i from `from` to `to`, for example "INSERT INTO r VALUES (1,0);".
    auto rows = [](const std::string& head, int from, int to, const std::function<std::string(int)>& values) {
        std::string text;
        for (int i = from; i <= to; ++i) text += head + " (" + values(i) + ");\n";
        return text;
    };
    const auto number = [](int i) { return std::to_string(i); };
    struct Case {
        std::string name;
        std::string text;
    };
    // In each case the final table depends on the order of statements or holds failing rows, so
    // any reordering across connections would show in the fingerprint or the error lines.
    const std::vector<Case> cases = {
        {"later rows replace earlier ones",
         "CREATE TABLE r (id INT PRIMARY KEY, v INT);\n" +
             rows("INSERT INTO r VALUES", 1, 3000, [](int i) { return std::to_string(i) + ",0"; }) +
             rows("REPLACE INTO r VALUES", 1, 6000,
                  [](int i) { return std::to_string(i % 97 + 1) + "," + std::to_string(i); }) +
             rows("INSERT IGNORE INTO r VALUES", 2990, 5000, [](int i) { return std::to_string(i) + ",1"; })},
        {"the server numbers rows between rows with numbers",
         "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v INT);\n" +
             rows("INSERT INTO a VALUES", 1, 3000, [](int i) { return std::to_string(i) + ",1"; }) +
             rows("INSERT INTO a VALUES", 1, 3000, [](int i) { return "NULL," + std::to_string(i); }) +
             rows("INSERT INTO a (v) VALUES", 1, 2500, number) +
             rows("INSERT INTO a VALUES", 20001, 23000, [](int i) { return std::to_string(i) + ",3"; })},
        {"checked foreign keys",
         "CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
         "CREATE TABLE c (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES p (id)) ENGINE=InnoDB;\n" +
             rows("INSERT INTO p VALUES", 1, 5000, number) +
             rows("INSERT INTO c VALUES", 1, 5000,
                  [](int i) { return std::to_string(i) + "," + std::to_string(5001 - i); }) +
             rows("INSERT INTO c VALUES", 5001, 5003, [](int i) { return std::to_string(i) + ",99999"; })},
        {"a trigger counts the rows it sees",
         "CREATE TABLE seen (n INT AUTO_INCREMENT PRIMARY KEY, id INT);\n"
         "CREATE TABLE t (id INT PRIMARY KEY);\n"
         "CREATE TRIGGER t_seen AFTER INSERT ON t FOR EACH ROW INSERT INTO seen (id) VALUES (NEW.id);\n" +
             rows("INSERT INTO t VALUES", 1, 4000, [](int i) { return std::to_string(4001 - i); })},
        {"the file's own transactions",
         "CREATE TABLE x (id INT PRIMARY KEY, v VARCHAR(10));\nSET autocommit=0;\n" +
             rows("INSERT INTO x VALUES", 1, 5000, [](int i) { return std::to_string(i) + ",'a'"; }) + "COMMIT;\n" +
             rows("INSERT INTO x VALUES", 5001, 5010, [](int i) { return std::to_string(i) + ",'b'"; }) +
             "ROLLBACK;\nSET autocommit=1;\n"},
        {"a lock of another table and a failing row among many",
         "CREATE TABLE l (id INT PRIMARY KEY);\nCREATE TABLE m (id INT PRIMARY KEY);\n" +
             rows("INSERT INTO m VALUES", 1, 5000, [](int i) { return std::to_string(i == 2500 ? 7 : i); }) +
             "LOCK TABLES l WRITE;\nINSERT INTO l VALUES (1);\nINSERT INTO m VALUES (9001);\nUNLOCK TABLES;\n"},
    };
    // Gives one line per table in kv_rs_diff: its row count and the sum of CRC32 over the row's
    // columns joined by '|'. A sum ignores the order rows are stored in but changes with any
    // value.
    auto content = [&] {
        std::vector<std::string> out;
        for (const std::string& table :
             test::queryRows(*admin,
                             "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'kv_rs_diff' "
                             "ORDER BY TABLE_NAME")) {
            const std::vector<std::string> columns = test::queryRows(
                *admin,
                "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                "WHERE TABLE_SCHEMA = 'kv_rs_diff' AND TABLE_NAME = '" +
                    table + "'");
            // Skips a table whose column list does not come back as exactly one row.
            if (columns.size() != 1) continue;
            for (const std::string& row :
                 test::queryRows(*admin, "SELECT CONCAT(COUNT(*), ' ', IFNULL(SUM(CRC32(CONCAT_WS('|', " + columns[0] +
                                             "))), 0)) FROM kv_rs_diff." + table)) {
                out.push_back(table + " " + row);
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir files;
        test::writeFile(files / "case.sql", "USE kv_rs_diff;\n" + c.text);
        // Index 0 holds the one-connection run and index 1 the four-connection run.
        std::vector<std::string> results[2];
        std::multiset<std::string> errors[2];
        const char* connections[2] = {"1", "4"};
        for (int run = 0; run < 2; ++run) {
            test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_diff");
            test::execOrFail(*admin, "CREATE DATABASE kv_rs_diff");
            EngineHarness h;
            h.task.destination = test::testServerSettings(2);
            // Both flags are 1, so failing rows are logged and the run goes on to Finished. Each
            // case's failures are compared rather than ending the run.
            h.task.restore_options = {1, 1};
            h.task.restore_files = {restoreEntry(0, files / "case.sql")};
            test::writeFile(h.dir / kSettingsFileName, std::string("restore_connections = ") + connections[run] + "\n");
            EXPECT_EQ(h.run(restore), EngineResult::Finished);
            results[run] = content();
            // A multiset compares error lines regardless of the order they were logged across
            // connections, but still counts repeated lines.
            for (const std::string& line : h.texts(kLogError)) errors[run].insert(line);
        }
        // An empty fingerprint would make the comparison pass trivially.
        EXPECT_FALSE(results[0].empty());
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(errors[1], errors[0]);
    }
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_diff");
}

// Rows loading on several connections when a failure stops the run: every
// table the log does not name as partly restored holds exactly what the
// file gives it (or was never reached), so the log tells what to redo.
TEST(RestoreEngine, AStoppedParallelRestoreNamesEveryTablePartlyRestored) {
    KEELVAULT_REQUIRE_SERVER(2);
    auto admin = test::connectTo(2);
    test::execOrFail(*admin, "DROP DATABASE IF EXISTS kv_rs_par");
    test::execOrFail(*admin, "CREATE DATABASE kv_rs_par");
    // Table t4 holds the failing row, and each table gets 4000 rows.
    constexpr int kTables = 6, kRows = 4000, kFailing = 4;
    test::TempDir files;
    // Foreign key checks are off and each table is dropped, created and locked by the file itself,
    // like a dump's layout.
    std::string text = "USE kv_rs_par;\nSET FOREIGN_KEY_CHECKS=0;\n";
    for (int t = 1; t <= kTables; ++t) {
        const std::string name = "t" + std::to_string(t);
        text += "DROP TABLE IF EXISTS `" + name + "`;\nCREATE TABLE `" + name +
                "` (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;\nLOCK TABLES `" + name + "` WRITE;\n";
        for (int id = 1; id <= kRows; ++id) {
            // One row of one table repeats that table's first row.
            const int value = t == kFailing && id == kRows / 2 ? 1 : id;
            text +=
                "INSERT INTO `" + name + "` VALUES (" + std::to_string(value) + ",'row " + std::to_string(id) + "');\n";
        }
        text += "UNLOCK TABLES;\n";
    }
    test::writeFile(files / "tables.sql", text);

    for (const char* connections : {"2", "4"}) {
        SCOPED_TRACE(std::string("connections ") + connections);
        for (int t = 1; t <= kTables; ++t)
            test::execOrFail(*admin, "DROP TABLE IF EXISTS kv_rs_par.t" + std::to_string(t));
        EngineHarness h;
        h.task.destination = test::testServerSettings(2);
        // SQL flag 1 would continue, so the stop requested by the listener at the first failure is
        // what ends the run.
        h.task.restore_options = {1, 0};
        h.task.restore_files = {restoreEntry(0, files / "tables.sql")};
        test::writeFile(h.dir / kSettingsFileName, std::string("restore_connections = ") + connections + "\n");
        h.env.log_listener = [&](const CTask&, const LogRecord& record) {
            if (record.text.starts_with("Failed to execute")) h.stop.request_stop();
        };
        EXPECT_EQ(h.run(restore), EngineResult::Canceled);
        EXPECT_TRUE(h.logged("Failed to execute the SQL statement: INSERT INTO `t4` VALUES (1,'row 2000')"));
        int partly = 0;
        for (int t = 1; t <= kTables; ++t) {
            const std::string name = "t" + std::to_string(t);
            // A table the log names as partly restored is only counted. Its contents are not
            // checked.
            if (h.logged("The table kv_rs_par." + name +
                         " is partly restored: the run ended before all its rows were in.")) {
                ++partly;
                continue;
            }
            const std::vector<std::string> exists =
                test::queryRows(*admin,
                                "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'kv_rs_par' AND "
                                "TABLE_NAME = '" +
                                    name + "'");
            // A table the run never reached does not exist and needs no check.
            if (exists == std::vector<std::string>{"0"}) continue;
            // Whole: every row once; the failing table lacks only its repeated row.
            const int rows = t == kFailing ? kRows - 1 : kRows;
            // The ids 1 to 4000 sum to 4000 * 4001 / 2 = 8002000. Table t4 lacks id 2000, giving
            // 3999 rows summing to 8000000.
            const long long sum = static_cast<long long>(kRows) * (kRows + 1) / 2 - (t == kFailing ? kRows / 2 : 0);
            EXPECT_EQ(test::queryRows(*admin, "SELECT CONCAT(COUNT(*), '/', SUM(id)) FROM kv_rs_par." + name),
                      std::vector<std::string>{std::to_string(rows) + "/" + std::to_string(sum)})
                << name;
        }
        // The reader is ahead of the loaders: a stop at the fourth table finds some table loading.
        EXPECT_GE(partly, 1);
    }
    test::execOrFail(*admin, "DROP DATABASE kv_rs_par");
}

TEST(RestoreEngine, NothingToDoAndRefusedConnection) {
    // A task with no restore entries must fail with this one line and log nothing else, not even a
    // connection attempt.
    EngineHarness empty;
    EXPECT_EQ(empty.run(restore), EngineResult::Failed);
    EXPECT_EQ(empty.texts(kLogError), std::vector<std::string>{"There are not any files to restore!"});
    EXPECT_EQ(empty.texts().size(), 1u);

    EngineHarness refused;
    refused.task.destination.host = "127.0.0.1";
    // Port 1 on the local host is expected to refuse the connection. The log then holds just the
    // connecting line and the failure.
    refused.task.destination.port = 1;
    refused.task.restore_files = {restoreEntry(0, refused.dir / "a.sql")};
    EXPECT_EQ(refused.run(restore), EngineResult::Failed);
    const std::vector<std::string> lines = refused.texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Connecting to the destination MySQL server (127.0.0.1)... ");
    EXPECT_TRUE(lines[1].starts_with("Failed to connect to the MySQL server!  Error NO. 2002  ")) << lines[1];
}

// Dumps made by the standard dump tool keep their character set settings in
// executable comments; the restore must honour them.
TEST(RestoreEngine, StandardDumpsOfUtf8mb4AndLatin1TextRestoreIdentically) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    auto source = test::connectTo(1);
    // The text has four-byte characters, a quote, a backslash, a double quote and a newline. A
    // wrong connection character set or escaping would change it.
    const std::string four_byte_text = "😀 grin, 𝄞 clef, 中文, Ωmega, it's a \\ \"quote\"\nsecond line";
    for (const char* sql : {
             "DROP DATABASE IF EXISTS kv_rs_utf8",
             "DROP DATABASE IF EXISTS kv_rs_latin",
             "CREATE DATABASE kv_rs_utf8 DEFAULT CHARACTER SET utf8mb4",
             "CREATE TABLE kv_rs_utf8.u (id INT PRIMARY KEY, s VARCHAR(60), t TEXT, b VARBINARY(8), "
             "ts TIMESTAMP NULL) DEFAULT CHARSET=utf8mb4",
             "CREATE DATABASE kv_rs_latin DEFAULT CHARACTER SET latin1",
             "CREATE TABLE kv_rs_latin.l (id INT PRIMARY KEY, s VARCHAR(60)) DEFAULT CHARSET=latin1",
             "INSERT INTO kv_rs_latin.l VALUES (1, 'Crème brûlée'), (2, 'Straße'), (3, 'naïve façade')",
         }) {
        test::execOrFail(*source, sql);
    }
    // escapeStringLiteral makes the text fit inside a single-quoted SQL literal. Row 2 holds empty
    // strings and NULLs.
    test::execOrFail(*source, "INSERT INTO kv_rs_utf8.u VALUES (1, '𠜎𠜱 ok', '" + escapeStringLiteral(four_byte_text) +
                                  "', 0x00FF0D0A27, '2024-03-31 02:30:00'), (2, '', NULL, '', NULL)");

    test::TempDir files;
    const fs::path utf8_dump = files / "utf8.sql";
    const fs::path latin_dump = files / "latin.sql";
    ASSERT_EQ(
        test::shell(test::toolCommand("mariadb-dump", 1) + " --databases kv_rs_utf8 > '" + utf8_dump.string() + "'"),
        0);
    // The latin1 dump is made with a latin1 client character set, so its bytes are not UTF-8.
    ASSERT_EQ(test::shell(test::toolCommand("mariadb-dump", 1) +
                          " --default-character-set=latin1 --databases kv_rs_latin > '" + latin_dump.string() + "'"),
              0);
    // The UTF-8 dump is restored from a gzip copy, so the settings in its executable comments must
    // survive the gzip reader too.
    test::writeGzipFile(files / "utf8.sql.gz", test::readFile(utf8_dump));

    // The destination server's default character set is latin1; so is the database made in advance.
    auto destination = test::connectTo(2);
    test::execOrFail(*destination, "DROP DATABASE IF EXISTS kv_rs_utf8");
    test::execOrFail(*destination, "DROP DATABASE IF EXISTS kv_rs_latin");
    // kv_rs_utf8 already exists on the destination as latin1. The dump's own settings must still
    // bring the text back unchanged.
    test::execOrFail(*destination, "CREATE DATABASE kv_rs_utf8 DEFAULT CHARACTER SET latin1");

    EngineHarness h;
    h.task.destination = test::testServerSettings(2);
    h.task.restore_options = {0, 0};
    h.task.restore_files = {restoreEntry(1, files / "utf8.sql.gz"), restoreEntry(0, latin_dump)};
    EXPECT_EQ(h.run(restore), EngineResult::Finished);
    EXPECT_EQ(h.texts(kLogError), std::vector<std::string>{});

    // Table checksums must match between the servers. The direct reads below then show the stored
    // text is also what was written.
    EXPECT_EQ(test::tableChecksums(2, "kv_rs_utf8"), test::tableChecksums(1, "kv_rs_utf8"));
    EXPECT_EQ(test::tableChecksums(2, "kv_rs_latin"), test::tableChecksums(1, "kv_rs_latin"));
    EXPECT_EQ(test::queryRows(*destination, "SELECT t FROM kv_rs_utf8.u WHERE id = 1"),
              std::vector<std::string>{four_byte_text});
    EXPECT_EQ(test::queryRows(*destination, "SELECT s FROM kv_rs_latin.l WHERE id = 2"),
              std::vector<std::string>{"Straße"});
    // The timestamp is compared with the source's value rather than a fixed string, so server time
    // zone settings that apply to both servers do not matter.
    EXPECT_EQ(test::queryRows(*destination, "SELECT ts FROM kv_rs_utf8.u WHERE id = 1"),
              test::queryRows(*source, "SELECT ts FROM kv_rs_utf8.u WHERE id = 1"));
    for (auto* session : {source.get(), destination.get()}) {
        test::execOrFail(*session, "DROP DATABASE kv_rs_utf8");
        test::execOrFail(*session, "DROP DATABASE kv_rs_latin");
    }
}

}  // namespace
}  // namespace keelvault
