#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/model/task_time.h"
#include "core/platform/status.h"

namespace keelvault {

// What a run was: one of the task's own engine, or a verify of one of its backups.
inline constexpr const char* kRunKindTask = "run";
inline constexpr const char* kRunKindVerify = "verify";

// How a run ended, as the run hook names it too.
inline constexpr const char* kRunSuccess = "success";
inline constexpr const char* kRunFailed = "failed";
inline constexpr const char* kRunCanceled = "canceled";

// One run of a task as its history keeps it.
struct RunRecord {
    TaskTime started;  // when its first line was logged
    double seconds = 0;
    int64_t bytes = 0;  // written, sent or read
    std::string result = kRunFailed;
    int errors = 0;  // error lines
    std::string first_error;
    std::string kind = kRunKindTask;
    int64_t files = 0;               // the files the run made
    std::vector<std::string> paths;  // the first kRecordedPaths of them

    bool operator==(const RunRecord&) const = default;
};

// The runs of one task, oldest first, and the name it had at the last one.
struct TaskRuns {
    std::string name;
    std::vector<RunRecord> runs;

    bool operator==(const TaskRuns&) const = default;
};

// Every task's runs, by the task's log name: it is the task's for life
// (a rename keeps it, a copy gets its own).
using RunHistory = std::map<std::string, TaskRuns>;

inline constexpr size_t kRunsKeptPerTask = 100;
inline constexpr size_t kRecordedPaths = 32;

// "runs.json" in the data folder, beside the task list.
std::filesystem::path runHistoryPath(const std::filesystem::path& data_folder);

std::string runHistoryJson(const RunHistory& history);
// One run in the layout of the file ("start" as "2026-05-01T02:00:03", local time).
nlohmann::ordered_json runRecordJson(const RunRecord& run);
// Nothing for a text that is not a run history at all; a record that does
// not read is left out, the others are kept.
std::optional<RunHistory> parseRunHistory(const std::string& text);

// A missing file is an empty history; a damaged one fails, `out` empty.
Status loadRunHistory(const std::filesystem::path& path, RunHistory& out);

// Adds a run to the history of the task `key` under the name it has now,
// keeping its newest kRunsKeptPerTask runs. Every writer of the file, in
// this program or another, takes turns through a lock file beside it; the
// file is replaced whole. A damaged file is kept as "runs.json.damaged" and
// the history starts anew.
Status recordRun(const std::filesystem::path& path, const std::string& key, const std::string& name,
                 const RunRecord& run);
// Forgets the runs of a task that is gone.
Status removeRunHistory(const std::filesystem::path& path, const std::string& key);

// The last run of the task's own engine; nullptr when it made none.
const RunRecord* lastTaskRun(const TaskRuns& runs);

// The history file as a reader that looks often (every second) keeps it:
// read again only when the file was replaced or changed since the last look.
class RunHistoryReader {
public:
    // The history as it stands now; empty while the file is missing or damaged.
    const RunHistory& current(const std::filesystem::path& path);
    // The runs of one task; an empty list when it has none.
    const TaskRuns& task(const std::filesystem::path& path, const std::string& key);

private:
    std::filesystem::path path_;
    std::string stamp_;  // what the file looked like when it was read
    RunHistory history_;
};

}  // namespace keelvault
