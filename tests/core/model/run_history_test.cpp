/*
 * Exercises the run history kept in one JSON file whose path runHistoryPath derives from a folder.
 * recordRun adds a run for a task key and rewrites the file, loadRunHistory and parseRunHistory
 * read it back, removeRunHistory drops one key, and RunHistoryReader serves a task's runs from
 * whatever the file holds at each call. The tests check what is trimmed on write (old runs, and
 * paths beyond kRecordedPaths) and what a damaged file or a bad record becomes. They also check
 * that concurrent writers on distinct keys keep every run. Each test works in its own TempDir, so
 * no file carries over.
 */
#include "core/model/run_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Builds a record with a fixed start and bytes derived from seconds, so run(7) carries 7000 bytes;
// equal arguments give equal records, which the vector comparisons below rely on.
RunRecord run(double seconds, const char* result = kRunSuccess, const char* kind = kRunKindTask) {
    RunRecord r;
    r.started = TaskTime{2026, 5, 1, 2, 0, 3, dayOfWeek(2026, 5, 1)};
    r.seconds = seconds;
    r.bytes = static_cast<int64_t>(seconds * 1000);
    r.result = result;
    r.kind = kind;
    return r;
}

RunHistory load(const fs::path& path) {
    RunHistory history;
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function and
    // this one returns the history.
    EXPECT_TRUE(loadRunHistory(path, history));
    return history;
}

TEST(RunHistoryStore, KeepsTheNewestRunsOfEachTaskUnderItsLatestName) {
    TempDir dir;
    const fs::path path = runHistoryPath(dir.path());
    RunRecord first = run(0.5, kRunFailed);
    first.errors = 2;
    first.first_error = "Lost connection to server during query";
    first.files = 40;
    for (int i = 0; i < 40; ++i) first.paths.push_back("/b/f" + std::to_string(i) + ".sql.gz");
    // The first run goes in under another name; the later calls carry "nightly", and the stored
    // name must follow the latest call.
    ASSERT_TRUE(recordRun(path, "a.log", "old name", first));
    // 105 runs reach a.log in all: the failed 0.5-second one, then seconds 1 to 104, in that
    // order.
    for (int i = 1; i < 105; ++i) ASSERT_TRUE(recordRun(path, "a.log", "nightly", run(i)));
    ASSERT_TRUE(recordRun(path, "b.log", "other", run(7, kRunCanceled)));

    const RunHistory history = load(path);
    ASSERT_EQ(history.size(), 2u);
    const TaskRuns& a = history.at("a.log");
    EXPECT_EQ(a.name, "nightly");
    // The front and back checks show that trimming drops the oldest runs and keeps the rest in
    // recording order.
    ASSERT_EQ(a.runs.size(), kRunsKeptPerTask);
    EXPECT_EQ(a.runs.front().seconds, 5);  // the first five went
    EXPECT_EQ(a.runs.back().seconds, 104);
    // The other key's single run comes back whole, untouched by a.log's trimming.
    EXPECT_EQ(history.at("b.log").runs, std::vector<RunRecord>{run(7, kRunCanceled)});

    // A failed run keeps its error and only so many of its paths.
    TempDir other;
    // A second folder keeps this failed run from being the oldest one trimmed away, as it was
    // above.
    const fs::path one = runHistoryPath(other.path());
    ASSERT_TRUE(recordRun(one, "a.log", "nightly", first));
    const RunRecord kept = load(one).at("a.log").runs.at(0);
    EXPECT_EQ(kept.first_error, first.first_error);
    EXPECT_EQ(kept.errors, 2);
    EXPECT_EQ(kept.files, 40);
    // The count of 40 files stays as given, while the stored path list is cut to kRecordedPaths.
    EXPECT_EQ(kept.paths.size(), kRecordedPaths);
    EXPECT_EQ(kept.started, first.started);
}

TEST(RunHistoryStore, ADamagedFileIsSetAsideAndTheHistoryStartsAnew) {
    TempDir dir;
    const fs::path path = runHistoryPath(dir.path());
    RunHistory history;
    EXPECT_TRUE(loadRunHistory(path, history));  // missing: empty
    EXPECT_TRUE(history.empty());

    // JSON cut off mid-string, so parsing must fail.
    writeFile(path, "{\"format\": \"keelvault-run-hi");
    // The entry placed beforehand shows that a failed load clears the map rather than leaving old
    // contents.
    history["x"] = {};
    EXPECT_FALSE(loadRunHistory(path, history));
    EXPECT_TRUE(history.empty());

    // Recording into a damaged file moves it aside under the .damaged suffix with its bytes
    // unchanged, then writes a history holding only the new run.
    ASSERT_TRUE(recordRun(path, "a.log", "a", run(3)));
    EXPECT_EQ(readFile(path.string() + ".damaged"), "{\"format\": \"keelvault-run-hi");
    EXPECT_EQ(load(path).at("a.log").runs, std::vector<RunRecord>{run(3)});
}

