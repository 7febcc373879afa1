/*
 * Tests the rules behind the backup file page: default file and folder names built from a task
 * name and the options folder, the swap of a file's last four characters when the file type
 * changes, and the checks of checkBackupFilePage in same-file mode (file_mode 1) and new-files
 * mode (file_mode 2). The page check takes a BackupFileTexts and returns either an accepted result
 * holding the values to store or a refusal with a message and the field to focus, which the
 * accepted and refused helpers inspect. Several cases make real files, folders and a FIFO inside a
 * TempDir, because the check works on the file system itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "check_expect.h"
#include "core/editing/backup_file_rules.h"
#include "core/editing/default_file_names.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::accepted;
using test::refused;

// taskNameStem trims the outer spaces and drops characters that cannot appear in file names,
// keeping inner spaces; "  Nightly: db/1 *?  " loses ':', '/', '*' and '?' to give "Nightly db1".
// A name that is left empty becomes "Default".
TEST(DefaultFileNames, StemAndDefaultsFromTheOptionsFolder) {
    EXPECT_EQ(taskNameStem("  Nightly: db/1 *?  "), "Nightly db1");
    EXPECT_EQ(taskNameStem("\r\n\t\\/:*?\"<>| "), "Default");
    EXPECT_EQ(taskNameStem(""), "Default");

    CSystemOptions options;
    options.default_backup_folder = "/srv/keel/Data/";
    // The type picks the extension: 1 gives ".sql" and 2 gives ".php".
    EXPECT_EQ(defaultBackupFile(options, "Nightly", 1), "/srv/keel/Data/Nightly.sql");
    EXPECT_EQ(defaultBackupFile(options, "Nightly", 2), "/srv/keel/Data/Nightly.php");
    // The default folder drops the '|' from the task name and ends with a separator.
    EXPECT_EQ(defaultBackupFolder(options, "a|b"), "/srv/keel/Data/ab/");
    // A folder typed without its separator still gets the name inside it.
    options.default_backup_folder = "/srv/keel/Data";
    EXPECT_EQ(defaultBackupFolder(options, ""), "/srv/keel/Data/Default/");
}

// With no default folder in the options, the file is placed in a "Data" folder inside the data
// folder that ScopedDataHome sets.
TEST(DefaultFileNames, NoFolderInTheOptionsFallsBackToTheDataFolder) {
    test::ScopedDataHome home;
    const CSystemOptions options;
    EXPECT_EQ(defaultBackupFile(options, "T", 1), (home.dataFolder() / "Data" / "T.sql").string());
}

// Characters are counted as UTF-8 characters, not bytes, and the last four are replaced only when
// the name is longer than four. For example, "/b/archive" keeps "/b/arc" and gets ".sql", and
// "/b/Köln" loses all of "Köln" to become "/b/.sql".
TEST(BackupFileRules, FileTypeRadiosSwapTheLastFourCharacters) {
    struct Case {
        std::string file;
        uint8_t type;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a.txt", 1, "a.sql"},
        {"/b/x.sql", 2, "/b/x.php"},
        {"/b/x.php", 1, "/b/x.sql"},
        {"/b/archive", 1, "/b/arc.sql"},  // whatever the last four were
        {"abcd", 1, "abcd"},              // four characters: not more than four
        {"abc", 2, "abc"},
        {"", 1, ""},
        {"d/Sicherung", 2, "d/Siche.php"},
        {"Übung", 1, "Ü.sql"},  // five characters, six bytes
        {"Üben", 1, "Üben"},    // four characters, five bytes
        {"/b/Köln", 1, "/b/.sql"},
    };
    for (const Case& c : cases) EXPECT_EQ(withBackupFileExtension(c.file, c.type), c.expected) << c.file;
}

// file_mode 1 reads only the file field and ignores the folder field; an empty file is refused
// with the focus on the browse button.
TEST(BackupFileRules, SameFileMode) {
    test::TempDir dir;
    BackupFileTexts texts;
    texts.file_mode = 1;
    texts.folder = "ignored";
    texts.unix_newlines = true;
    EXPECT_TRUE(refused(checkBackupFilePage(texts), "Please input a file!", BackupFileField::BrowseButton));

    // A new file in an existing folder: accepted, and the test file is gone again.
    texts.file = (dir / "new.sql").string();
    auto result = checkBackupFilePage(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_FALSE(fs::exists(dir / "new.sql"));
    // In this mode only same_file_path is filled and backup_directory stays empty.
    EXPECT_EQ(result.value().same_file_path, texts.file);
    EXPECT_EQ(result.value().backup_directory, "");
    // The ticked newline box is stored as the flag 1.
    EXPECT_EQ(result.value().unix_newlines, 1);

    // An existing backup is accepted and left exactly as it was.
    test::writeFile(dir / "old.sql", "-- a good backup\n");
    texts.file = (dir / "old.sql").string();
    ASSERT_TRUE(accepted(checkBackupFilePage(texts)));
    EXPECT_EQ(test::readFile(dir / "old.sql"), "-- a good backup\n");

    // Both a file inside a missing folder and a path that is itself a folder are refused, with the
    // focus on the file edit.
    for (const fs::path& bad : {dir / "missing" / "x.sql", dir.path()}) {
        texts.file = bad.string();
        EXPECT_TRUE(refused(checkBackupFilePage(texts), "Invalid file!", BackupFileField::FileEdit)) << bad;
    }
}

// The last check makes sure the pipe still exists as a FIFO, so the check did not replace it with
// a regular file.
TEST(BackupFileRules, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    test::TempDir dir;
    const fs::path pipe = dir / "pipe.sql";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    BackupFileTexts texts;
    texts.file_mode = 1;
    texts.file = pipe.string();
    EXPECT_TRUE(refused(checkBackupFilePage(texts), "Invalid file!", BackupFileField::FileEdit));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// file_mode 2 reads only the folder field and ignores the file name; an empty folder is refused
// with the focus on the folder button.
TEST(BackupFileRules, NewFilesModeCreatesOneLevelAndAddsTheSeparator) {
    test::TempDir dir;
    BackupFileTexts texts;
    texts.file_mode = 2;
    texts.file = "ignored.sql";
    texts.file_type = 2;
    texts.unix_newlines = true;
    EXPECT_TRUE(refused(checkBackupFilePage(texts), "Please input a folder!", BackupFileField::FolderButton));

    texts.folder = (dir / "backups").string();
    auto result = checkBackupFilePage(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_TRUE(fs::is_directory(dir / "backups"));
    // A folder typed without a trailing slash is stored with one added; a folder that already ends
    // in "/" is kept as typed.
    EXPECT_EQ(result.value().backup_directory, (dir / "backups").string() + "/");
    EXPECT_EQ(result.value().same_file_path, "");
    EXPECT_EQ(result.value().file_type, 2);
    EXPECT_EQ(result.value().unix_newlines, 0);  // never for PHP files

    texts.folder = (dir / "backups").string() + "/";
    result = checkBackupFilePage(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().backup_directory, texts.folder);

    // Every missing level is made; what is in the way is named.
    texts.folder = (dir / "a" / "b").string();
    ASSERT_TRUE(accepted(checkBackupFilePage(texts)));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    // When a plain file stands at the folder path, or at any level above it, the refusal names the
    // path of that file.
    test::writeFile(dir / "plain", "x");
    const struct {
        fs::path folder;
        std::string why;
    } bad[] = {{dir / "plain", "\"" + (dir / "plain").string() + "\" is a file, not a folder."},
               {dir / "plain" / "sub", "\"" + (dir / "plain").string() + "\" is a file, not a folder."}};
    for (const auto& b : bad) {
        texts.folder = b.folder.string();
        EXPECT_TRUE(refused(checkBackupFilePage(texts), "Invalid folder!\n\n" + b.why, BackupFileField::FolderEdit))
            << b.folder;
    }
    // With "a" made read-only, "a/c" cannot be created, so the message names the first level that
    // failed and gives the system's error text.
    fs::permissions(dir / "a", fs::perms::owner_read | fs::perms::owner_exec);
    texts.folder = (dir / "a" / "c" / "d").string();
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_TRUE(refused(checkBackupFilePage(texts),
                            "Invalid folder!\n\nThe folder \"" + (dir / "a" / "c").string() +
                                "\" cannot be created: Permission denied.",
                            BackupFileField::FolderEdit));
    }
    // The permissions are restored so the temporary tree can be removed when the test ends.
    fs::permissions(dir / "a", fs::perms::owner_all);
}

// backupFilePageTexts reads the type and mode from the flags array at kOptFileType and
// kOptFileMode, and puts the stored same-file path into the file field.
TEST(BackupFileRules, PageTextsFollowTheStoredOptions) {
    CBackupOptions options;
    options.flags[kOptFileType] = 2;
    options.flags[kOptFileMode] = 1;
    options.same_file_path = "/b/x.php";
    options.unix_newlines = 1;
    const BackupFileTexts texts = backupFilePageTexts(options);
    EXPECT_EQ(texts.file_type, 2);
    EXPECT_EQ(texts.file_mode, 1);
    EXPECT_EQ(texts.file, "/b/x.php");
    EXPECT_FALSE(texts.unix_newlines);  // the box is unchecked for PHP files
}

}  // namespace
}  // namespace keelvault
