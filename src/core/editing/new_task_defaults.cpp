/*
 * Builds the starting state of a new task. newTaskOfType settles the type first, adds the export
 * page's separators only for an export task, and fills the backup options, where only the types
 * that read tables get the consistent snapshot flag. The "newly-created" flags depend on the
 * chosen databases, so they are worked out separately by newSelectionFlags. applyNewSelectionFlags
 * writes them into options kOptNewTables and kOptNewDatabases once the task's databases are known.
 */
#include "core/editing/new_task_defaults.h"

#include <algorithm>

#include "core/editing/export_rules.h"

namespace keelvault {

namespace {

// A database counts as whole only when its selected field equals kWholeDatabase, so any partial
// choice of tables fails this test.
bool isWhole(const CDatabaseItem& database) {
    return database.selected == kWholeDatabase;
}

}  // namespace

bool readsTablesForCopy(int type) {
    switch (type) {
        case kTypeBackupToFiles:
        case kTypeBackupToServer:
        case kTypeBackupToDatabase:
        case kTypeRestoreFromServer:
        case kTypeRestoreFromDatabase:
            return true;
        default:
            return false;
    }
}

CBackupOptions newBackupOptions(int type) {
    CBackupOptions options;
    options.unix_newlines = 1;
    if (readsTablesForCopy(type)) options.flags[kOptConsistentSnapshot] = 1;
    return options;
}

CExportOptions newExportOptions(uint8_t format) {
    // The texts the export page shows for the format, read as it reads them.
    const ExportTypeDefaults typed = exportTypeDefaults(format);
    CExportOptions options;
    options.format = format;
    options.fields_terminated_by = unescapeSeparator(typed.fields_terminated_by);
    options.fields_enclosed_by = unescapeSeparator(typed.fields_enclosed_by);
    options.fields_escaped_by = unescapeSeparator(typed.fields_escaped_by);
    options.lines_terminated_by = unescapeSeparator(typed.lines_terminated_by);
    return options;
}

CTask newTaskOfType(int type, uint8_t export_format) {
    CTask task;
    // An unknown type falls back to kTypeBackupToFiles before anything else reads task_type, so
    // the options set below follow the type that is actually stored.
    task.task_type = static_cast<uint8_t>(isKnownTaskType(type) ? type : kTypeBackupToFiles);
    if (task.task_type == kTypeExport) task.export_options = newExportOptions(export_format);
    task.backup_options = newBackupOptions(task.task_type);
    return task;
}

NewSelectionFlags newSelectionFlags(int type, const std::vector<CDatabaseItem>& databases, bool lists_whole_server) {
    NewSelectionFlags flags;
    switch (type) {
        case kTypeBackupToFiles:
        case kTypeBackupToServer:
            // all_of is true on an empty range, so the empty check keeps a task with no databases
            // from turning new databases on. Example: {whole, partial} with the whole server
            // listed gives new_databases false here and, after the fallthrough, new_tables true.
            flags.new_databases =
                lists_whole_server && !databases.empty() && std::all_of(databases.begin(), databases.end(), isWhole);
            [[fallthrough]];
        case kTypeBackupToDatabase:
        case kTypeRestoreFromDatabase:
            flags.new_tables = std::any_of(databases.begin(), databases.end(), isWhole);
            break;
        default:
            break;  // the restore by server hides both options; the other types have none
    }
    return flags;
}

void applyNewSelectionFlags(CTask& task, bool lists_whole_server) {
    const NewSelectionFlags flags = newSelectionFlags(task.task_type, task.databases, lists_whole_server);
    task.backup_options.flags[kOptNewTables] = flags.new_tables ? 1 : 0;
    task.backup_options.flags[kOptNewDatabases] = flags.new_databases ? 1 : 0;
}

}  // namespace keelvault
