#include "core/editing/task_name_rules.h"

#include <algorithm>

namespace keelvault {

namespace {

// A control character would end up in a file name or cut it short (NUL); a
// '/' would make a folder of the name wherever it is used in a path.
bool forbiddenInName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '/';
}

}  // namespace

std::string proposedTaskName(const std::string& stored_name, int task_count) {
    if (!stored_name.empty()) return stored_name;
    return "Task " + std::to_string(task_count + 1);
}

CheckResult<TaskNameTexts, TaskNameField> checkTaskName(const TaskNameTexts& texts,
                                                        const std::vector<std::string>& task_names, int edit_index) {
    if (texts.name.empty()) return refuse("Please input task name!", TaskNameField::Name);
    if (std::any_of(texts.name.begin(), texts.name.end(), forbiddenInName)) {
        return refuse(kTaskNameCharactersMessage, TaskNameField::Name);
    }
    if (texts.name.size() > kMaxTaskNameBytes) return refuse(kTaskNameLengthMessage, TaskNameField::Name);
    for (size_t i = 0; i < task_names.size(); ++i) {
        if (static_cast<int>(i) == edit_index) continue;
        if (task_names[i] == texts.name) {
            return refuse("The task name is already existed!\nPlease choose a different task name.",
                          TaskNameField::Name);
        }
    }
    return texts;
}

}  // namespace keelvault
