#include <iostream>

#include "cli/cli_common.h"
#include "core/platform/data_folder.h"
#include "core/platform/service_probe.h"
#include "core/scheduler/display_text.h"

namespace keelvault::cli {

namespace {

// Whether the desktop program runs this list: it holds its lock on the data
// folder, and the list is that folder's own.
bool desktopRunsList(const Paths& paths) {
    if (!desktopLockHeld(paths.data_folder)) return false;
    std::error_code ec;
    return std::filesystem::equivalent(paths.tasks_file, tasksFilePath(paths.data_folder), ec);
}

}  // namespace

int runList(const Paths& paths) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return 1;
    const CSystemOptions options = loadOptionsOrDefaults(paths.data_folder);
    const bool service_running = probeServiceRunning(paths.data_folder);
    const bool desktop = !service_running && desktopRunsList(paths);
    for (int i = 0; i < list.count(); ++i) {
        TaskRowText row = taskRowText(list.at(i), options, service_running);
        // The desktop's workers run these tasks; the file says what they do.
        const uint8_t status = list.at(i).status.load();
        if (desktop && status == kStatusWaiting) row.status = "Waiting (desktop)";
        if (desktop && status == kStatusRunning) row.status = "Running (desktop)";
        std::cout << row.name << '\t' << row.status << '\t' << row.last_run << '\t' << row.next_run << '\t' << row.type
                  << '\t' << row.schedule << '\n';
    }
    return 0;
}

}  // namespace keelvault::cli
