#include <iostream>
#include <optional>

#include "cli/cli_common.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/scheduler/display_text.h"

namespace keelvault::cli {

namespace {

// How often a followed log is looked at.
constexpr long kFollowPollMs = 500;

void printRecords(const std::vector<LogRecord>& records, size_t from, const CSystemOptions& options) {
    for (size_t i = from; i < records.size(); ++i) std::cout << logRecordTxtLine(records[i], options);
    std::cout.flush();
}

// Prints the lines the log gets until SIGINT or SIGTERM. A log that starts
// anew (emptied, or deleted for its size before a run) is printed from its
// first line.
void follow(const std::filesystem::path& logs, const std::string& log_name, LogTail seen,
            const CSystemOptions& options) {
    const StopSignals signals;
    while (!signals.wait(kFollowPollMs)) {
        LogTail now = readLogFrom(logs, log_name, seen.total);
        if (now.head != seen.head || now.total < seen.total) {
            now = readLogFrom(logs, log_name, 0);
        }
        printRecords(now.records, 0, options);
        seen = std::move(now);
    }
}

}  // namespace

int runLog(const Paths& paths, const std::string& name, bool all, bool follow_log) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return 1;
    const int index = findTaskByName(list, name);
    if (index < 0) return fail("log", "no task named " + name);
    const CSystemOptions options = loadOptionsOrDefaults(paths.data_folder);
    const std::string& log_name = list.at(index).log_name;
    const auto logs = logsFolderPath(paths.data_folder);
    if (!follow_log) {
        const std::vector<LogRecord> records = all ? readAllLog(logs, log_name) : readLastLog(logs, log_name, 200);
        printRecords(records, 0, options);
        return 0;
    }
    // One read both prints the start and marks where following goes on.
    LogTail start = readLogFrom(logs, log_name, 0);
    const size_t shown = all ? start.records.size() : std::min<size_t>(start.records.size(), 200);
    printRecords(start.records, start.records.size() - shown, options);
    start.records.clear();
    follow(logs, log_name, std::move(start), options);
    return 0;
}

}  // namespace keelvault::cli