TEST(RunHistoryStore, RecordsThatDoNotReadAreLeftOutAndTheRestKept) {
    // The one record that meets every rule; each bad one breaks a single rule: an impossible date,
    // negative or text seconds, an unknown result, negative bytes, an error count out of range, a
    // non-string path, no start, or not an object.
    const std::string good = R"({"start": "2026-05-01T02:00:03", "seconds": 2, "result": "success"})";
    const char* const bad[] = {
        R"({"start": "2026-02-30T02:00:03", "seconds": 2, "result": "success"})",
        R"({"start": "2026-05-01T02:00:03", "seconds": -1, "result": "success"})",
        R"({"start": "2026-05-01T02:00:03", "seconds": "2", "result": "success"})",
        R"({"start": "2026-05-01T02:00:03", "seconds": 2, "result": "maybe"})",
        R"({"start": "2026-05-01T02:00:03", "seconds": 2, "result": "success", "bytes": -5})",
        R"({"start": "2026-05-01T02:00:03", "seconds": 2, "result": "success", "errors": 1e40})",
        R"({"start": "2026-05-01T02:00:03", "seconds": 2, "result": "success", "paths": [1]})",
        R"({"seconds": 2, "result": "success"})",
        R"([1, 2])",
    };
    std::string runs;
    // The bad records come first in a.log's array, each followed by a comma, and the good record
    // closes it.
    for (const char* b : bad) runs += std::string(b) + ", ";
    // Task b is a number rather than an object, and task c has a numeric name but a valid run.
    const std::string text =
        R"({"format": "keelvault-run-history", "version": 1, "tasks": {"a": {"name": "a", "runs": [)" + runs + good +
        R"(]}, "b": 7, "c": {"name": 3, "runs": [)" + good + "]}}}";
    const std::optional<RunHistory> history = parseRunHistory(text);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 2u);  // "b" is no task at all
    ASSERT_EQ(history->at("a").runs.size(), 1u);
    EXPECT_EQ(history->at("a").runs[0].seconds, 2);
    // c keeps its run despite its bad name, so a wrong name does not cost a task its records.
    EXPECT_EQ(history->at("c").runs.size(), 1u);

    EXPECT_FALSE(parseRunHistory("{\"tasks\": {}}"));  // some other file
    EXPECT_FALSE(parseRunHistory(""));
}

TEST(RunHistoryStore, RemovingATaskForgetsOnlyItsRuns) {
    TempDir dir;
    const fs::path path = runHistoryPath(dir.path());
    ASSERT_TRUE(removeRunHistory(path, "a.log"));
    EXPECT_FALSE(fs::exists(path));  // nothing to forget writes nothing

    ASSERT_TRUE(recordRun(path, "a.log", "a", run(1)));
    ASSERT_TRUE(recordRun(path, "b.log", "b", run(2)));
    // Only a.log goes; b.log's run must survive the rewrite.
    ASSERT_TRUE(removeRunHistory(path, "a.log"));
    const RunHistory history = load(path);
    EXPECT_EQ(history.count("a.log"), 0u);
    EXPECT_EQ(history.at("b.log").runs.size(), 1u);
}

TEST(RunHistoryStore, WritersAtTheSameTimeLoseNoRun) {
    TempDir dir;
    const fs::path path = runHistoryPath(dir.path());
    constexpr int kWriters = 4;
    constexpr int kRuns = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each thread records under its own key, so no two threads touch the same task, yet all
        // share one file.
        writers.emplace_back([&path, w] {
            const std::string key = "task" + std::to_string(w);
            for (int i = 0; i < kRuns; ++i) EXPECT_TRUE(recordRun(path, key, key, run(i)));
        });
    }
    for (std::thread& t : writers) t.join();
    const RunHistory history = load(path);
    ASSERT_EQ(history.size(), static_cast<size_t>(kWriters));
    // If a writer read the file, added its run and wrote it back while another did the same, one
    // run would vanish; twenty per key shows none did.
    for (const auto& [key, task] : history) EXPECT_EQ(task.runs.size(), static_cast<size_t>(kRuns)) << key;
}

TEST(RunHistoryStore, AReaderSeesEachChangeOfTheFile) {
    TempDir dir;
    const fs::path path = runHistoryPath(dir.path());
    RunHistoryReader reader;
    // Before any file exists the reader gives a task with no runs rather than failing.
    EXPECT_TRUE(reader.task(path, "a.log").runs.empty());
    ASSERT_TRUE(recordRun(path, "a.log", "a", run(1)));
    // The same reader picks up a run written after its first call, so it does not keep serving its
    // first read.
    EXPECT_EQ(reader.task(path, "a.log").runs.size(), 1u);
    // A verify run recorded after the task's own run, with the same result.
    ASSERT_TRUE(recordRun(path, "a.log", "a", run(2, kRunSuccess, kRunKindVerify)));
    const TaskRuns& runs = reader.task(path, "a.log");
    ASSERT_EQ(runs.runs.size(), 2u);
    // The task's own last run, not the verify after it.
    ASSERT_NE(lastTaskRun(runs), nullptr);
    EXPECT_EQ(lastTaskRun(runs)->seconds, 1);
    // Bytes that are not JSON make current() come back empty.
    writeFile(path, "damaged");
    EXPECT_TRUE(reader.current(path).empty());
}

}  // namespace
}  // namespace keelvault
