/*
 * Prints the task list, or the one task with the given name, as JSON on standard output, passing
 * show_passwords to the JSON writer. A failed load or an unknown name returns a nonzero status.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/task_json.h"

namespace keelvault::cli {

int runShow(const Paths& paths, bool show_passwords) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return 1;
    std::cout << taskListToJson(list, show_passwords);
    return 0;
}

int runExport(const Paths& paths, const std::string& name, bool show_passwords) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return 1;
    const int index = findTaskByName(list, name);
    if (index < 0) return fail("export", "no task named " + name);
    std::cout << printJson(taskToJson(list.at(index), show_passwords));
    return 0;
}

}  // namespace keelvault::cli
