#include "core/editing/new_task_defaults.h"

#include <gtest/gtest.h>

namespace keelvault {
namespace {

TEST(NewTaskDefaults, AnExportStartsWithTheSeparatorsOfItsFormatAsCharacters) {
    const struct {
        uint8_t format;
        CExportOptions expected;
    } cases[] = {
        {1, CExportOptions{1, "", ",", "\"", "\\", "\n", 0}},
        {2, CExportOptions{2, "", "", "", "", "", 0}},
        {3, CExportOptions{3, "", "", "", "", "", 0}},
        {4, CExportOptions{4, "", "\t", "", "\\", "\n", 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newExportOptions(c.format), c.expected) << int(c.format);
        EXPECT_EQ(newTaskOfType(kTypeExport, c.format).export_options, c.expected) << int(c.format);
    }
    // Other types keep the record's defaults; an unknown type is type 1.
    EXPECT_EQ(newTaskOfType(kTypeExecuteScript).export_options, CExportOptions{});
    // Backup files end their lines in "\n" as on Linux.
    EXPECT_EQ(newTaskOfType(kTypeBackupToFiles).backup_options.unix_newlines, 1);
    EXPECT_EQ(newTaskOfType(42).task_type, kTypeBackupToFiles);
}

TEST(NewTaskDefaults, WholeDatabasesTakeNewTablesAndTheWholeServerNewDatabases) {
    const CDatabaseItem whole{2, "a", {}}, part{1, "b", {}}, none{0, "c", {}};
    const struct {
        int type;
        std::vector<CDatabaseItem> databases;
        bool whole_server;
        NewSelectionFlags expected;
    } cases[] = {
        {kTypeBackupToFiles, {whole, part, none}, true, {true, false}},
        {kTypeBackupToFiles, {part, none}, true, {false, false}},
        {kTypeBackupToFiles, {whole, whole}, true, {true, true}},
        {kTypeBackupToServer, {whole, whole}, true, {true, true}},
        // A list that need not hold every database never takes the others.
        {kTypeBackupToFiles, {whole, whole}, false, {true, false}},
        {kTypeBackupToFiles, {}, true, {false, false}},
        // Database to database: its one entry is whole when every table is chosen.
        {kTypeBackupToDatabase, {whole}, false, {true, false}},
        {kTypeRestoreFromDatabase, {part}, false, {false, false}},
        // The restore by server hides both options; an export has none.
        {kTypeRestoreFromServer, {whole, whole}, true, {false, false}},
        {kTypeExport, {whole}, true, {false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newSelectionFlags(c.type, c.databases, c.whole_server), c.expected)
            << c.type << " " << c.databases.size() << " " << c.whole_server;
    }
    CTask task = newTaskOfType(kTypeBackupToFiles);
    task.databases = {whole, part};
    task.backup_options.flags[kOptNewDatabases] = 1;
    applyNewSelectionFlags(task, true);
    EXPECT_EQ(task.backup_options.flag(kOptNewTables), 1);
    EXPECT_EQ(task.backup_options.flag(kOptNewDatabases), 0);
}

TEST(NewTaskDefaults, BackupsAndCopiesReadAtOneMoment) {
    for (int type = kTypeBackupToFiles; type <= kTypeRestoreFromDatabase; ++type) {
        const bool copies = type != kTypeExport && type != kTypeExecuteScript && type != kTypeRestoreFromFiles;
        EXPECT_EQ(newTaskOfType(type).backup_options.consistentSnapshot(), copies) << type;
    }
    // A record made otherwise (a loaded one) keeps what it holds.
    EXPECT_FALSE(CTask{}.backup_options.consistentSnapshot());
}

}  // namespace
}  // namespace keelvault
