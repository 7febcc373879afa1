/*
 * Maps backup options to a file layout and builds the names of backup folders and files from
 * placeholder patterns. backupFilePath takes the configured format, or a default for the grouping,
 * and fills its placeholders with cleaned values. It then puts the file folder in front and the
 * extension for the file type behind. backupFolderFor derives the base directory and an optional
 * date-time subfolder; prepareBackupFolder also creates them. expandDestinationName uses the same
 * expansion with stricter cleaning and leaves %TABLE% untouched.
 */
#include "core/engine/backup_naming.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace keelvault {

BackupLayout backupLayoutFor(const CBackupOptions& options) {
    // Any file mode other than new files each time gives the same-file layout, whatever the
    // grouping says.
    if (options.fileMode() != kNewFilesEachTime) return BackupLayout::SameFile;
    switch (options.grouping()) {
        case kFilePerDatabase:
            return BackupLayout::PerDatabase;
        case kFilePerTable:
            return BackupLayout::PerTable;
        default:
            return BackupLayout::OneFile;
    }
}

std::string defaultFileNameFormat(int grouping) {
    switch (grouping) {
        case kFilePerDatabase:
            return "%HOST%_%DATABASE%_%DATE%_%TIME%";
        case kFilePerTable:
            return "%HOST%_%DATABASE%_%TABLE%_%DATE%_%TIME%";
        // Any grouping other than per database or per table gets the host, date and time format.
        default:
            return "%HOST%_%DATE%_%TIME%";
    }
}

std::string backupFileExtension(uint8_t file_type) {
    // Only the PHP file type gets ".php"; every other type gets ".sql".
    return file_type == kFileTypePhp ? ".php" : ".sql";
}

std::string backupDateText(const TaskTime& t) {
    char buf[48];
    // For example, 2006-05-01 comes from year 2006, month 5, day 1; the buffer leaves room for
    // years longer than four digits.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

std::string backupTimeText(const TaskTime& t) {
    char buf[48];
    // Time parts are joined with '-', so 9:05:07 becomes "09-05-07" and the folder name becomes
    // "2006-05-01_09-05-07".
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string backupDateTimeFolderName(const TaskTime& t) {
    return backupDateText(t) + "_" + backupTimeText(t);
}

namespace {

std::string withoutPathSeparators(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Only '/', '\\' and NUL are dropped; dots, blanks and every other character stay.
        if (c != '/' && c != '\\' && c != '\0') out += c;
    }
    return out;
}

// Without '.', '\\' and '/', and without blanks and tabs at the ends.
std::string withoutPathMarks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '.' && c != '\\' && c != '/') out += c;
    }
    // If only blanks and tabs remain, the result is empty; " my.host " becomes "myhost".
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    std::string out;
    size_t from = 0;
    // Each search resumes after the inserted value, so a value containing the placeholder is not
    // expanded again by this call.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + placeholder.size();
    }
    // from stays 0 only when nothing matched, since any match moves it past a non-empty
    // placeholder; the text is then left as it was.
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// One placeholder after the other, in this order, with the values cleaned
// as the name's use needs; a placeholder without a value stays.
std::string expandPlaceholders(const std::string& pattern, const std::string& task_name, const std::string& host,
                               const std::string& database, const std::optional<std::string>& table,
                               const TaskTime& start) {
    // Each step works on the whole name, so a task name containing "%HOST%" is also replaced in
    // the next step.
    std::string name = pattern;
    replaceAll(name, "%TASKNAME%", task_name);
    replaceAll(name, "%HOST%", host);
    replaceAll(name, "%DATABASE%", database);
    // With no table given, a "%TABLE%" in the pattern stays in the name literally.
    if (table) replaceAll(name, "%TABLE%", *table);
    replaceAll(name, "%DATE%", backupDateText(start));
    replaceAll(name, "%TIME%", backupTimeText(start));
    return name;
}

}  // namespace

std::string replaceFileNamePlaceholders(const std::string& format, const BackupNameValues& values) {
    // The table is always passed, so "%TABLE%" is replaced here even when the table text is empty.
    return expandPlaceholders(format, cleanFileNamePart(values.task_name), cleanFileNamePart(values.host),
                              withoutPathSeparators(values.database), withoutPathSeparators(values.table),
                              values.start);
}

std::string expandDestinationName(const std::string& pattern, const std::string& task_name,
                                  const std::string& source_host, const std::string& database, const TaskTime& start) {
    // The task name and host lose dots, separators and outer blanks, but the database goes in
    // unchanged.
    return expandPlaceholders(pattern, withoutPathMarks(task_name), withoutPathMarks(source_host), database,
                              std::nullopt, start);
}

std::string stripTrailingSeparator(const std::string& directory) {
    // Only one trailing separator is removed, so "a//" becomes "a/".
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) {
        return directory.substr(0, directory.size() - 1);
    }
    return directory;
}

BackupFolder backupFolderFor(const CBackupOptions& options, const TaskTime& start) {
    BackupFolder folder;
    folder.directory = stripTrailingSeparator(options.backup_directory);
    // Same-file mode writes over one fixed file and never makes a DATE_TIME folder.
    if (options.date_time_subdir && backupLayoutFor(options) != BackupLayout::SameFile)
        folder.subdirectory = folder.directory + "/" + backupDateTimeFolderName(start);
    return folder;
}

bool prepareBackupFolder(const CBackupOptions& options, const TaskTime& start, BackupFolder& folder) {
    // The folder is reset first, so a missing base directory leaves it empty when false is
    // returned.
    folder = BackupFolder{};
    if (options.backup_directory.empty()) return false;
    folder = backupFolderFor(options, start);
    std::error_code ec;
    // Errors are swallowed and only the last level is created, not missing parents; the result
    // only reports that a directory was configured.
    if (!folder.directory.empty()) std::filesystem::create_directory(folder.directory, ec);
    if (!folder.subdirectory.empty()) std::filesystem::create_directory(folder.subdirectory, ec);
    return true;
}

std::string backupFilePath(const BackupFolder& folder, const CBackupOptions& options, const BackupNameValues& values) {
    // An empty format falls back to the default for the grouping.
    const std::string format =
        options.file_name_format.empty() ? defaultFileNameFormat(options.grouping()) : options.file_name_format;
    // For example, with cleaned host "db1", one file and start 2006-05-01 09:05:07, the file part
    // is "db1_2006-05-01_09-05-07.sql".
    return folder.fileFolder() + "/" + replaceFileNamePlaceholders(format, values) +
           backupFileExtension(options.fileType());
}

}  // namespace keelvault
