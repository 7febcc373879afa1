/*
 * Tests the settings parser and the helpers that name, create and place backup files.
 * parseProgramSettings is checked for its defaults, for each key read from text with spaces,
 * trailing comments and CRLF endings, and for refused values falling back to defaults.
 * numberedPath, createTempBeside, placeFile and createNewFile run on real files in a temporary
 * folder. A temp file is written beside its target and then placed, either under the next free
 * numbered name or over the target.
 */
#include "core/platform/safe_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/program_settings.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

TEST(ProgramSettings, ReadsEachKeyAndKeepsDefaultsForBadValues) {
    const ProgramSettings defaults = parseProgramSettings("");
    EXPECT_EQ(defaults.timeouts.connect_seconds, 10u);
    EXPECT_EQ(defaults.timeouts.read_seconds, 3600u);
    EXPECT_EQ(defaults.timeouts.write_seconds, 600u);
    EXPECT_EQ(defaults.file_mode, 0600u);
    EXPECT_EQ(defaults.restore_connections, 4u);

    const ProgramSettings set = parseProgramSettings(
        "connect_timeout = 3\n"
        "read_timeout=120   # two minutes\n"
        "write_timeout = 45\r\n"
        "file_mode = 0640\n"
        "restore_connections = 1\n");
    EXPECT_EQ(set.timeouts.connect_seconds, 3u);
    EXPECT_EQ(set.timeouts.read_seconds, 120u);
    EXPECT_EQ(set.timeouts.write_seconds, 45u);
    EXPECT_EQ(set.file_mode, 0640u);
    EXPECT_EQ(set.restore_connections, 1u);

    // Only owner-only or group-readable files; times of a second to a day.
    for (const char* text : {"file_mode = 0666", "file_mode = 0644", "file_mode = rw", "connect_timeout = 0",
                             "connect_timeout = -1", "connect_timeout = 86401", "connect_timeout = 5s",
                             "restore_connections = 0", "restore_connections = 17"}) {
        // Each text sets a single bad key, so every checked field must keep its default. For
        // example, 0644 lets others read and is refused, and 17 connections is refused where 1 was
        // accepted above.
        const ProgramSettings bad = parseProgramSettings(text);
        EXPECT_EQ(bad.file_mode, 0600u) << text;
        EXPECT_EQ(bad.timeouts.connect_seconds, 10u) << text;
        EXPECT_EQ(bad.restore_connections, 4u) << text;
    }
}

TEST(SafeFiles, NumberedPathGoesBeforeTheExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/b/db1.example.com_2026-01-02_03-04-05.sql", "/b/db1.example.com_2026-01-02_03-04-05_2.sql"},
        {"/b/host_2026.sql.gz", "/b/host_2026_2.sql.gz"},
        {"/b/host.php", "/b/host_2.php"},
        {"/b/shop_orders.csv", "/b/shop_orders_2.csv"},
        {"/b.d/plain", "/b.d/plain_2"},
        {"/b/.hidden", "/b/.hidden_2"},
        {"name.gz", "name_2.gz"},
    };
    // The cases show the rule: the number goes before the last extension, or before .sql.gz taken
    // as one. A dot in a folder name or at the start of the file name is not an extension.
    for (const auto& [path, expected] : cases) EXPECT_EQ(numberedPath(path, 2), expected) << path;
}

TEST(SafeFiles, PlacingNeverTakesAnExistingNameUnlessToldTo) {
    test::TempDir dir;
    const fs::path final = dir / "a.sql";
    test::writeFile(final, "older backup");
    // Both the target and its first numbered name are taken before placing.
    test::writeFile(dir / "a_2.sql", "another task's backup");

    std::string temp;
    int fd = createTempBeside(final.string(), 0600, temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    // Without overwrite, placeFile skips a.sql and a_2.sql and returns the path it used, a_3.sql.
    // Neither existing file is touched.
    EXPECT_EQ(placeFile(temp, final.string(), false), (dir / "a_3.sql").string());
    EXPECT_EQ(test::readFile(final), "older backup");
    EXPECT_EQ(test::readFile(dir / "a_2.sql"), "another task's backup");
    EXPECT_EQ(test::readFile(dir / "a_3.sql"), "new");

    fd = createTempBeside(final.string(), 0600, temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // With overwrite the target itself is replaced. The temp was closed empty, so the target now
    // reads as empty.
    EXPECT_EQ(placeFile(temp, final.string(), true), final.string());
    EXPECT_EQ(test::readFile(final), "");
    // Only a.sql, a_2.sql and a_3.sql remain, so neither placement left its temp file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(SafeFiles, NewFilesAreNeverOpenedThroughAPlantedLink) {
    test::TempDir dir;
    const fs::path victim = dir / "victim";
    test::writeFile(victim, "keep");
    fs::create_symlink(victim, dir / "planted");
    // A symlink at the final name makes createNewFile fail with a negative result, and the file it
    // points to keeps its content.
    EXPECT_LT(createNewFile((dir / "planted").string(), 0600), 0);
    EXPECT_EQ(test::readFile(victim), "keep");

    // Permissions as asked, narrowed by the umask.
    const mode_t old_mask = ::umask(022);
    const int fd = createNewFile((dir / "new").string(), 0640);
    ::umask(old_mask);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace keelvault
