// Backups and copies of a server that is being written to: every table is
// read at one moment, checked by restoring them and testing what the writers
// keep true (the sum of balances, each balance against its journal, each
// order with its lines).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "backup_test_harness.h"
#include "core/engine/backup_digests.h"
#include "core/engine/dump_writer.h"
#include "core/engine/server_copy_engine.h"
#include "core/model/backup_sidecar.h"
#include "support/own_server.h"

namespace keelvault::backup_test {
namespace {

constexpr int kAccounts = 100;
constexpr long long kOpening = 1000;
// Enough journal rows that it is read in key ranges over several connections.
constexpr int kJournalPadding = 80000;

void setFlag(CTask& task, int index, uint8_t value) {
    task.backup_options.flags[static_cast<size_t>(index)] = value;
}

std::string firstValue(MySqlSession& session, const std::string& sql) {
    std::string value;
    if (!session.queryValue(sql, value)) ADD_FAILURE() << sql << ": " << session.error().text;
    return value;
}

// Accounts and their journal, orders and their lines, on server 1.
void createLedger(const std::string& db) {
    const std::string q = "`" + db + "`.";
    ASSERT_TRUE(runSql(
        1, {"DROP DATABASE IF EXISTS `" + db + "`", "CREATE DATABASE `" + db + "`", "USE `" + db + "`",
            "CREATE TABLE " + q + "accounts (id INT PRIMARY KEY, balance BIGINT NOT NULL) ENGINE=InnoDB",
            "CREATE TABLE " + q +
                "journal (id BIGINT AUTO_INCREMENT PRIMARY KEY, account INT NOT NULL, "
                "amount BIGINT NOT NULL, KEY (account)) ENGINE=InnoDB",
            "CREATE TABLE " + q + "orders (id BIGINT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(40)) ENGINE=InnoDB",
            "CREATE TABLE " + q +
                "order_lines (id BIGINT AUTO_INCREMENT PRIMARY KEY, order_id BIGINT NOT NULL, "
                "FOREIGN KEY (order_id) REFERENCES orders (id)) ENGINE=InnoDB",
            "INSERT INTO " + q + "accounts SELECT seq, " + std::to_string(kOpening) + " FROM seq_1_to_" +
                std::to_string(kAccounts),
            "INSERT INTO " + q + "journal (account, amount) SELECT 1 + seq % " + std::to_string(kAccounts) +
                ", 0 FROM seq_1_to_" + std::to_string(kJournalPadding),
            "ANALYZE TABLE " + q + "journal"}));
}

// Writers on the ledger of server 1 until destroyed, each transaction a
// transfer between two accounts with its two journal rows, or an order with
// its two lines.
class Writers {
public:
    Writers(const std::string& db, int count, const CServerSettings& server = test::testServerSettings(1)) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, db, i, server](std::stop_token stop) { write(stop, db, i, server); });
        }
        // Running before the reading starts.
        while (committed_ < 20 * count && failed_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Writers() {
        for (std::jthread& t : threads_) t.request_stop();
    }
    int committed() const { return committed_; }
    int failed() const { return failed_; }

private:
    void write(std::stop_token stop, const std::string& db, int seed, const CServerSettings& server) {
        MySqlSession s;
        if (!s.open(server) || !s.selectDatabase(db)) {
            ++failed_;
            return;
        }
        std::mt19937 random(static_cast<unsigned>(seed) + 7);
        std::uniform_int_distribution<int> account(1, kAccounts);
        for (long n = 0; !stop.stop_requested(); ++n) {
            std::vector<std::string> steps;
            if (n % 3 == 2) {
                steps = {"INSERT INTO orders (note) VALUES ('w')",
                         "INSERT INTO order_lines (order_id) VALUES (LAST_INSERT_ID())",
                         "INSERT INTO order_lines (order_id) SELECT order_id FROM order_lines WHERE id = "
                         "LAST_INSERT_ID()"};
            } else {
                const int from = account(random);
                const int to = from % kAccounts + 1;
                const std::string amount = std::to_string(1 + n % 50);
                const std::string a = std::to_string(from), b = std::to_string(to);
                steps = {"UPDATE accounts SET balance = balance - " + amount + " WHERE id = " + a,
                         "UPDATE accounts SET balance = balance + " + amount + " WHERE id = " + b,
                         "INSERT INTO journal (account, amount) VALUES (" + a + ", -" + amount + "), (" + b + ", " +
                             amount + ")"};
            }
            bool ok = s.execute("START TRANSACTION");
            for (const std::string& step : steps) ok = ok && s.execute(step);
            // A deadlock or a wait that timed out is given up, as any writer would.
            if (ok && s.execute("COMMIT")) {
                ++committed_;
            } else {
                s.execute("ROLLBACK");
                if (!s.isOpen() || s.error().connectionLost()) return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    std::atomic<int> committed_{0};
    std::atomic<int> failed_{0};
    std::vector<std::jthread> threads_;
};

// What a restored or copied ledger breaks of the writers' rules; empty when
// it holds to them.
std::vector<std::string> ledgerFaults(int which, const std::string& db) {
    MySqlSession s;
    if (!connect(s, which) || !s.selectDatabase(db)) return {"no database " + db};
    std::vector<std::string> faults;
    const std::string total = firstValue(s, "SELECT SUM(balance) FROM accounts");
    if (total != std::to_string(kAccounts * kOpening)) faults.push_back("sum of balances " + total);
    const std::string disagreeing =
        firstValue(s,
                   "SELECT COUNT(*) FROM accounts a LEFT JOIN (SELECT account, SUM(amount) AS moved FROM journal "
                   "GROUP BY account) j ON j.account = a.id WHERE a.balance <> " +
                       std::to_string(kOpening) + " + IFNULL(j.moved, 0)");
    if (disagreeing != "0") faults.push_back(disagreeing + " accounts disagree with the journal");
    const std::string orphans =
        firstValue(s, "SELECT COUNT(*) FROM order_lines l LEFT JOIN orders o ON o.id = l.order_id WHERE o.id IS NULL");
    if (orphans != "0") faults.push_back(orphans + " lines without their order");
    const std::string incomplete = firstValue(
        s,
        "SELECT COUNT(*) FROM (SELECT o.id FROM orders o LEFT JOIN order_lines l ON l.order_id = o.id GROUP BY "
        "o.id HAVING COUNT(l.id) <> 2) x");
    if (incomplete != "0") faults.push_back(incomplete + " orders without both lines");
    const std::string journal = firstValue(s, "SELECT COUNT(*) FROM journal");
    if (std::stoll(journal) < kJournalPadding) faults.push_back("journal rows missing: " + journal);
    return faults;
}

bool logHas(const std::vector<std::string>& log, const std::string& part) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConsistentSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        KEELVAULT_REQUIRE_SERVER(2);
    }
};

// Backups in each form taken while four writers run, each restored into the
// second server: the restored ledger holds to every rule of the writers.
TEST_F(ConsistentSnapshotTest, BackupsUnderWritersRestoreToOneMoment) {
    // Tests run side by side on the same servers: each has a ledger of its own.
    const std::string kLedger = "kv_snap_ledger_backup";
    createLedger(kLedger);
    if (HasFatalFailure()) return;
    struct Form {
        const char* name;
        std::function<void(CTask&)> configure;
    };
    const std::vector<Form> forms = {
        {"plain, one file", [](CTask&) {}},
        {"gzip", [](CTask& t) { t.backup_options.gzip = 1; }},
        {"a file per table",
         [](CTask& t) {
             setFlag(t, kOptGrouping, kFilePerTable);
             t.backup_options.file_name_format = "%DATABASE%_%TABLE%";
         }},
        {"multiple-row statements", [](CTask& t) { setFlag(t, kOptMultipleRows, 1); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        BackupHarness h;
        h.task.databases = {wholeDatabase(kLedger)};
        setFlag(h.task, kOptConsistentSnapshot, 1);
        form.configure(h.task);
        {
            Writers writers(kLedger, 4);
            const int before = writers.committed();
            ASSERT_EQ(h.run(), EngineResult::Finished);
            EXPECT_GT(writers.committed(), before) << "the writers were held up for the whole backup";
            EXPECT_EQ(writers.failed(), 0);
        }
        EXPECT_TRUE(h.errors().empty()) << ::testing::PrintToString(h.errors());
        // The journal was read in key ranges over connections that joined the snapshot.
        EXPECT_TRUE(logHas(h.logTexts(), "The snapshot is shared by 4 connections"))
            << ::testing::PrintToString(h.logTexts());
        EXPECT_FALSE(logHas(h.logTexts(), "not transactional"));
        ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS " + kLedger}));
        replay(h.files());
        if (HasFatalFailure()) return;
        EXPECT_EQ(ledgerFaults(2, kLedger), std::vector<std::string>{});
    }
    runSql(2, {"DROP DATABASE IF EXISTS " + kLedger});
}

ServerCopyProbe noProbe() {
    return {};
}

EngineResult runCopyTask(CTask& task, const ServerCopyProbe& probe, std::vector<LogRecord>& log) {
    test::TempDir dir;
    TaskEnvironment env;
    env.data_folder = dir.path();
    ConnectionRegistry registry;
    std::stop_source stop;
    task.log_name = "copy.log";
    RunContext context(task, env, stop.get_token(), registry);
    const EngineResult result = runServerCopy(context, probe);
    log = readAllLog(env.logsFolder(), task.log_name);
    return result;
}

CTask copyTask(const std::string& source_db, const std::string& destination_db) {
    CTask task;
    task.name = "copy";
    task.task_type = kTypeBackupToDatabase;
    task.source = test::testServerSettings(1);
    task.destination = test::testServerSettings(2);
    task.databases = {wholeDatabase(source_db)};
    task.backup_options.new_database = 0;
    task.backup_options.destination_database = destination_db;
    setFlag(task, kOptConsistentSnapshot, 1);
    setFlag(task, kOptMultipleRows, 1);
    return task;
}

std::vector<std::string> errorsOf(const std::vector<LogRecord>& log) {
    std::vector<std::string> errors;
    for (const LogRecord& r : log) {
        if (r.level == kLogError) errors.push_back(r.text);
    }
    return errors;
}

std::vector<std::string> textsOf(const std::vector<LogRecord>& log) {
    std::vector<std::string> texts;
    for (const LogRecord& r : log) texts.push_back(r.text);
    return texts;
}

TEST_F(ConsistentSnapshotTest, CopyUnderWritersIsOfOneMoment) {
    // Tests run side by side on the same servers: each has a ledger of its own.
    const std::string kLedger = "kv_snap_ledger_copy_source";
    createLedger(kLedger);
    if (HasFatalFailure()) return;
    const std::string copy = "kv_snap_ledger_copy";
    ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS " + copy}));
    CTask task = copyTask(kLedger, copy);
    std::vector<LogRecord> log;
    {
        Writers writers(kLedger, 4);
        ASSERT_EQ(runCopyTask(task, noProbe(), log), EngineResult::Finished);
    }
    EXPECT_TRUE(errorsOf(log).empty()) << ::testing::PrintToString(errorsOf(log));
    EXPECT_TRUE(logHas(textsOf(log), "Consistent snapshot at "));
    EXPECT_EQ(ledgerFaults(2, copy), std::vector<std::string>{});
    runSql(2, {"DROP DATABASE IF EXISTS " + copy});
}

// An account without RELOAD cannot hold commits back for the other
// connections: the backup says so once and reads everything over its one
// connection, still at one moment.
TEST_F(ConsistentSnapshotTest, WithoutReloadOneConnectionReadsTheSnapshot) {
    // Tests run side by side on the same servers: each has a ledger of its own.
    const std::string kLedger = "kv_snap_ledger_noreload";
    createLedger(kLedger);
    if (HasFatalFailure()) return;
    const std::string user = "kv_snap_noreload";
    ASSERT_TRUE(runSql(
        1, {"DROP USER IF EXISTS '" + user + "'@'%'", "CREATE USER '" + user + "'@'%'",
            "GRANT SELECT, SHOW VIEW, LOCK TABLES, TRIGGER, EVENT ON `" + kLedger + "`.* TO '" + user + "'@'%'"}));
    BackupHarness h;
    h.task.databases = {wholeDatabase(kLedger)};
    h.task.source.user = user;
    h.task.source.password.clear();
    setFlag(h.task, kOptConsistentSnapshot, 1);
    {
        Writers writers(kLedger, 4);
        ASSERT_EQ(h.run(), EngineResult::Finished);
    }
    runSql(1, {"DROP USER IF EXISTS '" + user + "'@'%'"});
    EXPECT_TRUE(h.errors().empty()) << ::testing::PrintToString(h.errors());
    const std::vector<std::string> log = h.logTexts();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& t) { return t.find("RELOAD privilege") != std::string::npos; }),
              1)
        << ::testing::PrintToString(log);
    EXPECT_FALSE(logHas(log, "The snapshot is shared by"));
    ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS " + kLedger}));
    replay(h.files());
    if (HasFatalFailure()) return;
    EXPECT_EQ(ledgerFaults(2, kLedger), std::vector<std::string>{});
    runSql(2, {"DROP DATABASE IF EXISTS " + kLedger});
}

