#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/editing/check_result.h"

namespace keelvault {

// The task name page: "Task Name" and "Comment".
enum class TaskNameField { Name };

struct TaskNameTexts {
    std::string name;
    std::string comment;
};

// The longest task name, in bytes: the task's log file name (the name, the
// creation time and ".log") must still fit a file name of the file system.
inline constexpr size_t kMaxTaskNameBytes = 200;

inline constexpr const char* kTaskNameCharactersMessage = "The task name can't contain control characters or '/'!";
inline constexpr const char* kTaskNameLengthMessage = "The task name is too long (at most 200 bytes)!";

// The name first shown: the stored name, or "Task N" with N the number of
// tasks in the list plus one. It is not made unique; the check refuses it.
std::string proposedTaskName(const std::string& stored_name, int task_count);

// The name as typed (no trimming) must not be empty, must hold no control
// character (NUL, line breaks, tabs, ...) and no '/', must fit
// kMaxTaskNameBytes, and must differ, exactly and case-sensitively, from
// every name in `task_names` except the one at `edit_index` (-1 for a new
// task).
CheckResult<TaskNameTexts, TaskNameField> checkTaskName(const TaskNameTexts& texts,
                                                        const std::vector<std::string>& task_names, int edit_index);

}  // namespace keelvault
