#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/task_time.h"

namespace keelvault {

// Task type codes.
enum TaskType : uint8_t {
    kTypeBackupToFiles = 1,
    kTypeBackupToServer = 2,
    kTypeBackupToDatabase = 3,
    kTypeExport = 4,
    kTypeExecuteScript = 5,
    kTypeRestoreFromFiles = 6,
    kTypeRestoreFromServer = 7,
    kTypeRestoreFromDatabase = 8,
};

// Task status codes.
enum TaskStatus : uint8_t {
    kStatusWaiting = 1,
    kStatusIdle = 2,
    kStatusRunning = 3,
    kStatusService = 100,
};

// Schedule kinds.
enum ScheduleKind : uint8_t {
    kScheduleManual = 0,
    kScheduleEveryDay = 1,
    kScheduleEveryWeek = 2,
    kScheduleEveryMonth = 3,
    kScheduleSpecialDate = 4,
    kScheduleTimeInterval = 5,
};

// A code of 1..8.
bool isKnownTaskType(int type);
// "Backup to SQL/PHP files" and friends: the name shown in lists and summaries;
// "Unknown" for a code outside 1..8.
const char* taskTypeName(int type);
// "Waiting...", "Stop", "Running...", "Service..." or "Unknown".
const char* taskStatusText(int status);

// The names of a schedule kind: `name` on the schedule page, its view and
// the task summary; `list_text` in the task list, which says "Minutes" for
// a time interval.
struct ScheduleKindNames {
    ScheduleKind kind;
    const char* name;
    const char* list_text;
};
// The names of a stored kind; nullptr for a code outside 0..5.
const ScheduleKindNames* scheduleKindNames(int kind);
// "Manual", "Every Day", ..., "Minutes", or "Unknown".
const char* scheduleKindText(int kind);

struct CServerSettings {
    std::string connection_name;
    std::string host = "localhost";
    int32_t port = 3306;
    std::string user = "root";
    std::string password;
    std::string database;
    std::string comment;
    uint8_t save_password = 0;
    uint8_t use_compression = 0;
    uint8_t use_ssl = 0;
    uint8_t reserved2 = 0;

    bool operator==(const CServerSettings&) const = default;
};

// CTableItem::kind.
enum TableKind : uint8_t { kKindUnknown = 0, kKindTable = 1, kKindView = 2 };

// CTableItem::selected as the selection pages write a chosen table (a
// checked box).
inline constexpr uint8_t kTableChosen = 2;

// CDatabaseItem::selected. A whole database (2) takes every table, with the
// "new tables" option those created later too.
enum DatabaseSelection : uint8_t { kNotSelected = 0, kSomeTables = 1, kWholeDatabase = 2 };

struct CTableItem {
    uint8_t selected = 0;  // any non-zero value counts as chosen
    uint8_t kind = 0;      // TableKind
    std::string database;
    std::string table;

    bool operator==(const CTableItem&) const = default;
};

struct CDatabaseItem {
    uint8_t selected = 0;  // DatabaseSelection
    std::string name;
    std::vector<CTableItem> tables;

    bool operator==(const CDatabaseItem&) const = default;
};

// CExportOptions::format; any other value writes TEXT.
enum ExportFormat : uint8_t { kExportCsv = 1, kExportXml = 2, kExportHtml = 3, kExportText = 4 };
// "CSV", "XML", "HTML" or "TEXT"; nullptr for a code outside 1..4.
const char* exportFormatName(int format);
inline bool isKnownExportFormat(int format) {
    return exportFormatName(format) != nullptr;
}

struct CExportOptions {
    uint8_t format = kExportCsv;  // ExportFormat
    std::string directory;
    std::string fields_terminated_by;
    std::string fields_enclosed_by;
    std::string fields_escaped_by;
    std::string lines_terminated_by;
    uint8_t column_names_on_top = 0;