// Tables no snapshot holds are named in one warning and locked together
// while the snapshot is taken: what is written to them after that moment is
// not in the backup, though they are read later.
TEST_F(ConsistentSnapshotTest, NonTransactionalTablesAreLockedTogether) {
    const std::string db = "kv_snap_mixed";
    ASSERT_TRUE(runSql(1, {"DROP DATABASE IF EXISTS " + db, "CREATE DATABASE " + db,
                           "CREATE TABLE " + db + ".a_innodb (id INT PRIMARY KEY) ENGINE=InnoDB",
                           "CREATE TABLE " + db + ".b_myisam (id INT PRIMARY KEY) ENGINE=MyISAM",
                           "CREATE TABLE " + db + ".c_aria (id INT PRIMARY KEY) ENGINE=Aria",
                           "INSERT INTO " + db + ".a_innodb VALUES (1)", "INSERT INTO " + db + ".b_myisam VALUES (1)",
                           "INSERT INTO " + db + ".c_aria VALUES (1)"}));
    CTask task = copyTask(db, "kv_snap_mixed_copy");
    ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS kv_snap_mixed_copy"}));
    // While the first table is read, a writer tries the MyISAM table: it
    // waits for the lock, so its row is not copied.
    std::optional<std::jthread> writer;
    std::atomic<bool> written{false};
    ServerCopyProbe probe;
    probe.on_source_statement = [&](const std::string& sql, bool) {
        if (writer || sql.find("a_innodb") == std::string::npos) return;
        writer.emplace([&] {
            runSql(1, {"INSERT INTO " + db + ".b_myisam VALUES (2)"});
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(written) << "the MyISAM table was not locked";
    };
    std::vector<LogRecord> log;
    ASSERT_EQ(runCopyTask(task, probe, log), EngineResult::Finished);
    writer.reset();
    EXPECT_TRUE(written);
    const std::vector<std::string> texts = textsOf(log);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("not transactional") != std::string::npos; }),
              1);
    EXPECT_TRUE(logHas(
        texts, "locked against writes together until each has been read: " + db + ".b_myisam, " + db + ".c_aria"))
        << ::testing::PrintToString(texts);
    MySqlSession copy;
    ASSERT_TRUE(connect(copy, 2));
    EXPECT_EQ(firstValue(copy, "SELECT COUNT(*) FROM kv_snap_mixed_copy.b_myisam"), "1");
    runSql(1, {"DROP DATABASE IF EXISTS " + db});
    runSql(2, {"DROP DATABASE IF EXISTS kv_snap_mixed_copy"});
}

