// What the stored-file loaders say when they refuse a file, and the digests
// file that a backup record names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/model/backup_sidecar.h"
#include "core/model/options_file.h"
#include "core/model/task_list_file.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// Prefixes a record with the eight-byte header the parser expects, so the record itself starts at
// byte 8.
std::string taskListOf(const std::string& record) {
    // Magic and a count of one, little-endian.
    return std::string("\x90\xFE\xBD\xDA\x01\x00\x00\x00", 8) + record;
}

TEST(StoredFailures, SayWhyAndAtWhichByte) {
    const std::string record = serializeTask(CTask{});
    const std::string whole = taskListOf(record);
    std::string bad_end = whole;
    // Zeroing the final byte spoils the closing magic, which the expected errors place in the last
    // four bytes.
    bad_end[bad_end.size() - 1] = 0;
    std::string bad_count = whole;
    // Byte 7 is the top byte of the little-endian count, so the count now claims far more records
    // than the file holds.
    bad_count[7] = 0x7F;
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"nothing", "", "not a task list: cut short or damaged at byte 0"},
        {"an options file", serializeOptions(CSystemOptions{}), "not a task list: wrong magic at byte 0"},
        {"a count the file cannot hold", bad_count, "not a task list: cut short or damaged at byte 8"},
        {"a record cut short of its closing magic", whole.substr(0, whole.size() - 4),
         "not a task list: cut short or damaged at byte " + std::to_string(whole.size() - 4)},
        {"a record without its closing magic", bad_end,
         "not a task list: wrong magic at byte " + std::to_string(whole.size() - 4)},
        {"bytes after the last task", whole + "x",
         "not a task list: bytes after the last task at byte " + std::to_string(whole.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTaskList list;
        // Each error names a reason and the offset where reading stopped; empty input fails at
        // byte 0 as cut short, not as wrong magic.
        const Status status = parseTaskList(c.bytes, list);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.error(), c.error);
    }

    CSystemOptions options;
    // A task list fed to the options parser fails at its first byte, just as an options file fails
    // the task list parser.
    EXPECT_EQ(parseOptions(whole, options).error(), "not an options file: wrong magic at byte 0");
    // The user name's length promises more than is left.
    EXPECT_EQ(parseOptions(serializeOptions(CSystemOptions{}).substr(0, 7), options).error(),
              "not an options file: cut short or damaged at byte 4");
    // An empty path gets its own message instead of an open error.
    EXPECT_EQ(loadOptions({}, options).error(), "no file name given");
}

TEST(BackupDigestsFile, NamedAfterTheFirstFileAndRemovedOnlyWhenItIsAFile) {
    test::TempDir dir;
    CBackupRecord record;
    // With no files in the record there is no digests path, and removing it still counts as
    // success.
    EXPECT_EQ(backupDigestsPath(record), "");
    EXPECT_TRUE(removeBackupDigests(record));
    record.files = {(dir / "db1.sql.gz").string(), (dir / "db2.sql").string()};
    const std::string digests = (dir / "db1.sql.gz.digests").string();
    // The digests file sits beside the first file, named after it plus .digests; the second file
    // plays no part.
    EXPECT_EQ(backupDigestsPath(record), digests);

    EXPECT_FALSE(hasBackupDigests(record));
    EXPECT_TRUE(removeBackupDigests(record));  // already gone
    test::writeFile(digests, "{}");
    EXPECT_TRUE(hasBackupDigests(record));
    EXPECT_TRUE(removeBackupDigests(record));
    EXPECT_FALSE(fs::exists(digests));

    // Not ours to empty: a folder of that name stays, and the failure says so.
    fs::create_directories(fs::path(digests) / "inner");
    // A folder under the digests name does not count as having digests.
    EXPECT_FALSE(hasBackupDigests(record));
    // Removal fails on the non-empty folder, and the error carries the system's reason text.
    EXPECT_EQ(removeBackupDigests(record).error(), "cannot remove " + digests + ": Directory not empty");
    EXPECT_TRUE(fs::exists(fs::path(digests) / "inner"));
}

}  // namespace
}  // namespace keelvault
