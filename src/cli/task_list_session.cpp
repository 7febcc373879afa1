/*
 * Opens the task list file for one command and keeps it ready to change. The constructor checks
 * that the service is not holding the list, then loads the file and records it as the baseline for
 * merging. It then creates the data folders and fills the server. Edits go through the service,
 * which calls save() to merge and write back. ok() turns true only when every step has passed.
 */
#include "cli/task_list_session.h"

#include <iostream>

#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"

namespace keelvault::cli {

TaskListSession::TaskListSession(const Paths& paths, std::string command, bool may_be_missing)
    : paths_(paths), command_(std::move(command)), sync_(paths_.tasks_file) {
    env_.data_folder = paths_.data_folder;
    // service_ is created before any check, so service() stays usable even when the session did
    // not open.
    service_ = std::make_unique<TaskListService>(server_, env_, [this] { return save(); });
    if (refuseWhileServiceRuns(paths_)) return;
    CTaskList list;
    std::error_code ec;
    // When may_be_missing is set, a missing file starts an empty list; an error from exists() also
    // counts as missing.
    if (!(may_be_missing && !std::filesystem::exists(paths_.tasks_file, ec))) {
        if (!loadTasksOrReport(paths_.tasks_file, list)) return;
    }
    // The list the merge of a later save starts from.
    if (Status loaded = sync_.load(list); !loaded) {
        fail("failed to load the task list from " + paths_.tasks_file.string() + ": " + loaded.error());
        return;
    }
    if (!ensureDataFolders(paths_.data_folder)) {
        fail("cannot create the data folder " + paths_.data_folder.string());
        return;
    }
    addStoredTasks(list, server_);
    ok_ = true;
}

int TaskListSession::find(const std::string& name) {
    const int index = service_->indexOf(name);
    // The negative index from indexOf is returned unchanged.
    if (index < 0) fail("no task named " + name);
    return index;
}

bool TaskListSession::save() {
    const MergedSave saved = saveMerged(sync_, *service_, server_);
    // Each conflicting task is printed. The generic error is printed only when no conflict
    // explains the failure.
    for (const std::string& name : saved.conflicts) {
        fail("the task " + name + " was changed by another program while this command ran; nothing was written");
    }
    if (!saved.saved && saved.conflicts.empty() && !saved.error.empty()) fail(saved.error);
    return saved.saved;
}

bool TaskListSession::report(const EditOutcome& outcome) {
    if (!outcome.ok()) {
        fail(outcome.refusal);
        return false;
    }
    if (!outcome.saved) {
        fail("failed to save the task list to " + paths_.tasks_file.string());
        return false;
    }
    return true;
}

}  // namespace keelvault::cli
