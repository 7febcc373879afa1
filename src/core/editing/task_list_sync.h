#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/editing/task_list_merge.h"
#include "core/platform/status.h"

namespace keelvault {

class TaskListService;
class TaskServer;

// One program's hold on the shared task list file: the list as it last read
// or wrote it, saves that never go over a list another program wrote since,
// and what that program changed. Saves come from the interface thread and
// from workers; every member is safe to call from either. Between programs
// the check and the write are one step under a lock on the file's folder.
class TaskListFileSync {
public:
    enum class SaveResult { Saved, Stale, Failed };

    explicit TaskListFileSync(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Reads the list and takes it as seen; a missing file is an empty list.
    // A file that is not a task list fails and leaves `out` alone.
    Status load(CTaskList& out);
    // Writes the tasks (none: the file is removed) when the file is as last
    // seen and no merge is under way; what was written is seen then. Stale:
    // nothing was written, the caller takes the changes in first.
    SaveResult save(const std::vector<const CTask*>& tasks, std::string* error = nullptr);
    // What another program changed in the file since it was last seen; the
    // file is seen from now on. A file that is not a task list has no
    // changes to give: it is seen, so the next save replaces it. With
    // `hold`, saves answer Stale until release(), so none goes out before
    // the changes are in the program's list.
    std::vector<StoredTaskChange> takeChanges(bool hold = false);
    void release();

private:
    void see(std::optional<std::string> bytes, CTaskList list);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::optional<std::string> seen_bytes_;  // guarded
    CTaskList seen_;                         // guarded
    bool held_ = false;                      // guarded
};

// How a save through saveMerged went.
struct MergedSave {
    bool saved = false;
    // The tasks both programs changed: nothing was written.
    std::vector<std::string> conflicts;
    std::string error;
};

// Saves the server's tasks through `sync`. When another program wrote the
// file since it was last seen, its changes are taken into the server first
// (through `service`) and the merged list is written; when both changed the
// same task nothing is written, so the later writer is the one refused.
// For a program whose server starts no workers (no environment).
MergedSave saveMerged(TaskListFileSync& sync, TaskListService& service, const TaskServer& server);

}  // namespace keelvault
