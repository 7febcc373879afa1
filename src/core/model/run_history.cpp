/*
 * Keeps a JSON file of each task's recent runs, keyed by task, and trims each task to its newest
 * kRunsKeptPerTask runs. Reading is lenient: a malformed task or record is dropped and the rest
 * survive. Writers go through changeHistory, which holds an exclusive flock on a sibling lock file
 * while it reloads the file, applies one change and replaces the file, so each writer starts from
 * what the previous one left. RunHistoryReader serves frequent readers from a cache and reloads
 * only when the file's stat data changes.
 */
#include "core/model/run_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/platform/data_folder.h"

namespace keelvault {

namespace {

using Json = nlohmann::ordered_json;

// Written as "format" and checked on load, where a different value rejects the whole file; the
// version is written but never checked.
constexpr const char* kFormat = "keelvault-run-history";
constexpr int kVersion = 1;

// "2026-05-01T02:00:03", local time.
std::string timeText(const TaskTime& t) {
    char buf[64];
    // Year padded to four digits and the rest to two, in the shape parseTime's %d fields read
    // back.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

bool parseTime(const std::string& text, TaskTime& t) {
    // All six fields must convert and second 60 is accepted; on failure `t` may be partly filled,
    // so callers discard it.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second) != 6 ||
        !isValidDate(t.year, t.month, t.day) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60) {
        return false;
    }
    // Derived from the date rather than stored, so the file never carries a weekday that disagrees
    // with it.
    t.day_of_week = dayOfWeek(t.year, t.month, t.day);
    return true;
}

}  // namespace

Json runRecordJson(const RunRecord& r) {
    Json json = {{"start", timeText(r.started)}, {"seconds", r.seconds}, {"bytes", r.bytes}, {"result", r.result},
                 {"errors", r.errors},           {"kind", r.kind},       {"files", r.files}};
    // Empty optional fields are omitted; recordOf defaults them back to empty, so such a record
    // reads back equal.
    if (!r.first_error.empty()) json["first_error"] = r.first_error;
    if (!r.paths.empty()) json["paths"] = r.paths;
    return json;
}

namespace {

// A whole number from 0 to `max`; `fallback` when the field is missing and
// nothing for anything else, a fraction or a number too large included, so
// no conversion ever leaves the range.
std::optional<int64_t> countField(const Json& json, const char* key, int64_t fallback, int64_t max = INT64_MAX) {
    const auto found = json.find(key);
    if (found == json.end()) return fallback;
    // An unsigned JSON integer is compared as uint64_t, so a value above INT64_MAX is refused
    // rather than wrapping negative in the cast.
    if (found->is_number_unsigned()) {
        if (found->get<uint64_t>() > static_cast<uint64_t>(max)) return std::nullopt;
        return static_cast<int64_t>(found->get<uint64_t>());
    }
    // A negative or too large signed integer, and any fraction such as 2.5, falls through to
    // nullopt.
    if (found->is_number_integer() && found->get<int64_t>() >= 0 && found->get<int64_t>() <= max) {
        return found->get<int64_t>();
    }
    return std::nullopt;
}

// Throws the library's exception on a field of the wrong kind.
std::optional<RunRecord> recordOf(const Json& json) {
    RunRecord r;
    // A missing or non-string "start" throws from at() or get(); parseRunHistory catches that and
    // drops only this record.
    if (!json.is_object() || !parseTime(json.at("start").get<std::string>(), r.started)) return std::nullopt;
    const Json& seconds = json.at("seconds");
    // Written as a negated range test so any value that fails both comparisons is also refused.
    if (!seconds.is_number() || !(seconds.get<double>() >= 0 && seconds.get<double>() < 1e9)) return std::nullopt;
    r.seconds = seconds.get<double>();
    const std::optional<int64_t> bytes = countField(json, "bytes", 0);
    // Capped at INT32_MAX so the cast to int below cannot overflow.
    const std::optional<int64_t> errors = countField(json, "errors", 0, INT32_MAX);
    const std::optional<int64_t> files = countField(json, "files", 0);
    if (!bytes || !errors || !files) return std::nullopt;
    r.bytes = *bytes;
    r.errors = static_cast<int>(*errors);
    r.files = *files;
    r.result = json.at("result").get<std::string>();
    r.first_error = json.value("first_error", "");
    r.kind = json.value("kind", kRunKindTask);
    if (const auto paths = json.find("paths"); paths != json.end()) r.paths = paths->get<std::vector<std::string>>();
    if (r.paths.size() > kRecordedPaths) r.paths.resize(kRecordedPaths);
    // Only the three known results are kept; any other text, even with every other field valid,
    // drops the record.
    if (r.result != kRunSuccess && r.result != kRunFailed && r.result != kRunCanceled) return std::nullopt;
    return r;
}

// Holds an exclusive lock on a file beside the history while it lives; the
// lock file itself is never removed, so that every writer locks the same one.
class HistoryLock {
public:
    explicit HistoryLock(const std::filesystem::path& history) {
        const std::string path = history.string() + ".lock";
        // O_CREAT lets the first writer create the lock file, and O_NOFOLLOW makes the open fail
        // when the path is a symbolic link.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        // Blocks until every other holder closes its descriptor; a signal interrupting the wait
        // retries instead of failing.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = "cannot lock " + path + ": " + std::strerror(errno);
            return;
        }
    }
    ~HistoryLock() {
        if (fd_ >= 0) ::close(fd_);  // also releases the lock
    }
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    // Non-empty when no lock is held; callers must check it before touching the history.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// Reads, changes and replaces the history under the lock; `change` says
// whether it changed anything.
Status changeHistory(const std::filesystem::path& path, const std::function<bool(RunHistory&)>& change) {
    // The lock spans load through write, so two writers cannot both read the old file and each
    // save only their own change.
    HistoryLock lock(path);
    if (!lock.error().empty()) return Status::failure(lock.error());
    RunHistory history;
    // A missing file loads as an empty, successful history, so only a failed read or parse lands
    // here; the damaged file is moved aside, a rename error ignored.
    if (!loadRunHistory(path, history)) {
        std::error_code ec;
        std::filesystem::rename(path, path.string() + ".damaged", ec);
        history.clear();
    }
    // When the change reports nothing changed, the file is left untouched and success is returned.
    if (!change(history)) return {};
    try {
        // Anything thrown while building or writing the text becomes a failure Status instead of
        // escaping.
        return writeFileAtomically(path, runHistoryJson(history));
    } catch (const std::exception& e) {
        return Status::failure(std::string("cannot write the run history: ") + e.what());
    }
}

}  // namespace

std::filesystem::path runHistoryPath(const std::filesystem::path& data_folder) {
    return data_folder / "runs.json";
}

std::string runHistoryJson(const RunHistory& history) {
    // Tasks come out in std::map key order, and ordered_json keeps that order and each object's
    // field order in the text.
    Json tasks = Json::object();
    for (const auto& [key, task] : history) {
        Json runs = Json::array();
        for (const RunRecord& r : task.runs) runs.push_back(runRecordJson(r));
        tasks[key] = {{"name", task.name}, {"runs", std::move(runs)}};
    }
    const Json json = {{"format", kFormat}, {"version", kVersion}, {"tasks", std::move(tasks)}};
    // Names and error texts are stored as they are; bytes that are not UTF-8 must not stop the save.
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<RunHistory> parseRunHistory(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value, which fails the is_object test
    // below.
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object() || json.value("format", "") != kFormat) return std::nullopt;
    const auto tasks = json.find("tasks");
    if (tasks == json.end() || !tasks->is_object()) return std::nullopt;
    RunHistory history;
    for (const auto& [key, task] : tasks->items()) {
        // A task that is not an object, or has no "runs" array, is skipped; a name of the wrong
        // kind just stays empty.
        if (!task.is_object()) continue;
        TaskRuns runs;
        try {
            runs.name = task.value("name", "");
        } catch (const Json::exception&) {
        }
        const auto list = task.find("runs");
        if (list == task.end() || !list->is_array()) continue;
        for (const Json& r : *list) {
            try {
                if (std::optional<RunRecord> record = recordOf(r)) runs.runs.push_back(std::move(*record));
            } catch (const Json::exception&) {
            }
        }
        // Runs are oldest first, so trimming erases from the front: 130 stored records lose the
        // first 30.
        if (runs.runs.size() > kRunsKeptPerTask) {
            runs.runs.erase(runs.runs.begin(), runs.runs.end() - static_cast<std::ptrdiff_t>(kRunsKeptPerTask));
        }
        history[key] = std::move(runs);
    }
    return history;
}

Status loadRunHistory(const std::filesystem::path& path, RunHistory& out) {
    out.clear();
    std::error_code ec;
    // A stat error counts as a missing file and gives an empty history.
    if (!std::filesystem::exists(path, ec)) return {};
    std::string text;
    if (Status read = readWholeFile(path, text); !read) return read;
    std::optional<RunHistory> history = parseRunHistory(text);
    if (!history) return Status::failure("not a run history: " + path.string());
    out = std::move(*history);
    return {};
}

Status recordRun(const std::filesystem::path& path, const std::string& key, const std::string& name,
                 const RunRecord& run) {
    RunRecord kept = run;
    if (kept.paths.size() > kRecordedPaths) kept.paths.resize(kRecordedPaths);
    return changeHistory(path, [&](RunHistory& history) {
        // operator[] creates the entry on a task's first run; the name is overwritten on every
        // run.
        TaskRuns& task = history[key];
        task.name = name;
        task.runs.push_back(kept);
        if (task.runs.size() > kRunsKeptPerTask) {
            task.runs.erase(task.runs.begin(), task.runs.end() - static_cast<std::ptrdiff_t>(kRunsKeptPerTask));
        }
        return true;
    });
}

Status removeRunHistory(const std::filesystem::path& path, const std::string& key) {
    std::error_code ec;
    // Returns before HistoryLock, whose open would otherwise create a lock file for a history that
    // does not exist.
    if (!std::filesystem::exists(path, ec)) return {};
    // erase returns 0 for an unknown key, so the file is not rewritten.
    return changeHistory(path, [&](RunHistory& history) { return history.erase(key) > 0; });
}

const RunRecord* lastTaskRun(const TaskRuns& runs) {
    for (auto it = runs.runs.rbegin(); it != runs.runs.rend(); ++it) {
        if (it->kind == kRunKindTask) return &*it;
    }
    return nullptr;
}

const RunHistory& RunHistoryReader::current(const std::filesystem::path& path) {
    struct stat st {};
    std::string stamp;
    if (::stat(path.c_str(), &st) == 0) {
        // A replace by rename changes device or inode; size and nanosecond mtime catch writes in
        // place. A failed stat leaves the stamp empty.
        stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    if (path == path_ && stamp == stamp_) return history_;
    path_ = path;
    stamp_ = stamp;
    // The stamp is stored even when loading fails, so a missing or damaged file stays cached as
    // empty until it changes.
    if (!loadRunHistory(path, history_)) history_.clear();
    return history_;
}

const TaskRuns& RunHistoryReader::task(const std::filesystem::path& path, const std::string& key) {
    // A function-local static lets an unknown key be answered by reference.
    static const TaskRuns kNone;
    const RunHistory& history = current(path);
    const auto found = history.find(key);
    // The reference points into history_ and stays valid only until a later call reloads it.
    return found == history.end() ? kNone : found->second;
}

}  // namespace keelvault
