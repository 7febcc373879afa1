/*
 * Implements keelvault-cli history: loads the task list, finds the task by name, reads the run
 * history file in the data folder, and prints that task's recorded runs as an aligned table or as
 * JSON. Runs are looked up under the task's log name, not its display name. In the table, a failed
 * run's note is its first error, and any other run's note is the trend text runTrend gives for its
 * position in the list. The JSON keeps a trend for every run that has one, failed or not.
 */
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/task_json.h"
#include "core/model/run_history.h"
#include "core/scheduler/run_history_text.h"
#include "core/scheduler/run_progress.h"
#include "core/scheduler/schedule.h"

namespace keelvault::cli {

namespace {

// "Success", or "Verify: Success" for a verify of one of the task's backups.
std::string resultColumn(const RunRecord& run) {
    const std::string result = runResultText(run);
    // Verify runs of the task's backups get a prefix, so they stand apart from the task's own runs
    // in the same table.
    return run.kind == kRunKindVerify ? "Verify: " + result : result;
}

// What to say after the numbers: why it failed, or what stands out.
std::string noteOf(const std::vector<RunRecord>& runs, size_t index) {
    const RunRecord& run = runs[index];
    // A failure shows its first error instead of a trend, even if runTrend would also flag it.
    if (run.result == kRunFailed) return run.first_error;
    return runTrendText(runTrend(runs, index));
}

// One line of the table; the note goes last, whatever its length.
std::string tableLine(const std::string& start, const std::string& result, const std::string& duration,
                      const std::string& size, const std::string& files, const std::string& note) {
    // The fixed columns plus separators take 83 characters, well under 160. Longer fields widen
    // their column, and snprintf cuts the whole prefix at 159.
    char columns[160];
    std::snprintf(columns, sizeof columns, "%-28s %-24s %9s %10s %6s  ", start.c_str(), result.c_str(),
                  duration.c_str(), size.c_str(), files.c_str());
    std::string line = columns + note;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

void printText(const TaskRuns& task, const CSystemOptions& options) {
    std::cout << tableLine("Start", "Result", "Duration", "Size", "Files", "Note");
    for (size_t i = 0; i < task.runs.size(); ++i) {
        const RunRecord& run = task.runs[i];
        std::cout << tableLine(formatTaskTime(run.started, options.date_format, options.time_format, true),
                               resultColumn(run), durationText(run.seconds), byteSizeText(run.bytes),
                               std::to_string(run.files), noteOf(task.runs, i));
    }
}

void printJsonRuns(const std::string& name, const TaskRuns& task) {
    Json runs = Json::array();
    for (size_t i = 0; i < task.runs.size(); ++i) {
        Json run = runRecordJson(task.runs[i]);
        const std::string trend = runTrendText(runTrend(task.runs, i));
        // The trend key is left out when there is no trend, so consumers must treat it as
        // optional.
        if (!trend.empty()) run["trend"] = trend;
        runs.push_back(std::move(run));
    }
    std::cout << printJson(Json{{"task", name}, {"runs", std::move(runs)}});
}

}  // namespace

int runHistory(const Paths& paths, const std::string& name, bool json) {
    CTaskList list;
    if (!loadTasksOrReport(paths.tasks_file, list)) return 1;
    const int index = findTaskByName(list, name);
    if (index < 0) return fail("history", "no task named " + name);
    RunHistory history;
    // A damaged history file is reported but not fatal; the command goes on with whatever history
    // holds and still exits 0.
    if (const Status loaded = loadRunHistory(runHistoryPath(paths.data_folder), history); !loaded) {
        // Damaged: the next run starts it anew; until then there is nothing to show.
        std::cerr << "keelvault-cli history: " << loaded.error() << "\n";
    }
    const auto found = history.find(list.at(index).log_name);
    // A task with no recorded runs gets an empty TaskRuns, so JSON output is an empty array while
    // the table path prints a sentence.
    const TaskRuns runs = found == history.end() ? TaskRuns{} : found->second;
    if (json) {
        printJsonRuns(name, runs);
    } else if (runs.runs.empty()) {
        std::cout << "No runs recorded for " << name << ".\n";
    } else {
        printText(runs, loadOptionsOrDefaults(paths.data_folder));
    }
    // Finding no runs is not an error, so the status is 0.
    return 0;
}

}  // namespace keelvault::cli
