/*
 * Turns the numeric task type, status, export format and schedule kind codes into display texts,
 * gives CTask a copy and an equality that lock both tasks' mutexes, and builds file-name parts and
 * log names from task names. The lookups return string literals or pointers into a static table,
 * valid for the whole program, with "Unknown" or nullptr for codes they do not know.
 */
#include "core/model/task.h"

#include <cstdio>

namespace keelvault {

bool isKnownTaskType(int type) {
    // Relies on the type codes running without gaps from 1 to 8.
    return type >= kTypeBackupToFiles && type <= kTypeRestoreFromDatabase;
}

const char* taskTypeName(int type) {
    switch (type) {
    case kTypeBackupToFiles: return "Backup to SQL/PHP files";
    case kTypeBackupToServer: return "Backup to another server";
    case kTypeBackupToDatabase: return "Backup to another database";
    case kTypeExport: return "Export to CSV/XML/HTML/TEXT files";
    case kTypeExecuteScript: return "Execute SQL script";
    case kTypeRestoreFromFiles: return "Restore by SQL and GZIP files";
    case kTypeRestoreFromServer: return "Restore by another server";
    case kTypeRestoreFromDatabase: return "Restore by another database";
    default: return "Unknown";
    }
}

const char* taskStatusText(int status) {
    switch (status) {
    case kStatusWaiting: return "Waiting...";
    case kStatusIdle: return "Stop";
    case kStatusRunning: return "Running...";
    case kStatusService: return "Service...";
    default: return "Unknown";
    }
}

const char* exportFormatName(int format) {
    switch (format) {
    case kExportCsv: return "CSV";
    case kExportXml: return "XML";
    case kExportHtml: return "HTML";
    case kExportText: return "TEXT";
    // nullptr rather than "Unknown" here, so isKnownExportFormat can test the result.
    default: return nullptr;
    }
}

namespace {

// In the order of the codes.
constexpr ScheduleKindNames kScheduleKindNames[] = {
    {kScheduleManual, "Manual", "Manual"},
    {kScheduleEveryDay, "Every Day", "Every Day"},
    {kScheduleEveryWeek, "Every Week", "Every Week"},
    {kScheduleEveryMonth, "Every Month", "Every Month"},
    {kScheduleSpecialDate, "Special Date", "Special Date"},
    {kScheduleTimeInterval, "Time Interval", "Minutes"},
};

}  // namespace

// Linear search over the six entries; the pointer returned is into the static table.
const ScheduleKindNames* scheduleKindNames(int kind) {
    for (const ScheduleKindNames& names : kScheduleKindNames) {
        if (names.kind == kind) return &names;
    }
    return nullptr;
}

const char* scheduleKindText(int kind) {
    const ScheduleKindNames* names = scheduleKindNames(kind);
    return names ? names->list_text : "Unknown";
}

std::array<uint8_t, kBackupFlagCount> CBackupOptions::defaultFlags() {
    // Aggregate initialisation: a list shorter than kBackupFlagCount would leave the remaining
    // bytes zero, and a longer one does not compile.
    return {1, 1, 1, 1, 1, 1, 0, 0, 0, 0,   // 0..9
            1, 1, 1, 0, 1, 0, 0, 0, 0, 0,   // 10..19
            0, 1, 1, 1, 1, 1, 1, 2, 1};     // 20..28
}

CTask::CTask(const CTask& other) { copyFrom(other); }

CTask& CTask::operator=(const CTask& other) {
    // Without the self check, copyFrom's scoped_lock would lock the same mutex twice.
    if (this != &other) copyFrom(other);
    return *this;
}

// scoped_lock takes both mutexes with a deadlock-avoiding algorithm, so two threads copying in
// opposite directions cannot block each other.
void CTask::copyFrom(const CTask& other) {
    // Lock both: the source may be a live record a worker updates, the
    // destination may be one the display reads.
    std::scoped_lock lock(mutex_, other.mutex_);
    ref_text = other.ref_text;
    // std::atomic is not copyable, so status and run_now go through load and store.
    run_now.store(other.run_now.load());
    name = other.name;
    comment = other.comment;
    task_type = other.task_type;
    status.store(other.status.load());
    created_at = other.created_at;
    started_at = other.started_at;
    last_run = other.last_run;
    next_run = other.next_run;
    log_name = other.log_name;
    source = other.source;
    destination = other.destination;
    export_options = other.export_options;
    export_tables = other.export_tables;
    backup_options = other.backup_options;
    databases = other.databases;
    schedule = other.schedule;
    script = other.script;
    backups = other.backups;
    restore_options = other.restore_options;
    restore_files = other.restore_files;
    buffer_options = other.buffer_options;
}

bool CTask::operator==(const CTask& other) const {
    // Comparing a task with itself returns early, before its one mutex would be locked twice.
    if (this == &other) return true;
    std::scoped_lock lock(mutex_, other.mutex_);
    return ref_text == other.ref_text && run_now.load() == other.run_now.load() &&
           name == other.name && comment == other.comment && task_type == other.task_type &&
           status.load() == other.status.load() && created_at == other.created_at &&
           started_at == other.started_at && last_run == other.last_run &&
           next_run == other.next_run && log_name == other.log_name && source == other.source &&
           destination == other.destination && export_options == other.export_options &&
           export_tables == other.export_tables && backup_options == other.backup_options &&
           databases == other.databases && schedule == other.schedule && script == other.script &&
           backups == other.backups && restore_options == other.restore_options &&
           restore_files == other.restore_files && buffer_options == other.buffer_options;
}

void CTask::applyScheduleStatus() {
    // One atomic store; any kind other than Manual, an unknown code included, makes the task wait.
    status = schedule.kind != kScheduleManual ? kStatusWaiting : kStatusIdle;
}

std::string cleanFileNamePart(const std::string& text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    // Forbidden characters are dropped, not replaced: "  My/Task: 1 " becomes "MyTask 1" after the
    // trim below.
    for (char c : text) {
        switch (c) {
        case '\r': case '\n': case '\t': case '\\': case '/': case ':': case '*':
        case '?': case '"': case '<': case '>': case '|':
            break;
        default:
            cleaned += c;
        }
    }
    const auto first = cleaned.find_first_not_of(' ');
    // Only spaces are trimmed; an empty or all-space text returns empty.
    if (first == std::string::npos) return {};
    return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

std::string makeLogName(const std::string& task_name, const TaskTime& created) {
    std::string cleaned = cleanFileNamePart(task_name);
    // A name that cleans to nothing becomes "Default", so the log name never starts with the
    // underscore.
    if (cleaned.empty()) cleaned = "Default";
    char stamp[80];
    // The six fields follow the underscore unpadded and unseparated: hour 9, minute 5, second 0
    // end the stamp in "950".
    std::snprintf(stamp, sizeof stamp, "_%d%d%d%d%d%d", created.year, created.month, created.day,
                  created.hour, created.minute, created.second);
    return cleaned + stamp + ".log";
}

}  // namespace keelvault
