#pragma once

#include "core/model/task.h"
#include "core/scheduler/task_environment.h"

namespace keelvault {

// What a retention pass did; true when it deleted any copy.
struct RetentionOutcome {
    int deleted = 0;          // copies dropped from the list
    bool list_saved = false;  // the task list was saved after
    explicit operator bool() const { return deleted > 0; }
};

// Deletes the expired backup copies of a backup-to-files task (by age or by
// count, from its backup options): files, then the copy's folder if it is
// empty, then the entry. A file that cannot be deleted stays. After any
// deletion saves the task list once and logs one line. Touches the disk only
// when a copy has expired.
RetentionOutcome applyRetention(CTask& task, TaskEnvironment& env);

}  // namespace keelvault
