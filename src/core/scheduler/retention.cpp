#include "core/scheduler/retention.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/model/backup_sidecar.h"

namespace keelvault {

namespace fs = std::filesystem;

namespace {

TaskTime timeOf(const CBackupRecord& record) {
    TaskTime t;
    t.year = record.year;
    t.month = record.month;
    t.day = record.day;
    t.hour = record.hour;
    t.minute = record.minute;
    t.second = record.second;
    return t;
}

// Paths as keys: "a//b/./c.sql" and "a/b/c.sql" name the same file.
std::string pathKey(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

// Adds the files (and the digests file) that a copy staying in the list
// names. Same-file mode names one file in every copy: it must outlive the
// expired ones.
void addNamedFiles(const CBackupRecord& kept, std::set<std::string>& named) {
    for (const std::string& file : kept.files) named.insert(pathKey(file));
    const std::string digests = backupDigestsPath(kept);
    if (!digests.empty()) named.insert(pathKey(digests));
}

// Files that cannot be deleted stay; a path naming a folder is not a file.
void deleteFiles(const CBackupRecord& record, const std::set<std::string>& kept) {
    const std::string digests = backupDigestsPath(record);
    if (!digests.empty() && kept.count(pathKey(digests)) == 0) removeBackupDigests(record);
    for (const std::string& file : record.files) {
        if (file.empty() || kept.count(pathKey(file)) != 0) continue;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(file, ec);
        if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
        fs::remove(file, ec);
    }
}

// Removes the copy's folder only when it is empty, so foreign files keep it.
void removeFolder(const CBackupRecord& record) {
    if (record.subdirectory.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(record.subdirectory, ec)) || ec) return;
    if (!fs::is_empty(record.subdirectory, ec) || ec) return;
    fs::remove(record.subdirectory, ec);
}

// Drops the entry from the list; `hint` is where it was when it was read.
void eraseEntry(CTask& task, size_t hint, const CBackupRecord& entry) {
    std::lock_guard lock(task.mutex());
    auto& backups = task.backups;
    if (hint < backups.size() && backups[hint] == entry) {
        backups.erase(backups.begin() + static_cast<std::ptrdiff_t>(hint));
        return;
    }
    auto it = std::find(backups.begin(), backups.end(), entry);
    if (it != backups.end()) backups.erase(it);
}

// Both return how many copies they dropped.
int applyByCount(CTask& task, int64_t limit) {
    std::vector<CBackupRecord> expired;
    std::set<std::string> kept;
    {
        std::lock_guard lock(task.mutex());
        const auto count = static_cast<int64_t>(task.backups.size());
        if (limit >= count) return 0;
        const int64_t excess = count - std::max<int64_t>(limit, 0);
        expired.assign(task.backups.begin(), task.backups.begin() + excess);
        for (auto it = task.backups.begin() + excess; it != task.backups.end(); ++it) addNamedFiles(*it, kept);
    }
    for (const CBackupRecord& entry : expired) deleteFiles(entry, kept);
    for (const CBackupRecord& entry : expired) {
        removeFolder(entry);
        eraseEntry(task, 0, entry);
    }
    return static_cast<int>(expired.size());
}

int applyByAge(CTask& task, int64_t limit, const Clock& clock) {
    int deleted = 0;
    size_t index = 0;
    for (;;) {
        const TaskTime now = clock.now();
        CBackupRecord entry;
        std::set<std::string> kept;
        {
            std::lock_guard lock(task.mutex());
            if (index >= task.backups.size()) break;
            const auto age = static_cast<int64_t>(daysBetween(timeOf(task.backups[index]), now));
            if (age < limit) {
                ++index;
                continue;
            }
            entry = task.backups[index];
            for (size_t i = 0; i < task.backups.size(); ++i) {
                if (i != index) addNamedFiles(task.backups[i], kept);
            }
        }
        deleteFiles(entry, kept);
        removeFolder(entry);
        // The next entry moves into this place and is examined next.
        eraseEntry(task, index, entry);
        ++deleted;
    }
    return deleted;
}

}  // namespace

RetentionOutcome applyRetention(CTask& task, TaskEnvironment& env) {
    const int64_t limit = task.backup_options.retention_limit;
    RetentionOutcome outcome;
    switch (task.backup_options.retention()) {
        case kRetainByAge:
            outcome.deleted = applyByAge(task, limit, *env.clock);
            break;
        case kRetainByCount:
            outcome.deleted = applyByCount(task, limit);
            break;
        default:
            return outcome;
    }
    if (outcome.deleted == 0) return outcome;
    // Not under the task's lock: the save locks every task itself.
    outcome.list_saved = env.save_task_list && env.save_task_list();
    env.log(task, kLogInfo, "Delete the expiration backup copies");
    return outcome;
}

}  // namespace keelvault
