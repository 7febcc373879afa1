#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/task.h"

namespace keelvault {

// The desktop, keelvault-cli and the service share one task list file. Each
// keeps the list as it last read or wrote it (the base); what another
// program changed since is the difference between the base and the file,
// and goes into the program's own list task by task.

// A task's identity across programs: its ref_text and log name, set when the
// task is made and kept by every change (a rename too). A list that holds
// one identity twice tells its tasks apart by their order.
std::vector<std::string> taskIdentities(const std::vector<const CTask*>& tasks);
std::vector<std::string> taskIdentities(const CTaskList& list);

// Whether two records define the same task: every field but the run state
// (status, run_now, the four run times and the backup history).
bool sameDefinition(const CTask& a, const CTask& b);
// Whether their definitions differ beyond the name and the comment, which a
// task with a worker may take under its lock; the rest only a task without one.
bool definitionNeedsIdleTask(const CTask& a, const CTask& b);
// `to` takes the definition of `from` and keeps its identity and run state.
void takeDefinition(CTask& to, const CTask& from);

// One task another program added, removed or changed in the file.
struct StoredTaskChange {
    std::string identity;
    std::optional<CTask> base;    // as last read or written here; none: added there
    std::optional<CTask> stored;  // as the file holds it now; none: removed there

    bool definitionChanged() const;
    bool statusChanged() const;
};

// Every task whose record differs between the base and the file's list.
std::vector<StoredTaskChange> storedChanges(const CTaskList& base, const CTaskList& stored);

// What becomes of one change in a program whose own record of the task is
// `mine` (nullptr when it has none: never had it, or removed it).
enum class MergeStep { Nothing, Add, Remove, Update };
struct MergeDecision {
    MergeStep step = MergeStep::Nothing;
    // Both programs changed the task: the other program wrote first, so its
    // change stands and this one's is given up.
    bool conflict = false;
    bool take_definition = false;
    bool take_status = false;
};
MergeDecision decideMerge(const StoredTaskChange& change, const CTask* mine);

// The other program's run records go into `mine` (under its lock, so a
// worker may own it): the later of the two last runs and start times, and
// the backups it added or removed.
void mergeRunRecords(CTask& mine, const StoredTaskChange& change);

// The message of a task whose change here was given up.
std::string conflictMessage(const std::string& task_name);

}  // namespace keelvault
