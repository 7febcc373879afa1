/*
 * Converts stored backup file options into the page's field texts and checks those texts back into
 * values on Next. backupFilePageTexts copies the options out. checkBackupFilePage maps the type
 * and mode onto known codes. It then checks either the single file or the folder, creating the
 * folder as a side effect, and refuses with the field to focus. withBackupFileExtension replaces
 * the last four characters with the type's extension, walking UTF-8 so that no multibyte letter is
 * split.
 */
#include "core/editing/backup_file_rules.h"

#include "core/editing/path_checks.h"
#include "core/engine/backup_naming.h"

namespace keelvault {

namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx; masking with 0xC0 keeps the top two bits
// for the test.
bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset where the last `count` characters of UTF-8 text begin, or npos
// when the text has `count` characters or fewer.
size_t lastCharactersStart(const std::string& text, size_t count) {
    size_t position = text.size();
    // Each round steps back one byte, then over continuation bytes to the lead byte of the
    // previous character. For "ab.é" (five bytes, é taking two) and count 2, round one stops at
    // offset 3 and round two at offset 2.
    for (size_t seen = 0; seen < count; ++seen) {
        if (position == 0) return std::string::npos;
        --position;
        while (position > 0 && isUtf8Continuation(text[position])) --position;
    }
    // Landing on offset 0 means the text has exactly `count` characters, and this is treated like
    // fewer, so "abcd" with count 4 gives npos.
    return position == 0 ? std::string::npos : position;
}

}  // namespace

BackupFileTexts backupFilePageTexts(const CBackupOptions& options) {
    BackupFileTexts texts;
    texts.file_type = options.fileType();
    texts.file_mode = options.fileMode();
    texts.file = options.same_file_path;
    texts.folder = options.backup_directory;
    // The flag is shown only for SQL; a stored PHP option with the flag set reads as off.
    texts.unix_newlines = texts.file_type == kFileTypeSql && options.unix_newlines != 0;
    return texts;
}

std::string withBackupFileExtension(const std::string& file, uint8_t file_type) {
    const size_t start = lastCharactersStart(file, 4);
    // Texts of four characters or fewer come back unchanged; "back.txt" starts its last four at
    // offset 4 and becomes "back" plus the extension.
    if (start == std::string::npos) return file;
    return file.substr(0, start) + backupFileExtension(file_type);
}

CheckResult<BackupFileValues, BackupFileField> checkBackupFilePage(const BackupFileTexts& texts) {
    BackupFileValues values;
    // Any type code other than PHP is taken as SQL.
    values.file_type = texts.file_type == kFileTypePhp ? kFileTypePhp : kFileTypeSql;
    // As the backup run reads it: anything but the new-files mode is the same file.
    values.file_mode = texts.file_mode == kNewFilesEachTime ? kNewFilesEachTime : kSameFileEachTime;
    if (values.file_mode == kSameFileEachTime) {
        if (texts.file.empty()) return refuse("Please input a file!", BackupFileField::BrowseButton);
        if (!fileReadableOrCreatable(texts.file)) return refuse("Invalid file!", BackupFileField::FileEdit);
        values.same_file_path = texts.file;
    } else {
        if (texts.folder.empty()) return refuse("Please input a folder!", BackupFileField::FolderButton);
        // ensureFolder returns an empty string on success and may create the folder; otherwise its
        // reason is appended to the message.
        if (const std::string why = ensureFolder(texts.folder); !why.empty()) {
            return refuse("Invalid folder!\n\n" + why, BackupFileField::FolderEdit);
        }
        values.backup_directory = withTrailingSeparator(texts.folder);
    }
    // Computed from the mapped type, so a PHP file stores 0 even when the box came in ticked.
    values.unix_newlines = values.file_type == kFileTypeSql && texts.unix_newlines ? 1 : 0;
    return values;
}

}  // namespace keelvault
