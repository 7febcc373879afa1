// verify: restores a backup into scratch databases and compares every table
// with the digests recorded when it was written.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>

#include "cli/cli_common.h"
#include "cli/run_watch.h"
#include "core/engine/backup_verify.h"
#include "core/model/server_list_file.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/scheduler/task_server.h"

namespace keelvault::cli {

namespace {

constexpr const char* kCommand = "verify";

// Exit statuses.
constexpr int kVerifyEqual = 0;
constexpr int kVerifyFailed = 1;  // also usage and connection errors
constexpr int kVerifyDifferent = 2;
constexpr int kVerifyCanceled = 3;

std::string recordTimeText(const CBackupRecord& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute, r.second);
    return text;
}

int exitStatusOf(VerifyStatus status) {
    switch (status) {
        case VerifyStatus::Equal:
            return kVerifyEqual;
        case VerifyStatus::Different:
            return kVerifyDifferent;
        case VerifyStatus::Canceled:
            return kVerifyCanceled;
        case VerifyStatus::Failed:
            break;
    }
    return kVerifyFailed;
}

// Runs the verify as a run of the task, on its worker, while this thread
// waits for SIGINT or SIGTERM: a signal stops the task as it stops a run
// (cancelling its server calls after the grace), and the verify still drops
// its scratch databases before it ends. Its lines go to the task's log and
// here, information to standard output, the rest to standard error.
VerifyReport verifyAsRun(const Paths& paths, const CTask& task, const VerifyRequest& request,
                         const std::string& start_line) {
    const StopSignals signals;

    TaskEnvironment env;
    env.data_folder = paths.data_folder;
    env.options = loadOptionsOrDefaults(paths.data_folder);
    std::mutex out_mutex;
    ProgressDisplay display;  // guarded by out_mutex
    env.log_listener = [&out_mutex, &display](const CTask&, const LogRecord& record) {
        std::lock_guard lock(out_mutex);
        display.clear();
        (record.level == kLogInfo ? std::cout : std::cerr) << record.text << std::endl;
    };

    std::mutex report_mutex;
    std::optional<VerifyReport> report;  // guarded by report_mutex
    TaskServer server;
    const int index = server.addTask(task);
    const bool started = server.runOnDemand(index, env, verifyRun(request, start_line, [&](const VerifyReport& done) {
                                                std::lock_guard lock(report_mutex);
                                                report = done;
                                            }));
    if (started) {
        watchRun(signals, server, index, display, out_mutex, [&] {
            std::lock_guard lock(report_mutex);
            return !report.has_value();
        });
    }
    server.stopTask(index);
    std::lock_guard lock(report_mutex);
    if (report) return *report;
    VerifyReport none;
    none.status = started ? VerifyStatus::Canceled : VerifyStatus::Failed;
    return none;
}

}  // namespace

int runVerify(const Paths& paths, const std::string& name, int record_number, const std::string& into, bool list) {
    CTaskList tasks;
    if (!loadTasksOrReport(paths.tasks_file, tasks)) return kVerifyFailed;
    const int index = findTaskByName(tasks, name);
    if (index < 0) return fail(kCommand, "no task named " + name);
    const CTask& task = tasks.at(index);
    if (task.task_type != kTypeBackupToFiles) return fail(kCommand, name + " is not a backup to files task");
    const std::vector<CBackupRecord>& records = task.backups;

    if (list) {
        for (size_t i = 0; i < records.size(); ++i) {
            std::cout << (i + 1) << '\t' << recordTimeText(records[i]) << '\t' << records[i].files.size()
                      << (records[i].files.size() == 1 ? " file" : " files") << '\t'
                      << (hasBackupDigests(records[i]) ? "verifiable" : "no digests") << '\n';
        }
        return 0;
    }
    if (records.empty()) return fail(kCommand, name + " has no backups");
    if (into.empty()) return fail(kCommand, "--into CONNECTION is required (a saved server's name)");
    const int count = static_cast<int>(records.size());
    if (record_number == 0) record_number = count;  // the newest
    if (record_number < 1 || record_number > count) {
        return fail(kCommand, "--record must be between 1 and " + std::to_string(count));
    }

    std::vector<CServerSettings> servers;
    loadServerList(serverListFilePath(paths.data_folder), servers);
    const CServerSettings* target = nullptr;
    for (const CServerSettings& s : servers)
        if (s.connection_name == into) target = &s;
    if (!target) return fail(kCommand, "no server named " + into);

    const CBackupRecord& record = records[static_cast<size_t>(record_number - 1)];
    const std::string start_line = "Verifying the backup " + std::to_string(record_number) + " of " + name + " (" +
                                   recordTimeText(record) + ") on " + into;
    return exitStatusOf(verifyAsRun(paths, task, verifyRequestFor(task, record, *target), start_line).status);
}

}  // namespace keelvault::cli