    bool operator==(const CExportOptions&) const = default;
};

// Indexes of the 29 option bytes of CBackupOptions::flags.
enum BackupFlag : int {
    kOptStructure = 0,
    kOptRecords = 1,
    kOptLockTables = 2,
    kOptFlushTables = 3,
    kOptQuoteNames = 4,
    kOptSetCharset = 5,
    kOptNewTables = 6,
    kOptNewDatabases = 7,
    kOptFlushLogs = 8,
    kOptConsistentSnapshot = 9,
    kOptCreateDatabase = 10,
    kOptAddLockTables = 11,
    kOptDropTable = 12,
    kOptDeleteRecords = 13,
    kOptSetNames = 14,
    kOptCompleteInsert = 15,
    kOptInsertDelayed = 16,
    kOptMultipleRows = 17,
    kOptReplace = 18,
    kOptInsertIgnore = 19,
    kOptAutocommit = 20,
    kOptForeignKeyChecks = 21,
    kOptUniqueChecks = 22,
    kOptSqlNotes = 23,
    kOptKeywordColumns = 24,
    kOptDisableKeys = 25,
    kOptFileType = 26,   // BackupFileType
    kOptFileMode = 27,   // BackupFileMode
    kOptGrouping = 28,   // BackupGrouping
    kBackupFlagCount = 29,
};

// The values of the option bytes kOptFileType, kOptFileMode and kOptGrouping.
enum BackupFileType : uint8_t { kFileTypeSql = 1, kFileTypePhp = 2 };
enum BackupFileMode : uint8_t { kSameFileEachTime = 1, kNewFilesEachTime = 2 };
enum BackupGrouping : uint8_t { kOneFile = 1, kFilePerDatabase = 2, kFilePerTable = 3 };

// CBackupOptions::retention_kind: keep everything, delete copies older than
// the limit in days, or keep at most the limit in copies.
enum RetentionKind : uint8_t { kKeepEverything = 0, kRetainByAge = 1, kRetainByCount = 2 };

struct CBackupOptions {
    std::array<uint8_t, kBackupFlagCount> flags = defaultFlags();
    std::string same_file_path;
    std::string backup_directory;
    std::string file_name_format = "%HOST%_%DATE%_%TIME%";
    uint8_t retention_kind = kKeepEverything;  // RetentionKind
    int32_t retention_limit = 0;
    uint8_t date_time_subdir = 0;
    uint8_t unix_newlines = 0;
    uint8_t reserved36 = 0;
    uint8_t new_database = 0;
    std::string destination_database;
    uint8_t gzip = 0;
    int32_t compression_level = 5;

    uint8_t flag(int index) const { return flags[static_cast<size_t>(index)]; }
    static std::array<uint8_t, kBackupFlagCount> defaultFlags();

    // The options as runs and pages read them: any non-zero byte is on.
    bool isSet(BackupFlag option) const { return flag(option) != 0; }
    bool structure() const { return isSet(kOptStructure); }
    bool records() const { return isSet(kOptRecords); }
    bool lockTables() const { return isSet(kOptLockTables); }
    bool flushTables() const { return isSet(kOptFlushTables); }
    bool quoteNames() const { return isSet(kOptQuoteNames); }
    bool setCharset() const { return isSet(kOptSetCharset); }
    bool newTables() const { return isSet(kOptNewTables); }
    bool newDatabases() const { return isSet(kOptNewDatabases); }
    bool flushLogs() const { return isSet(kOptFlushLogs); }
    bool consistentSnapshot() const { return isSet(kOptConsistentSnapshot); }
    bool createDatabase() const { return isSet(kOptCreateDatabase); }
    bool addLockTables() const { return isSet(kOptAddLockTables); }
    bool dropTable() const { return isSet(kOptDropTable); }
    bool deleteRecords() const { return isSet(kOptDeleteRecords); }
    bool setNames() const { return isSet(kOptSetNames); }
    bool completeInsert() const { return isSet(kOptCompleteInsert); }
    bool insertDelayed() const { return isSet(kOptInsertDelayed); }
    bool multipleRows() const { return isSet(kOptMultipleRows); }
    bool replaceRows() const { return isSet(kOptReplace); }
    bool insertIgnore() const { return isSet(kOptInsertIgnore); }
    bool autocommit() const { return isSet(kOptAutocommit); }
    bool foreignKeyChecks() const { return isSet(kOptForeignKeyChecks); }
    bool uniqueChecks() const { return isSet(kOptUniqueChecks); }
    bool sqlNotes() const { return isSet(kOptSqlNotes); }
    bool keywordColumns() const { return isSet(kOptKeywordColumns); }
    bool disableKeys() const { return isSet(kOptDisableKeys); }
    // The coded bytes; a code outside the enum reads as the first meaning
    // named here: anything but PHP writes SQL, anything but new files keeps
    // the same file, anything but a file per database or per table writes
    // one file, anything but the two limits keeps everything.
    BackupFileType fileType() const { return flag(kOptFileType) == kFileTypePhp ? kFileTypePhp : kFileTypeSql; }
    BackupFileMode fileMode() const {
        return flag(kOptFileMode) == kNewFilesEachTime ? kNewFilesEachTime : kSameFileEachTime;
    }
    BackupGrouping grouping() const {
        const uint8_t code = flag(kOptGrouping);
        return code == kFilePerDatabase || code == kFilePerTable ? static_cast<BackupGrouping>(code) : kOneFile;
    }
    RetentionKind retention() const {
        return retention_kind == kRetainByAge || retention_kind == kRetainByCount
                   ? static_cast<RetentionKind>(retention_kind)
                   : kKeepEverything;
    }
    bool operator==(const CBackupOptions&) const = default;
};

struct CSchedule {
    uint8_t kind = kScheduleManual;
    int32_t hour = 0;
    int32_t minute = 0;
    std::array<uint8_t, 7> week_days{};    // Sunday first
    std::array<uint8_t, 31> month_days{};  // day 1 first
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t every_n_days = 0;
    int32_t interval_minutes = 30;

