/*
 * Builds the texts of the task wizard and property sheets (type names, captions, page lists, help
 * topics) from a task type number, and the summary page's text from a CTask. wizardPages is the
 * one table of pages per type: propertyTabs drops its last entry, and wizardCaption takes its size
 * as the step count. taskSummaryText writes through the Lines builder, so every line ends in CR
 * LF. Schedule and export names come from lookups that can return null, which are read here as an
 * empty text.
 */
#include "core/editing/task_sheet_texts.h"

#include <string_view>

namespace keelvault {

namespace {

// A kind with no entry in scheduleKindNames gives an empty text, so the summary's schedule line is
// then only its indent.
const char* summaryScheduleName(int kind) {
    const ScheduleKindNames* names = scheduleKindNames(kind);
    return names ? names->name : "";
}

// A format that exportFormatName does not know gives an empty text instead of a null pointer.
const char* exportTypeWord(int format) {
    const char* name = exportFormatName(format);
    return name ? name : "";
}

// Gathers text line by line, each line ending in CR LF; every call returns the builder, so lines
// chain. indented puts four spaces before the text.
class Lines {
public:
    Lines& line(std::string_view text) {
        text_.append(text);
        text_.append("\r\n");
        return *this;
    }
    Lines& indented(std::string_view text) {
        text_.append("    ");
        return line(text);
    }
    Lines& blank() { return line(""); }
    // Moves the text out, which leaves the builder's text in a valid but unspecified state; call
    // it once, at the end.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// For example, counts {2, 5} give "2 database(s), 5 table(s)".
std::string countsText(const SelectionCounts& counts) {
    return std::to_string(counts.databases) + " database(s), " + std::to_string(counts.tables) + " table(s)";
}

}  // namespace

std::string taskTypeDisplayName(int type) {
    switch (type) {
        case kTypeBackupToFiles:
            return "Backup MySQL databases to SQL/PHP files";
        case kTypeBackupToServer:
            return "Backup MySQL databases to another server";
        case kTypeBackupToDatabase:
            return "Backup a MySQL database to another database";
        case kTypeExport:
            return "Export MySQL tables and views to CSV/XML/HTML/TEXT files";
        case kTypeExecuteScript:
            return "Execute MySQL script";
        case kTypeRestoreFromFiles:
            return "Restore MySQL databases by SQL and GZIP files";
        case kTypeRestoreFromServer:
            return "Restore MySQL databases by another server";
        case kTypeRestoreFromDatabase:
            return "Restore a MySQL database by another database";
        default:
            return "";
    }
}

// Export and Execute script share one suffix; the two restore families differ in whether database
// names must match. The backup types keep the bare display name, and their longer text comes from
// taskTypeChooserDescription.
std::string taskTypeChooserCaption(int type) {
    switch (type) {
        case kTypeExport:
            return taskTypeDisplayName(type) + " (TCP/IP protocol)";
        case kTypeExecuteScript:
            return taskTypeDisplayName(type) + " (TCP/IP protocol)";
        case kTypeRestoreFromFiles:
        case kTypeRestoreFromServer:
            return taskTypeDisplayName(type) + " (TCP/IP, Use SAME database names)";
        case kTypeRestoreFromDatabase:
            return taskTypeDisplayName(type) + " (TCP/IP, Choose ANY database name)";
        default:
            return taskTypeDisplayName(type);
    }
}

std::string taskTypeChooserDescription(int type) {
    switch (type) {
        case kTypeBackupToFiles:
            return "Backup one/multiple MySQL database(s) on a remote/local server to the local SQL/PHP file(s) via "
                   "TCP/IP protocol (Use SAME database names)";
        case kTypeBackupToServer:
            return "Backup one/multiple MySQL database(s) on a remote/local server to another remote/local server via "
                   "TCP/IP protocol (Use SAME database names)";
        case kTypeBackupToDatabase:
            return "Backup one MySQL database on a remote/local server to another database on the different/same "
                   "server via TCP/IP protocol (Choose ANY database name)";
        default:
            return "";
    }
}

// The order of each list is the order of the pages, and Summary comes last for every known type.
// propertyTabs relies on that, and the size gives wizardCaption its step count: Backup to files
// has 8 pages, so step 3 reads "Step 3 of 8".
std::vector<TaskPage> wizardPages(int type) {
    using P = TaskPage;
    switch (type) {
        case kTypeBackupToFiles:
            return {P::TaskName,    P::SourceServer, P::ChooseDatabases, P::BackupFile,
                    P::Compression, P::Buffer,       P::Schedule,        P::Summary};
        case kTypeBackupToServer:
        case kTypeRestoreFromServer:
            return {P::TaskName, P::SourceServer, P::ChooseDatabases, P::DestinationServer,
                    P::Buffer,   P::Schedule,     P::Summary};
        case kTypeBackupToDatabase:
        case kTypeRestoreFromDatabase:
            return {P::TaskName, P::SourceDatabase, P::ChooseTables, P::DestDatabase,
                    P::Buffer,   P::Schedule,       P::Summary};
        case kTypeExport:
            return {P::TaskName, P::SourceServer, P::SelectTables, P::ExportFile, P::Schedule, P::Summary};
        case kTypeExecuteScript:
            return {P::TaskName, P::SourceServer, P::SqlScript, P::Schedule, P::Summary};
        case kTypeRestoreFromFiles:
            return {P::TaskName, P::RestoreFiles, P::DestinationServer, P::Buffer, P::Schedule, P::Summary};
        default:
            return {};
    }
}

std::vector<TaskPage> propertyTabs(int type) {
    std::vector<TaskPage> tabs = wizardPages(type);
    // Removes the Summary page; the check keeps an unknown type's empty list from being popped.
    if (!tabs.empty()) tabs.pop_back();
    return tabs;
}

// The step is shown as given and is not checked against the page count.
std::string wizardCaption(int type, int step) {
    if (!isKnownTaskType(type)) return "Task Wizard";
    return "Task Wizard - " + taskTypeDisplayName(type) + " - Step " + std::to_string(step) + " of " +
           std::to_string(wizardPages(type).size());
}

std::string welcomeText(int type) {
    return "Create a new task to schedule " + taskTypeDisplayName(type) + ".";
}

std::string propertySheetTitle(const CTask& task, bool edit_mode) {
    return std::string(edit_mode ? "Edit Task - " : "Task Properties - ") + task.name + " - " +
           taskTypeDisplayName(task.task_type);
}

// For example, type 3 gives "taskwizard/tasktype3.html"; the type is not checked.
std::string taskTypeHelpTopic(int type) {
    return "taskwizard/tasktype" + std::to_string(type) + ".html";
}

// A database counts when its selected value is anything but kNotSelected, and only the tables of
// counted databases are looked at, each one counting when its selected value is nonzero. For
// example, an unselected database with 4 marked tables plus a selected one with 2 of 3 tables
// marked give {1, 2}.
SelectionCounts selectionCounts(const std::vector<CDatabaseItem>& databases) {
    SelectionCounts counts;
    for (const CDatabaseItem& database : databases) {
        if (database.selected == kNotSelected) continue;
        ++counts.databases;
        for (const CTableItem& table : database.tables) {
            if (table.selected != 0) ++counts.tables;
        }
    }
    return counts;
}

// Restore from files has no source server, so it gets no source line; an unknown type gets neither
// a server line nor a type section. Each section leaves its last line without a trailing blank
// line, and the schedule part adds one.
std::string taskSummaryText(const CTask& task) {
    const int type = task.task_type;
    Lines out;
    out.line("Task name:").indented(task.name).blank();
    out.line("Task type:").indented(taskTypeDisplayName(type)).blank();
    if (type == kTypeExecuteScript) {
        out.line("MySQL server:").indented(task.source.host).blank();
    } else if (type != kTypeRestoreFromFiles && isKnownTaskType(type)) {
        out.line("Source MySQL server:").indented(task.source.host).blank();
    }
    switch (type) {
        case kTypeBackupToFiles: {
            out.line("Backup information:").indented(countsText(selectionCounts(task.databases))).blank();
            const CBackupOptions& options = task.backup_options;
            // Only kSameFileEachTime shows the single file's path; any other mode shows the
            // folder.
            if (options.flag(kOptFileMode) == kSameFileEachTime) {
                out.line("To file:").indented(options.same_file_path);
            } else {
                out.line("To folder:").indented(options.backup_directory);
            }
            break;
        }
        case kTypeBackupToServer:
        case kTypeBackupToDatabase:
        case kTypeRestoreFromServer:
        case kTypeRestoreFromDatabase: {
            const bool restore = type == kTypeRestoreFromServer || type == kTypeRestoreFromDatabase;
            out.line(restore ? "Restore information:" : "Backup information:")
                .indented(countsText(selectionCounts(task.databases)))
                .blank();
            out.line("Destination MySQL server:").indented(task.destination.host);
            break;
        }
        case kTypeExport:
            // The count here is the number of export_tables entries, not a selectionCounts result.
            out.line("Export information:").indented(std::to_string(task.export_tables.size()) + " table(s)").blank();
            // Two indented lines: the format's name, then the directory.
            out.line("To file ( type and directory ):")
                .indented(exportTypeWord(task.export_options.format))
                .indented(task.export_options.directory);
            break;
        case kTypeExecuteScript:
            out.line("SQL script:").indented(std::to_string(task.script.size()) + " statement(s)");
            break;
        case kTypeRestoreFromFiles:
            out.line("Backup Files:").indented(std::to_string(task.restore_files.size()) + " file(s)").blank();
            out.line("MySQL server:").indented(task.destination.host);
            break;
        default:
            break;
    }
    // This blank line separates the schedule from the type section, whose last line has none.
    out.blank().line("Task schedule:").indented(summaryScheduleName(task.schedule.kind));
    return out.take();
}

}  // namespace keelvault
