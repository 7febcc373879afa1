// The progress the engines report while they run: sampled from another
// thread as a reader would, it only grows and ends at the run's totals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup_test_harness.h"
#include "core/engine/restore_engine.h"
#include "core/engine/server_copy_engine.h"
#include "core/scheduler/run_progress.h"
#include "script_engine_harness.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// Checks the progress record that engines fill while they run. A `Sampler` thread takes
// `RunProgress` snapshots while a backup, restore or server copy runs against live test servers,
// and the tests check that the counters only grow and finish at the totals. `SetUpTestSuite`
// creates a database for each process on server 1, with a big table of `kBigRows` rows and a small
// one of `kSmallRows` rows. `runSampled` gives the engine a `RunContext` that carries the record,
// calls `begin` before the run and `end` after it, and can also take a snapshot at each log line.
// The tests without a server pin the text, the fraction, the number and size formats, the row
// weighting of planned tables, and the reset done by `begin`.
constexpr int kBigRows = 3000;
constexpr int kSmallRows = 5;
// Tests run side by side in processes of their own.
std::string databaseName() { return "kv_pg_progress_" + std::to_string(getpid()); }

// Takes snapshots as fast as it can while a run goes on.
class Sampler {
public:
    // The thread starts in the constructor and captures `this`. Each snapshot is taken outside the
    // lock, so the mutex only guards the push into `samples_`.
    explicit Sampler(const RunProgress& progress) : progress_(progress) {
        thread_ = std::thread([this] {
            while (!done_) {
                RunProgressSnapshot s = progress_.snapshot();
                std::lock_guard lock(mutex_);
                samples_.push_back(std::move(s));
            }
        });
    }
    // Joining here keeps a failed test from destroying a joinable `std::thread`, which would
    // terminate the process. Calling `stop` again is harmless, because `joinable` is false after
    // the first join.
    ~Sampler() { stop(); }

    // If `done_` is set before the thread's first pass, the copy returned is empty. `runSampled`
    // appends a final snapshot, so its result is never empty.
    std::vector<RunProgressSnapshot> stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    const RunProgress& progress_;
    // Atomic so the sampling loop sees the store from `stop` without a data race.
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<RunProgressSnapshot> samples_;
    std::thread thread_;
};

// Every counter of the run grows; the rows of a table grow while that
// table stays current.
void expectMonotone(const std::vector<RunProgressSnapshot>& samples) {
    ASSERT_FALSE(samples.empty());
    for (size_t i = 1; i < samples.size(); ++i) {
        const RunProgressSnapshot& a = samples[i - 1];
        const RunProgressSnapshot& b = samples[i];
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_GE(b.tables_done, a.tables_done);
        EXPECT_GE(b.rows_all, a.rows_all);
        EXPECT_GE(b.bytes, a.bytes);
        EXPECT_GE(b.statements, a.statements);
        EXPECT_GE(b.files_done, a.files_done);
        EXPECT_GE(b.tables_total, a.tables_total);
        // Moving to the next table resets `rows_done`, so rows are compared only while the name
        // and `tables_done` both stay the same. The `tables_done` check also covers a table with
        // the same name begun again.
        if (a.table == b.table && a.tables_done == b.tables_done) {
            EXPECT_GE(b.rows_done, a.rows_done);
        }
        if (a.table == b.table && a.files_done == b.files_done) {
            EXPECT_GE(b.file_bytes_done, a.file_bytes_done);
        }
        // When `tables_total` is below zero, the bound becomes 0, so no table may count as done
        // before a total is set.
        EXPECT_LE(b.tables_done, std::max<int64_t>(b.tables_total, 0));
    }
}

class EngineProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Setup is skipped without server 1; `SetUp` then skips each test on its own.
        if (!test::serverReachable(1)) return;
        auto session = test::connectTo(1);
        const std::string db = databaseName();
        // The recursion limit is raised above `kBigRows` so the recursive insert can produce every
        // row. `ANALYZE` refreshes the statistics the row estimates come from.
        for (const std::string& sql : {
                 "DROP DATABASE IF EXISTS " + db,
                 "CREATE DATABASE " + db,
                 std::string("SET SESSION max_recursive_iterations = 100000"),
                 "CREATE TABLE " + db + ".big (id INT PRIMARY KEY, v VARCHAR(60))",
                 "INSERT INTO " + db +
                     ".big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kBigRows) + ") SELECT i, REPEAT('x', 50) FROM n",
                 "CREATE TABLE " + db + ".small (id INT PRIMARY KEY)",
                 "INSERT INTO " + db + ".small VALUES (1),(2),(3),(4),(5)",
                 "ANALYZE TABLE " + db + ".big, " + db + ".small",
             }) {
            test::execOrFail(*session, sql);
        }
    }
    // Each process has a database of its own: it leaves none behind.
    static void TearDownTestSuite() {
        if (!test::serverReachable(1)) return;
        test::execOrFail(*test::connectTo(1), "DROP DATABASE IF EXISTS " + databaseName());
    }
    void SetUp() override { KEELVAULT_REQUIRE_SERVER(1); }

    static CDatabaseItem database() {
        CDatabaseItem item;
        item.selected = 2;
        item.name = databaseName();
        item.tables = {CTableItem{1, kKindTable, databaseName(), "big"}, CTableItem{1, kKindTable, databaseName(), "small"}};
        return item;
    }

    // Runs `engine` with a progress record sampled throughout. Each log line
    // also takes a sample, on the engine's own thread, into `at_lines`.
    template <typename Engine>
    std::vector<RunProgressSnapshot> runSampled(CTask& task, TaskEnvironment& env, Engine engine,
                                                RunProgressSnapshot& last,
                                                std::vector<std::pair<std::string, RunProgressSnapshot>>* at_lines = nullptr) {
        // The stop source is never triggered, so the engine must run to the end. `begin` comes
        // before the sampler starts, and `end` comes before it stops, so the samples cover both
        // the running and the finished states.
        ConnectionRegistry connections;
        std::stop_source stop;
        RunProgress progress;
        progress.begin();
        const auto old_listener = env.log_listener;
        env.log_listener = [&](const CTask& t, const LogRecord& record) {
            // This snapshot is taken on the engine's thread at the moment it logs, so it shows
            // exactly the state at that line.
            if (at_lines) at_lines->emplace_back(record.text, progress.snapshot());
            if (old_listener) old_listener(t, record);
        };
        RunContext context(task, env, stop.get_token(), connections, &progress);
        Sampler sampler(progress);
        EXPECT_EQ(engine(context), EngineResult::Finished);
        // The listener captures `progress` by reference, so it is put back before `progress`
        // leaves scope.
        env.log_listener = old_listener;
        progress.end();
        std::vector<RunProgressSnapshot> samples = sampler.stop();
        // The final snapshot is appended, so the monotone check also covers the step to the
        // finished state.
        last = progress.snapshot();
        samples.push_back(last);
        return samples;
    }
};

void expectTableTotals(const RunProgressSnapshot& last) {
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.tables_total, 2);
    EXPECT_EQ(last.tables_done, 2);
    EXPECT_EQ(last.rows_all, kBigRows + kSmallRows);
    EXPECT_EQ(last.table, "small");
    EXPECT_EQ(last.rows_done, kSmallRows);
    EXPECT_EQ(last.rows_estimate, kSmallRows);  // exact after ANALYZE for so few rows
    // Each big row holds a 50-character value, so the output must exceed 3000 × 50 = 150,000
    // bytes.
    EXPECT_GT(last.bytes, kBigRows * 50);
    EXPECT_DOUBLE_EQ(progressFraction(last), 1.0);
}

