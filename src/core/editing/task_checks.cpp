/*
 * Checks a whole stored task before it is saved, reusing each wizard page's check on texts rebuilt
 * from the task's fields. pagesOf lists each task type's page checks in wizard order.
 * checkTaskForSave runs the type check, then the name check, then those pages, and stops at the
 * first failure. Through failureOf, each page check turns the page's focus field into the JSON
 * name of the task field at fault, so the failure points at what to change in the stored record
 * rather than at a dialog control.
 */
#include "core/editing/task_checks.h"

#include "core/editing/backup_file_rules.h"
#include "core/editing/backup_files_settings_rules.h"
#include "core/editing/buffer_rules.h"
#include "core/editing/database_choice_rules.h"
#include "core/editing/database_selection_rules.h"
#include "core/editing/export_rules.h"
#include "core/editing/restore_file_rules.h"
#include "core/editing/schedule_rules.h"
#include "core/editing/script_rules.h"
#include "core/editing/server_block_rules.h"
#include "core/editing/task_name_rules.h"

namespace keelvault {

namespace {

using Failure = std::optional<TaskCheckFailure>;

// A success gives no failure. Otherwise the page's message is kept and its focus field is
// translated by field_name.
template <typename Value, typename Field, typename FieldName>
Failure failureOf(const CheckResult<Value, Field>& result, FieldName field_name) {
    if (result) return std::nullopt;
    return TaskCheckFailure{result.failure().message, field_name(result.failure().focus)};
}

// The JSON name of a server block field of the "source" or "destination" server.
std::string serverFieldName(const char* server, ServerBlockField field) {
    // Only the port has its own name; every other server block field maps to ".host".
    return std::string(server) + (field == ServerBlockField::Port ? ".port" : ".host");
}

Failure checkName(const CTask& task, const TaskCheckContext& context) {
    // The context holds the task names and edit_index for the name page's check.
    return failureOf(checkTaskName({task.name, task.comment}, context.task_names, context.edit_index),
                     [](TaskNameField) { return "name"; });
}

// A server page of the source role.
Failure checkSourceServer(const CTask& task) {
    return failureOf(checkServerBlock(serverBlockTexts(task.source)),
                     [](ServerBlockField f) { return serverFieldName("source", f); });
}

// A server page of the destination role, with its not-the-source rule.
Failure checkDestinationServer(const CTask& task) {
    auto block = checkServerBlock(serverBlockTexts(task.destination));
    // The not-the-source rule runs only on a block that passed, because it reads block.value().
    if (!block) return failureOf(block, [](ServerBlockField f) { return serverFieldName("destination", f); });
    return failureOf(checkDestinationNotSource(block.value(), task.source, task.task_type),
                     [](ServerBlockField f) { return serverFieldName("destination", f); });
}

// Fields without a named case here map to "databases".
std::string selectionFieldName(SelectionField field) {
    switch (field) {
        case SelectionField::StructureRecords:
            return "backup_options.flags";
        case SelectionField::ExportTables:
            return "export_tables";
        default:
            return "databases";
    }
}

Failure checkDatabases(const CTask& task) {
    const CBackupOptions& b = task.backup_options;
    ChooseDatabasesTexts texts;
    texts.structure = b.structure();
    texts.records = b.records();
    // The restore kind hides the box, and its run ignores the flag.
    texts.new_databases = task.task_type != kTypeRestoreFromServer && b.newDatabases();
    texts.tree = task.databases;
    return failureOf(checkChooseDatabases(texts), selectionFieldName);
}

Failure checkTables(const CTask& task) {
    const CBackupOptions& b = task.backup_options;
    ChooseTablesTexts texts;
    texts.structure = b.structure();
    texts.records = b.records();
    texts.new_tables = b.newTables();
    // The tables page sees one flat list made from every database's tables.
    for (const CDatabaseItem& database : task.databases) {
        texts.tables.insert(texts.tables.end(), database.tables.begin(), database.tables.end());
    }
    texts.source_database = task.source.database;
    return failureOf(checkChooseTables(texts), selectionFieldName);
}

// An empty stored name shows as no entry chosen in the page's list.
std::optional<std::string> listChoice(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return name;
}

Failure checkSourceDatabase(const CTask& task) {
    SourceDatabaseTexts texts{serverBlockTexts(task.source), listChoice(task.source.database)};
    return failureOf(checkSourceDatabasePage(texts), [](DatabasePageField f) -> std::string {
        if (f == DatabasePageField::Host) return "source.host";
        if (f == DatabasePageField::Port) return "source.port";
        return "source.database";
    });
}

Failure checkDestinationDatabase(const CTask& task) {
    const CBackupOptions& b = task.backup_options;
    DestinationDatabaseTexts texts;
    texts.server = serverBlockTexts(task.destination);
    // The run takes its destination database from the backup options, so the
    // name checked is that one.
    if (b.new_database == 0) {
        texts.choice = DestinationChoice::Existing;
        texts.existing = listChoice(b.destination_database);
    } else if (b.new_database == 1) {
        texts.choice = DestinationChoice::New;
        texts.new_name = b.destination_database;
    }
    return failureOf(checkDestinationDatabasePage(texts, task.source), [](DatabasePageField f) -> std::string {
        switch (f) {
            case DatabasePageField::Host:
                return "destination.host";
            case DatabasePageField::Port:
                return "destination.port";
            case DatabasePageField::Choice:
                return "backup_options.new_database";
            default:
                return "backup_options.destination_database";
        }
    });
}

Failure checkBackupFiles(const CTask& task) {
    Failure failure =
        failureOf(checkBackupFilePage(backupFilePageTexts(task.backup_options)), [](BackupFileField f) -> std::string {
            // The path text and its browse button both point at the same stored field.
            if (f == BackupFileField::FileEdit || f == BackupFileField::BrowseButton) {
                return "backup_options.same_file_path";
            }
            return "backup_options.backup_directory";
        });
    // The settings part is checked only after the file page passes, so only one failure is ever
    // reported.
    if (failure) return failure;
    return failureOf(checkBackupSettings(backupSettingsTexts(task.backup_options)),
                     [](BackupSettingsField f) -> std::string {
                         if (f == BackupSettingsField::Format) return "backup_options.file_name_format";
                         return "backup_options.retention_limit";
                     });
}

Failure checkBuffer(const CTask& task) {
    return failureOf(checkBufferPage(bufferTexts(task.buffer_options)),
                     [](BufferField) { return "buffer_options.records"; });
}

Failure checkExportTablesOf(const CTask& task) {
    return failureOf(checkExportTables(task.export_tables), selectionFieldName);
}

Failure checkExportFile(const CTask& task) {
    return failureOf(checkExportPage(exportTexts(task.export_options)), [](ExportField f) -> std::string {
        return f == ExportField::FileType ? "export_options.format" : "export_options.directory";
    });
}

Failure checkScript(const CTask& task) {
    return failureOf(checkScriptText(scriptEditText(task.script)), [](ScriptField) { return "script"; });
}

Failure checkRestoreFiles(const CTask& task) {
    const CRestoreOptions& r = task.restore_options;
    return failureOf(
        checkRestoreFilesPage(task.restore_files, r.continue_on_sql_error != 0, r.continue_on_file_error != 0),
        [](RestoreFilesField) { return "restore_files"; });
}

Failure checkSchedule(const CTask& task) {
    const CSchedule& s = task.schedule;
    // A stored kind the page has no radio button for is no choice at all.
    std::optional<uint8_t> choice;
    // scheduleChoiceFor also maps a kind that has no name to manual. A kind above
    // kScheduleTimeInterval reaches checkSchedulePage as no choice and fails on "schedule.kind".
    if (s.kind <= kScheduleTimeInterval) choice = scheduleChoiceFor(s);
    return failureOf(checkSchedulePage(s, choice), [&s](ScheduleField f) -> std::string {
        switch (f) {
            case ScheduleField::Choice:
                return "schedule.kind";
            case ScheduleField::Minutes:
                return "schedule.interval_minutes";
            case ScheduleField::Hour:
                return "schedule.hour";
            case ScheduleField::Minute:
                return "schedule.minute";
            case ScheduleField::WeekDays:
                return "schedule.week_days";
            case ScheduleField::MonthDays:
                return "schedule.month_days";
            case ScheduleField::Date:
                break;
        }
        // A date failure is pinned to its first bad part: a year of 0 or less names
        // "schedule.year", a month outside 1 to 12 names "schedule.month", and otherwise, as for
        // the 30th of February, the day is at fault.
        if (s.year <= 0) return "schedule.year";
        if (s.month < 1 || s.month > 12) return "schedule.month";
        return "schedule.day";
    });
}

using PageCheck = Failure (*)(const CTask&);

// The pages after the task name page, in wizard order; the compression page
// has no checks.
std::vector<PageCheck> pagesOf(int task_type) {
    // Types that share pages share a list, and only the first failing page of the list is
    // reported.
    switch (task_type) {
        case kTypeBackupToFiles:
            return {checkSourceServer, checkDatabases, checkBackupFiles, checkBuffer, checkSchedule};
        case kTypeBackupToServer:
        case kTypeRestoreFromServer:
            return {checkSourceServer, checkDatabases, checkDestinationServer, checkBuffer, checkSchedule};
        case kTypeBackupToDatabase:
        case kTypeRestoreFromDatabase:
            return {checkSourceDatabase, checkTables, checkDestinationDatabase, checkBuffer, checkSchedule};
        case kTypeExport:
            return {checkSourceServer, checkExportTablesOf, checkExportFile, checkSchedule};
        case kTypeExecuteScript:
            return {checkSourceServer, checkScript, checkSchedule};
        case kTypeRestoreFromFiles:
            return {checkRestoreFiles, checkDestinationServer, checkBuffer, checkSchedule};
        default:
            return {};
    }
}

}  // namespace

std::optional<TaskCheckFailure> checkTaskForSave(const CTask& task, const TaskCheckContext& context) {
    // Only types from kTypeBackupToFiles to kTypeRestoreFromDatabase are accepted. Any other
    // value, such as 0, fails on "task_type" before the name is looked at.
    if (task.task_type < kTypeBackupToFiles || task.task_type > kTypeRestoreFromDatabase) {
        return TaskCheckFailure{"Please choose a task type!", "task_type"};
    }
    // The name is checked first, as the name page comes first in the wizard.
    if (Failure failure = checkName(task, context)) return failure;
    for (PageCheck page : pagesOf(task.task_type)) {
        // Each page sees the whole task, and the first page that fails ends the check with its
        // failure.
        if (Failure failure = page(task)) return failure;
    }
    return std::nullopt;
}

}  // namespace keelvault
