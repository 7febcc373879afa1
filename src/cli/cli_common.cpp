/*
 * Helpers shared by the keelvault-cli subcommands: finding the data folder and task list, guarding
 * a list that a running service owns, loading tasks and options with the error already printed,
 * reading input from a file or standard input, and waiting for a stop signal. Refusal checks two
 * things: the data folder's service and the lock file beside the list. Together they guard a list
 * named with --tasks even when the command runs with another data folder. StopSignals must exist
 * before worker threads start, because POSIX threads inherit the signal mask in force when they
 * are created.
 */
#include "cli/cli_common.h"

#include <iostream>
#include <iterator>
#include <sstream>

#include "core/editing/task_list_service.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "core/platform/service_probe.h"

namespace keelvault::cli {

Paths makePaths(const std::string& tasks_option) {
    Paths paths;
    paths.data_folder = dataFolder();
    // An empty --tasks value means the default list file in the data folder.
    paths.tasks_file = tasks_option.empty() ? tasksFilePath(paths.data_folder) : std::filesystem::path(tasks_option);
    return paths;
}

std::filesystem::path taskListLockPath(const std::filesystem::path& tasks_file) {
    // Beside the file itself, so that every path to it (relative, through a link) finds the same lock.
    std::error_code ec;
    // weakly_canonical resolves links and ".." for the part of the path that exists. On error the
    // code falls back to a plain absolute path, which leaves links unresolved. For example,
    // "dir/t.tsk" gives "dir/.t.tsk.lock".
    std::filesystem::path file = std::filesystem::weakly_canonical(tasks_file, ec);
    if (ec) file = std::filesystem::absolute(tasks_file, ec);
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

bool refuseWhileServiceRuns(const Paths& paths) {
    // Either check alone is enough to refuse: the data folder's service answering, or another
    // process holding the list's lock.
    if (!probeServiceRunning(paths.data_folder) && !lockFileHeld(taskListLockPath(paths.tasks_file))) return false;
    std::cerr << kServiceRunningMessage << "\n";
    return true;
}

int fail(const std::string& command, const std::string& text) {
    std::cerr << "keelvault-cli " << command << ": " << text << "\n";
    return 1;
}

bool loadTasksOrReport(const std::filesystem::path& tasks_file, CTaskList& list) {
    std::error_code ec;
    if (!std::filesystem::exists(tasks_file, ec)) {
        std::cerr << "keelvault-cli: task list file " << tasks_file.string() << " does not exist\n";
        return false;
    }
    if (!loadTaskList(tasks_file, list)) {
        std::cerr << "keelvault-cli: failed to load the task list from " << tasks_file.string()
                  << " (unreadable, damaged or not a task list file)\n";
        return false;
    }
    return true;
}

CSystemOptions loadOptionsOrDefaults(const std::filesystem::path& data_folder) {
    CSystemOptions options;
    // The load's result is not checked, so with no options file the caller gets a
    // default-constructed CSystemOptions.
    loadOptions(optionsFilePath(data_folder), options);
    return options;
}

int findTaskByName(const CTaskList& list, const std::string& name) {
    for (int i = 0; i < list.count(); ++i) {
        // The first match wins, so with duplicate names the lowest index is returned.
        if (list.at(i).name == name) return i;
    }
    return -1;
}

bool readInput(const std::string& command, const std::string& file, std::string& out) {
    if (file == "-") {
        std::ostringstream text;
        // Reads standard input to end of file in one go.
        text << std::cin.rdbuf();
        out = text.str();
        return true;
    }
    if (!readWholeFile(file, out)) {
        fail(command, "cannot read " + file);
        return false;
    }
    return true;
}

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // The previous mask is kept so that the destructor restores exactly what was there before, not
    // an empty mask.
    pthread_sigmask(SIG_BLOCK, &signals_, &old_mask_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

bool StopSignals::wait(long ms) const {
    // Splits milliseconds into seconds and nanoseconds, for example 1500 gives {1, 500000000}.
    timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    // Because both signals are blocked, sigtimedwait takes a pending one off the queue instead of
    // letting it end the process. A timeout or an interruption returns -1, which counts as no
    // stop.
    const int sig = sigtimedwait(&signals_, nullptr, &timeout);
    return sig == SIGINT || sig == SIGTERM;
}

}  // namespace keelvault::cli