// A database of two InnoDB tables of one row, read in the order of their names.
bool createTwoTables(const std::string& db) {
    return runSql(1, {"DROP DATABASE IF EXISTS " + db, "CREATE DATABASE " + db,
                      "CREATE TABLE " + db + ".a_first (id INT PRIMARY KEY) ENGINE=InnoDB",
                      "CREATE TABLE " + db + ".b_later (id INT PRIMARY KEY) ENGINE=InnoDB",
                      "INSERT INTO " + db + ".a_first VALUES (1)", "INSERT INTO " + db + ".b_later VALUES (1)"});
}

// A table altered or dropped after the snapshot was taken cannot be read at
// its moment: an error line names it and the rest is copied.
TEST_F(ConsistentSnapshotTest, DdlDuringTheRunNamesTheTable) {
    struct Case {
        const char* name;
        std::string ddl;
        std::string expected;
    };
    const std::string db = "kv_snap_ddl";
    const std::vector<Case> cases = {
        {"rebuilt", "ALTER TABLE " + db + ".b_later FORCE",
         "The table kv_snap_ddl.b_later was altered or rebuilt during the run"},
        {"dropped", "DROP TABLE " + db + ".b_later", "b_later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(createTwoTables(db));
        CTask task = copyTask(db, "kv_snap_ddl_copy");
        ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS kv_snap_ddl_copy"}));
        bool done = false;
        ServerCopyProbe probe;
        probe.on_source_statement = [&](const std::string& sql, bool) {
            if (done || sql.find("a_first") == std::string::npos) return;
            done = true;
            EXPECT_TRUE(runSql(1, {c.ddl}));
        };
        std::vector<LogRecord> log;
        ASSERT_EQ(runCopyTask(task, probe, log), EngineResult::Finished);
        const std::vector<std::string> errors = errorsOf(log);
        EXPECT_TRUE(logHas(errors, c.expected)) << ::testing::PrintToString(textsOf(log));
        EXPECT_FALSE(logHas(errors, "a_first"));
    }
    runSql(1, {"DROP DATABASE IF EXISTS " + db});
    runSql(2, {"DROP DATABASE IF EXISTS kv_snap_ddl_copy"});
}

// A table already read does not hold up DDL on it (nor the writers that
// would queue behind that DDL) until the run ends.
TEST_F(ConsistentSnapshotTest, ATableAlreadyReadCanBeAlteredDuringTheRun) {
    const std::string db = "kv_snap_mdl";
    ASSERT_TRUE(createTwoTables(db));
    CTask task = copyTask(db, "kv_snap_mdl_copy");
    ASSERT_TRUE(runSql(2, {"DROP DATABASE IF EXISTS kv_snap_mdl_copy"}));
    bool altered = false;
    ServerCopyProbe probe;
    probe.on_source_statement = [&](const std::string& sql, bool) {
        if (altered || sql.find("b_later") == std::string::npos) return;
        altered =
            runSql(1, {"SET SESSION lock_wait_timeout = 2", "ALTER TABLE " + db + ".a_first ADD COLUMN extra INT"});
    };
    std::vector<LogRecord> log;
    ASSERT_EQ(runCopyTask(task, probe, log), EngineResult::Finished);
    EXPECT_TRUE(altered);
    EXPECT_TRUE(errorsOf(log).empty()) << ::testing::PrintToString(errorsOf(log));
    runSql(1, {"DROP DATABASE IF EXISTS " + db});
    runSql(2, {"DROP DATABASE IF EXISTS kv_snap_mdl_copy"});
}

// With the binary log on, the moment is written where a later restore to a
// point in time reads it: the dump's header, the digests file, the log.
TEST(ConsistentSnapshotMoment, BinaryLogPositionIsRecorded) {
    test::OwnServer server("--log-bin=kv-bin --server-id=1");
    KEELVAULT_REQUIRE(server.started(), "a server of the test's own: " + server.startOutput());
    MySqlSession s;
    ASSERT_TRUE(s.open(server.settings()));
    ASSERT_TRUE(s.execute("CREATE DATABASE kv_snap_log"));
    ASSERT_TRUE(s.execute("CREATE TABLE kv_snap_log.t (id INT PRIMARY KEY) ENGINE=InnoDB"));
    ASSERT_TRUE(s.execute("INSERT INTO kv_snap_log.t VALUES (1), (2)"));
    StoredResult master = s.storeQuery("SHOW MASTER STATUS");
    RowView row;
    ASSERT_TRUE(master.next(row) && row[0] && row[1]);
    const std::string file = row[0], position = row[1];
    const std::string gtid = firstValue(s, "SELECT @@gtid_binlog_pos");
    ASSERT_FALSE(gtid.empty());

    BackupHarness h;
    h.task.source = server.settings();
    CDatabaseItem db;
    db.selected = 2;
    db.name = "kv_snap_log";
    db.tables = {CTableItem{1, kKindTable, "kv_snap_log", "t"}};
    h.task.databases = {db};
    setFlag(h.task, kOptConsistentSnapshot, 1);
    ASSERT_EQ(h.run(), EngineResult::Finished);
    ASSERT_TRUE(h.errors().empty()) << ::testing::PrintToString(h.errors());
    // Nothing was written meanwhile, so the snapshot is where the log ends.
    ASSERT_TRUE(s.execute("INSERT INTO kv_snap_log.t VALUES (3)"));

    const std::string line = "binary log " + file + ", position " + position + ", GTID position " + gtid;
    EXPECT_TRUE(logHas(h.logTexts(), line)) << ::testing::PrintToString(h.logTexts());
    ASSERT_EQ(h.files().size(), 1u);
    const std::string dump = readText(h.files()[0]);
    EXPECT_NE(dump.find("\r\n-- Consistent snapshot at 2006-05-01 09:05:07; " + line + "\r\n--\r\n-- ---"),
              std::string::npos)
        << dump.substr(0, 600);
    const std::optional<BackupDigests> digests = loadBackupDigests(backupDigestsPath(h.files()));
    ASSERT_TRUE(digests && digests->snapshot);
    EXPECT_TRUE(digests->snapshot->binlog);
    EXPECT_EQ(digests->snapshot->binlog_file, file);
    EXPECT_EQ(std::to_string(digests->snapshot->binlog_position), position);
    EXPECT_EQ(digests->snapshot->gtid_position, gtid);
    EXPECT_EQ(dumpTimeText(digests->snapshot->time), "2006-05-01 09:05:07");
}

}  // namespace
}  // namespace keelvault::backup_test
