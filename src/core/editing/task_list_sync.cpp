#include "core/editing/task_list_sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/editing/task_list_service.h"
#include "core/model/record_io.h"
#include "core/model/task_list_file.h"
#include "core/platform/fd_io.h"
#include "core/scheduler/task_server.h"

namespace keelvault {

namespace {

// The lock every program takes on the task list's folder while it compares
// the file with what it last saw and writes it. Taken on the folder, not on
// a file of its own: the list is replaced by a rename, and the folder is
// the one thing every path to it shares. Where no lock can be had (a folder
// that cannot be opened) the save goes on without one.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) retryInterrupted([this] { return ::flock(fd_, LOCK_EX); });
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// What reading the file gave: its bytes, no file, or an error.
struct FileRead {
    enum class Kind { Bytes, Missing, Unreadable } kind = Kind::Missing;
    std::string bytes;
    std::string error;
};

FileRead readFile(const std::filesystem::path& path) {
    FileRead read;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) {
        read.kind = FileRead::Kind::Unreadable;
        read.error = ec.message();
        return read;
    }
    if (!exists) return read;
    if (Status status = readStoredFile(path, read.bytes); !status) {
        // Gone between the two calls: removed by another program's save of an empty list.
        read.kind = std::filesystem::exists(path, ec) || ec ? FileRead::Kind::Unreadable : FileRead::Kind::Missing;
        read.error = status.error();
        return read;
    }
    read.kind = FileRead::Kind::Bytes;
    return read;
}

std::optional<std::string> bytesOf(const FileRead& read) {
    if (read.kind == FileRead::Kind::Bytes) return read.bytes;
    return std::nullopt;
}

}  // namespace

TaskListFileSync::TaskListFileSync(std::filesystem::path file) : file_(std::move(file)) {}

void TaskListFileSync::see(std::optional<std::string> bytes, CTaskList list) {
    seen_bytes_ = std::move(bytes);
    seen_ = std::move(list);
}

Status TaskListFileSync::load(CTaskList& out) {
    std::lock_guard lock(mutex_);
    const FileRead read = readFile(file_);
    if (read.kind == FileRead::Kind::Unreadable) return Status::failure(read.error);
    CTaskList list;
    if (read.kind == FileRead::Kind::Bytes) {
        if (Status parsed = parseTaskList(read.bytes, list); !parsed) return parsed;
    }
    see(bytesOf(read), list);
    out = std::move(list);
    return {};
}

TaskListFileSync::SaveResult TaskListFileSync::save(const std::vector<const CTask*>& tasks, std::string* error) {
    std::lock_guard lock(mutex_);
    if (held_) return SaveResult::Stale;
    const FolderLock folder(file_.parent_path());
    const FileRead current = readFile(file_);
    if (current.kind == FileRead::Kind::Unreadable) {
        if (error) *error = current.error;
        return SaveResult::Failed;
    }
    if (bytesOf(current) != seen_bytes_) return SaveResult::Stale;
    if (Status saved = saveTasks(file_, tasks); !saved) {
        if (error) *error = saved.error();
        return SaveResult::Failed;
    }
    // Read back under the same lock: exactly what this save put there.
    const FileRead written = readFile(file_);
    CTaskList list;
    if (written.kind == FileRead::Kind::Bytes) parseTaskList(written.bytes, list);
    see(bytesOf(written), std::move(list));
    return SaveResult::Saved;
}

std::vector<StoredTaskChange> TaskListFileSync::takeChanges(bool hold) {
    std::lock_guard lock(mutex_);
    if (hold) held_ = true;
    const FileRead current = readFile(file_);
    if (current.kind == FileRead::Kind::Unreadable || bytesOf(current) == seen_bytes_) return {};
    CTaskList stored;
    if (current.kind == FileRead::Kind::Bytes && !parseTaskList(current.bytes, stored)) {
        seen_bytes_ = current.bytes;
        return {};
    }
    std::vector<StoredTaskChange> changes = storedChanges(seen_, stored);
    see(bytesOf(current), std::move(stored));
    return changes;
}

void TaskListFileSync::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
}

MergedSave saveMerged(TaskListFileSync& sync, TaskListService& service, const TaskServer& server) {
    MergedSave result;
    // Another program may write again between a merge and the save; a few
    // rounds settle any real pace of changes.
    for (int round = 0; round < 10; ++round) {
        const auto records = server.tasks();
        std::vector<const CTask*> tasks;
        for (const auto& record : records) tasks.push_back(record.get());
        switch (sync.save(tasks, &result.error)) {
            case TaskListFileSync::SaveResult::Saved:
                result.saved = true;
                return result;
            case TaskListFileSync::SaveResult::Failed:
                return result;
            case TaskListFileSync::SaveResult::Stale:
                break;
        }
        const std::vector<StoredTaskChange> changes = sync.takeChanges();
        result.conflicts = service.storedChangeConflicts(changes);
        if (!result.conflicts.empty()) return result;
        service.takeStoredChanges(changes);
    }
    result.error = "the file kept changing";
    return result;
}

}  // namespace keelvault
