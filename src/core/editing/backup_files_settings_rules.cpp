/*
 * Fills the backup files settings dialog from stored options and checks it on OK.
 * backupSettingsTexts shows the stored format, or the grouping's default, and puts the retention
 * number into the edit of the stored kind. checkBackupSettings trims the format and rejects
 * characters that cannot stand in file names. It then asks placeholderFailure whether each
 * placeholder is present or absent as the grouping requires. Last it parses the chosen retention
 * number, and each refusal names the field to focus.
 */
#include "core/editing/backup_files_settings_rules.h"

#include <optional>

#include "core/editing/number_text.h"
#include "core/engine/backup_naming.h"

namespace keelvault {

namespace {

constexpr const char* kDatabasePlaceholder = "%DATABASE%";
constexpr const char* kTablePlaceholder = "%TABLE%";

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Only spaces and tabs are trimmed, so "  %DATABASE%.sql\t" becomes "%DATABASE%.sql"; a text of
// blanks only becomes empty.
std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

using Result = CheckResult<BackupSettingsValues, BackupSettingsField>;

// Returns the refusal for a format that breaks its grouping's placeholder rule, or nullopt when it
// fits.
std::optional<CheckFailure<BackupSettingsField>> placeholderFailure(uint8_t grouping, const std::string& format) {
    const auto format_failure = [](const std::string& message) { return refuse(message, BackupSettingsField::Format); };
    switch (grouping) {
        case kOneFile:
            // Neither placeholder is allowed here; %DATABASE% is tested first, so a format holding
            // both gets the database message.
            if (contains(format, kDatabasePlaceholder)) {
                return format_failure("Please do not include %DATABASE% in file name format!");
            }
            if (contains(format, kTablePlaceholder)) {
                return format_failure("Please do not include %TABLE% in file name format!");
            }
            break;
        case kFilePerDatabase:
            // A present %TABLE% is reported before a missing %DATABASE%.
            if (contains(format, kTablePlaceholder)) {
                return format_failure("Please do not include %TABLE% in file name format!");
            }
            if (!contains(format, kDatabasePlaceholder)) {
                return format_failure("Please include %DATABASE% in file name format!");
            }
            break;
        case kFilePerTable:
            // Only %TABLE% is required; %DATABASE% may appear or not.
            if (!contains(format, kTablePlaceholder)) {
                return format_failure("Please include %TABLE% in file name format!");
            }
            break;
        // Grouping codes outside the three pass with no placeholder check.
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

BackupSettingsTexts backupSettingsTexts(const CBackupOptions& options) {
    BackupSettingsTexts texts;
    texts.grouping = options.flag(kOptGrouping);
    texts.format = options.file_name_format.empty() ? defaultFileNameFormat(texts.grouping) : options.file_name_format;
    texts.date_time_subdirectory = options.date_time_subdir != 0;
    // The number is written only into the edit of the stored kind; for any other kind both edits
    // stay empty and the choice stays None.
    const std::string number = std::to_string(options.retention_limit);
    if (options.retention() == kRetainByAge) {
        texts.retention = RetentionChoice::KeepDays;
        texts.days = number;
    } else if (options.retention() == kRetainByCount) {
        texts.retention = RetentionChoice::KeepCopies;
        texts.copies = number;
    }
    return texts;
}

Result checkBackupSettings(const BackupSettingsTexts& texts) {
    BackupSettingsValues values;
    values.grouping = texts.grouping;
    values.format = trimBlanks(texts.format);
    if (values.format.empty()) return refuse("Please input file name format!", BackupSettingsField::Format);
    // Tabs and line breaks inside the format are refused too, since trimming removed them only at
    // the ends; the message lists just the printable characters.
    if (values.format.find_first_of("\r\n\t\\/:*?\"<>|") != std::string::npos) {
        return refuse("There are some invalid characters in the file name format!\n\n\\ / : * ? \" < > |",
                      BackupSettingsField::Format);
    }
    // Placeholders are checked on the trimmed format and only after the character check has
    // passed.
    if (auto failure = placeholderFailure(texts.grouping, values.format)) return *failure;

    values.date_time_subdirectory = texts.date_time_subdirectory ? 1 : 0;
    if (texts.retention == RetentionChoice::KeepDays) {
        // The range check comes first, so the value read below lies in 1..10000 and fits int32_t;
        // "0" and "" are refused.
        if (!numberTextInRange(texts.days, 1, 10000)) {
            return refuse("Invalid keeping days!", BackupSettingsField::KeepDays);
        }
        values.retention_kind = kRetainByAge;
        values.retention_limit = static_cast<int32_t>(*numberTextValue(texts.days));
    } else if (texts.retention == RetentionChoice::KeepCopies) {
        if (!numberTextInRange(texts.copies, 1, 10000)) {
            return refuse("Invalid backup copies!", BackupSettingsField::KeepCopies);
        }
        values.retention_kind = kRetainByCount;
        values.retention_limit = static_cast<int32_t>(*numberTextValue(texts.copies));
    }
    // With RetentionChoice::None the values keep kKeepEverything and limit 0, whatever the two
    // edits hold.
    return values;
}

}  // namespace keelvault