TEST_F(EngineProgress, BackupThenRestoreReachTheirTotals) {
    KEELVAULT_REQUIRE_SERVER(2);
    backup_test::BackupHarness backup;
    backup.task.databases = {database()};
    RunProgressSnapshot last;
    std::vector<std::pair<std::string, RunProgressSnapshot>> at_lines;
    const auto samples = runSampled(
        backup.task, backup.env, [&](RunContext& c) { return runBackupToFiles(c); }, last, &at_lines);
    expectMonotone(samples);
    expectTableTotals(last);
    // When the next table is announced, the big table is done with all its
    // rows, and its estimate was known.
    const std::string next_table = "Backing up the table " + databaseName() + ".small...";
    // The small table is announced after the big one ends but before the small one begins. At that
    // point the snapshot still names "big", with all 3000 rows done and one table done.
    const auto at_small = std::find_if(at_lines.begin(), at_lines.end(),
                                       [&](const auto& line) { return line.first == next_table; });
    ASSERT_NE(at_small, at_lines.end());
    EXPECT_EQ(at_small->second.table, "big");
    EXPECT_EQ(at_small->second.rows_done, kBigRows);
    EXPECT_GT(at_small->second.rows_estimate, 0);
    EXPECT_EQ(at_small->second.tables_done, 1);
    // The bar weighs the tables by their rows: the big one done is most of the run, not half of it.
    EXPECT_GT(progressFraction(at_small->second), 0.75);

    const std::vector<std::string> files = backup.files();
    ASSERT_EQ(files.size(), 1u);
    // For a backup, `bytes` counts what was written, which equals the size of the single output
    // file.
    EXPECT_EQ(last.bytes, static_cast<int64_t>(fs::file_size(files.front())));

    // Dropping the database on server 2 makes the restore recreate it from the file alone.
    test::execOrFail(*test::connectTo(2), std::string("DROP DATABASE IF EXISTS ") + databaseName());
    CTask restore;
    restore.name = "restore";
    restore.log_name = "restore.log";
    restore.task_type = kTypeRestoreFromFiles;
    restore.destination = test::testServerSettings(2);
    restore.restore_files = {test::restoreEntry(0, files.front())};
    RunProgressSnapshot restored;
    const auto restore_samples = runSampled(
        restore, backup.env, [](RunContext& c) { return runRestoreFromFiles(c); }, restored);
    expectMonotone(restore_samples);
    EXPECT_EQ(restored.files_total, 1);
    EXPECT_EQ(restored.files_done, 1);
    EXPECT_EQ(restored.file_bytes_total, static_cast<int64_t>(fs::file_size(files.front())));
    EXPECT_EQ(restored.file_bytes_done, restored.file_bytes_total);
    // The restore must run more statements than just creating the database and the table.
    EXPECT_GT(restored.statements, 2);
    EXPECT_DOUBLE_EQ(progressFraction(restored), 1.0);
    EXPECT_EQ(test::queryRows(*test::connectTo(2), std::string("SELECT COUNT(*) FROM ") + databaseName() + ".big"),
              std::vector<std::string>{std::to_string(kBigRows)});
}

TEST_F(EngineProgress, CopyToAnotherServerReachesItsTotals) {
    KEELVAULT_REQUIRE_SERVER(2);
    // Clearing the destination first means the copy creates everything there.
    test::execOrFail(*test::connectTo(2), std::string("DROP DATABASE IF EXISTS ") + databaseName());
    test::TempDir dir;
    TaskEnvironment env;
    env.data_folder = dir.path();
    CTask task;
    task.name = "copy";
    task.log_name = "copy.log";
    task.task_type = kTypeBackupToServer;
    task.source = test::testServerSettings(1);
    task.destination = test::testServerSettings(2);
    task.databases = {database()};
    RunProgressSnapshot last;
    const auto samples = runSampled(
        task, env, [](RunContext& c) { return runServerCopy(c); }, last);
    expectMonotone(samples);
    expectTableTotals(last);
}

TEST(RunProgressText, DescribesEachKindOfRun) {
    RunProgressSnapshot tables;
    tables.running = true;
    tables.database = "sakila";
    tables.table = "film";
    tables.tables_total = 16;
    tables.tables_done = 2;
    tables.rows_done = 400;
    tables.rows_estimate = 1000;
    tables.rows_all = 5400;
    tables.bytes = 1258291;
    RunProgressSnapshot unknown = tables;
    unknown.rows_estimate = -1;
    RunProgressSnapshot files;
    files.running = true;
    files.table = "/b/x.sql";
    files.files_total = 2;
    files.files_done = 1;
    files.file_bytes_done = 512;
    files.file_bytes_total = 2048;
    files.statements = 1234;
    RunProgressSnapshot script;
    script.running = true;
    script.statements = 3;
    script.statements_total = 12;

    struct Case {
        const char* name;
        RunProgressSnapshot progress;
        std::string text;
        double fraction;
    };
    const Case cases[] = {
        {"tables", tables, "sakila.film: 400 of 1,000 rows, table 3 of 16, 1.2 MB", (2 + 0.4) / 16},
        {"no estimate", unknown, "sakila.film: 400 rows, table 3 of 16, 1.2 MB", 2.0 / 16},
        {"files", files, "/b/x.sql, 512 B of 2.0 KB read, file 2 of 2, 1,234 statements", (1 + 0.25) / 2},
        {"script", script, "3 of 12 statements", 0.25},
        {"nothing yet", RunProgressSnapshot{}, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressText(c.progress), c.text);
        EXPECT_DOUBLE_EQ(progressFraction(c.progress), c.fraction);
    }
    // A table that outgrows its estimate never goes past its share.
    tables.rows_done = 5000;
    // The table's share is capped at 1, so (2 + 1) / 16 = 3/16.
    EXPECT_DOUBLE_EQ(progressFraction(tables), 3.0 / 16);
    // In the text, the estimate is lifted to the rows done, so it reads "5,000 of 5,000".
    EXPECT_EQ(progressText(tables), "sakila.film: 5,000 of 5,000 rows, table 3 of 16, 1.2 MB");
}