    bool operator==(const CSchedule&) const = default;
};

struct CRestoreOptions {
    uint8_t continue_on_sql_error = 1;
    uint8_t continue_on_file_error = 1;

    bool operator==(const CRestoreOptions&) const = default;
};

// CRestoreFile::kind; a restore skips any other kind.
enum RestoreFileKind : uint8_t { kRestoreSqlFile = 0, kRestoreGzipFile = 1, kRestoreOtherFile = 101 };

struct CRestoreFile {
    uint8_t kind = kRestoreSqlFile;  // RestoreFileKind
    std::string file_name;
    std::string full_path;
    int32_t size = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t day_of_week = 0;

    bool operator==(const CRestoreFile&) const = default;
};

struct CBackupRecord {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint8_t file_mode = 0;
    uint8_t file_type = 0;
    uint8_t reserved = 0;
    std::string subdirectory;
    std::vector<std::string> files;

    bool operator==(const CBackupRecord&) const = default;
};

// CBufferOptions::mode: statements one at a time, in batches of `records`,
// or all at once.
enum BufferMode : uint8_t { kBufferNone = 0, kBufferRecords = 1, kBufferAll = 2 };

struct CBufferOptions {
    uint8_t mode = kBufferNone;  // BufferMode
    int32_t records = 200;

    // Any other code hands over one statement at a time.
    BufferMode bufferMode() const {
        return mode == kBufferRecords || mode == kBufferAll ? static_cast<BufferMode>(mode) : kBufferNone;
    }
    // The batch size of kBufferRecords; at least one.
    size_t batchRecords() const { return records > 1 ? static_cast<size_t>(records) : 1; }

    bool operator==(const CBufferOptions&) const = default;
};

// One scheduled job. A value object: copies are deep.
//
// Thread use while the task server runs: a worker updates its own task in
// place while the interface thread reads it for display. `status` and
// `run_now` are atomics; the four time stamps and `backups` are guarded by
// mutex(), which is never held across an engine run. Every other field is
// written only while the task has no worker.
class CTask {
public:
    CTask() = default;
    CTask(const CTask& other);
    CTask& operator=(const CTask& other);

    // Field-by-field equality (time stamps and backups read under the locks).
    bool operator==(const CTask& other) const;

    void makeDefault() { *this = CTask(); }
    // status 1 when the schedule kind is not Manual, else 2.
    void applyScheduleStatus();

    std::mutex& mutex() const { return mutex_; }

    std::string ref_text;
    std::atomic<uint8_t> run_now{0};
    std::string name;
    std::string comment;
    uint8_t task_type = kTypeBackupToFiles;
    std::atomic<uint8_t> status{kStatusIdle};
    TaskTime created_at;  // guarded
    TaskTime started_at;  // guarded
    TaskTime last_run;    // guarded
    TaskTime next_run;    // guarded
    std::string log_name;
    CServerSettings source;
    CServerSettings destination;
    CExportOptions export_options;
    std::vector<CTableItem> export_tables;
    CBackupOptions backup_options;
    std::vector<CDatabaseItem> databases;
    CSchedule schedule;
    std::vector<std::string> script;
    std::vector<CBackupRecord> backups;  // guarded
    CRestoreOptions restore_options;
    std::vector<CRestoreFile> restore_files;
    CBufferOptions buffer_options;

private:
    void copyFrom(const CTask& other);
    mutable std::mutex mutex_;
};

// A task name or host made fit for a file name: carriage returns, line
// feeds, tabs and \ / : * ? " < > | removed, blanks trimmed on both ends.
std::string cleanFileNamePart(const std::string& text);

// The log file name of a new task: the cleaned task name, the six parts of
// the creation time without padding, and ".log".
std::string makeLogName(const std::string& task_name, const TaskTime& created);

// The ordered list of tasks.
class CTaskList {
public:
    int count() const { return static_cast<int>(tasks_.size()); }
    CTask& at(int index) { return tasks_.at(static_cast<size_t>(index)); }
    const CTask& at(int index) const { return tasks_.at(static_cast<size_t>(index)); }
    int append(const CTask& task) {
        tasks_.push_back(task);
        return count() - 1;
    }
    void removeAt(int index) { tasks_.erase(tasks_.begin() + index); }
    void replaceAt(int index, const CTask& task) { tasks_.at(static_cast<size_t>(index)) = task; }
    void clear() { tasks_.clear(); }

private:
    std::vector<CTask> tasks_;
};

}  // namespace keelvault