TEST(RunProgressText, NumbersAndSizes) {
    // Commas go every three digits from the right, and the minus sign is kept in front.
    EXPECT_EQ(groupedNumber(0), "0");
    EXPECT_EQ(groupedNumber(999), "999");
    EXPECT_EQ(groupedNumber(1000), "1,000");
    EXPECT_EQ(groupedNumber(-1234567), "-1,234,567");
    // Up to 1023 the size stays in bytes. Above that it uses one decimal in binary units: 1536 /
    // 1024 = 1.5 KB.
    EXPECT_EQ(byteSizeText(1023), "1023 B");
    EXPECT_EQ(byteSizeText(1536), "1.5 KB");
    EXPECT_EQ(byteSizeText(5LL * 1024 * 1024 * 1024), "5.0 GB");
}

TEST(RunProgressWeights, EachPlannedTableMovesTheBarByItsRows) {
    RunProgress progress;
    progress.begin();
    progress.planTable("d", "big", 2000000);
    for (int i = 0; i < 15; ++i) progress.planTable("d", "small" + std::to_string(i), 100);
    // Each table's share of the bar is its weight over this total, which has 16 tables in all.
    const double total = static_cast<double>(tableWeight(2000000) + 15 * tableWeight(100));
    progress.beginTable("d", "big", 2000000);
    // Half of the big table's estimate is done, so the fraction is half of that table's share.
    progress.addRows(1000000);
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), tableWeight(2000000) * 0.5 / total);
    // Rows past the estimate stay within the table's share.
    progress.addRows(1500000);
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), tableWeight(2000000) / total);
    progress.endTable();
    // Ending a table credits its full share, whatever rows were counted.
    const double big_done = tableWeight(2000000) / total;
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), big_done);
    // A table begun without a count of its own moves by its planned rows;
    // one the run never planned has no share.
    progress.beginTable("d", "small0", -1);
    // Begun with −1, the table takes its planned 100 rows, so 50 rows give half of
    // `tableWeight(100)`.
    progress.addRows(50);
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), big_done + tableWeight(100) * 0.5 / total);
    progress.endTable();
    progress.beginTable("d", "unplanned", 10);
    progress.addRows(5);
    // The unplanned table adds nothing, and ending it leaves the sum of the big and small0 shares.
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), (tableWeight(2000000) + tableWeight(100)) / total);
    progress.endTable();
    // Tables ended with no rows still add their full shares, so the bar reaches exactly 1.0.
    for (int i = 1; i < 15; ++i) {
        progress.beginTable("d", "small" + std::to_string(i), 100);
        progress.endTable();
    }
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), 1.0);

    // A name planned twice (restored, then compared) takes its share twice.
    progress.begin();
    progress.planTable("d", "t", 10);
    progress.planTable("d", "t", 10);
    progress.beginTable("d", "t", 10);
    progress.endTable();
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), 0.5);
    progress.beginTable("d", "t", 10);
    progress.endTable();
    EXPECT_DOUBLE_EQ(progressFraction(progress.snapshot()), 1.0);
}

TEST(RunProgressRecord, BeginStartsAfresh) {
    RunProgress progress;
    progress.begin();
    progress.setTablesTotal(3);
    progress.beginTable("d", "t", 10);
    progress.addRows(4);
    progress.addBytes(100);
    progress.endTable();
    progress.end();
    EXPECT_FALSE(progress.snapshot().running);
    // `end` stops the run but keeps its counters readable.
    EXPECT_EQ(progress.snapshot().rows_all, 4);

    progress.begin();
    const RunProgressSnapshot s = progress.snapshot();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.tables_total, 0);
    EXPECT_EQ(s.tables_done, 0);
    EXPECT_EQ(s.rows_all, 0);
    // −1 is the estimate of a record with no table begun.
    EXPECT_EQ(s.rows_estimate, -1);
    EXPECT_EQ(s.bytes, 0);
    EXPECT_TRUE(s.table.empty());
    // Bytes of an earlier run's files do not carry over into the new run.
    progress.setOutputBytes(7);
    // `setOutputBytes` sets the count outright rather than adding to it.
    EXPECT_EQ(progress.snapshot().bytes, 7);
}

}  // namespace
}  // namespace keelvault
