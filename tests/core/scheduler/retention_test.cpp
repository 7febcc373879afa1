/*
 * Tests applyRetention, which drops expired backup copies from a task by count or by age, deletes
 * their files and own folders, logs one line and saves the task list. The fixture routes
 * env.save_task_list to the server's saveTasksTo and counts each call in saves, so a test can tell
 * whether and how often the list was written. savedCopies reads that saved file back. makeCopy
 * creates a copy with two files in a folder of its own under backups. addBackupTask adds a task
 * with the given retention kind and limit. The tests pass mode 2 with a number of copies and mode
 * 1 with a number of days.
 */
#include "core/scheduler/retention.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/task_list_file.h"
#include "core/scheduler/scheduler_fixture.h"

namespace keelvault::test {
namespace {

namespace fs = std::filesystem;

class RetentionTest : public SchedulerTest {
protected:
    RetentionTest() {
        // The result of saveTasksTo becomes the save result that applyRetention sees; the count
        // lets tests check for a single save.
        env.save_task_list = [this] {
            saves.fetch_add(1);
            return server.saveTasksTo(env.taskListPath());
        };
    }

    // A copy made at `when` with two files in its own folder.
    CBackupRecord makeCopy(const std::string& name, const TaskTime& when) {
        CBackupRecord record;
        record.year = when.year;
        record.month = when.month;
        record.day = when.day;
        record.hour = when.hour;
        record.minute = when.minute;
        record.second = when.second;
        const fs::path folder = dir.path() / "backups" / name;
        fs::create_directories(folder);
        record.subdirectory = folder.string();
        for (const char* file : {"db1.sql", "db2.sql.gz"}) {
            writeFile(folder / file, "data");
            record.files.push_back((folder / file).string());
        }
        return record;
    }

    CTask& addBackupTask(uint8_t mode, int32_t limit, const std::vector<CBackupRecord>& copies) {
        CTask task = makeTask("backup", kScheduleEveryDay, kTypeBackupToFiles);
        task.backup_options.retention_kind = mode;
        task.backup_options.retention_limit = limit;
        task.backups = copies;
        // Returns the task as stored in the server, so changes made by applyRetention are seen
        // through it.
        return server.taskAt(server.addTask(task));
    }

    static bool onDisk(const CBackupRecord& copy) {
        // False only when the folder and both of its files are all gone. It reads files[0] and
        // files[1], so the copy must hold two files.
        return fs::exists(copy.subdirectory) || fs::exists(copy.files[0]) || fs::exists(copy.files[1]);
    }

    std::vector<CBackupRecord> savedCopies() const {
        CTaskList list;
        EXPECT_TRUE(loadTaskList(env.taskListPath(), list));
        // Reads the first task of the saved list, or an empty vector when the list holds none.
        return list.count() > 0 ? list.at(0).backups : std::vector<CBackupRecord>{};
    }

    std::atomic<int> saves{0};
};

TEST_F(RetentionTest, ByCountDeletesTheOldestCopiesAndSavesOnce) {
    std::vector<CBackupRecord> copies;
    // Five copies one day apart, oldest first.
    for (int i = 0; i < 5; ++i) copies.push_back(makeCopy("c" + std::to_string(i), makeTime(2024, 5, 1 + i, 2, 0, 0)));
    // Keeping 3 of 5 leaves the two oldest to go.
    CTask& task = addBackupTask(2, 3, copies);

    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_FALSE(onDisk(copies[0]));
    EXPECT_FALSE(onDisk(copies[1]));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(copies[i].files[0])) << i;
    const std::vector<CBackupRecord> kept(copies.begin() + 2, copies.end());
    EXPECT_EQ(task.backups, kept);
    EXPECT_EQ(saves.load(), 1);
    EXPECT_EQ(savedCopies(), kept);
    const std::vector<LogRecord> log = logOf(task);
    ASSERT_EQ(log.size(), 1u);
    // One log line for the whole batch, not one per deleted copy.
    EXPECT_EQ(log[0].text, "Delete the expiration backup copies");
    EXPECT_EQ(log[0].level, kLogInfo);

    // Within the limit now: nothing more happens.
    EXPECT_FALSE(applyRetention(task, env));
    EXPECT_EQ(saves.load(), 1);
    EXPECT_EQ(logOf(task).size(), 1u);
}

TEST_F(RetentionTest, ByAgeDeletesCopiesOfTheLimitOrOlder) {
    clock.set(makeTime(2024, 5, 20, 12, 0, 0));
    // Not in age order, so the walk has to keep one and go on.
    const std::vector<CBackupRecord> copies = {
        makeCopy("ten_days", makeTime(2024, 5, 10, 12, 0, 0)),
        makeCopy("six_days_23h", makeTime(2024, 5, 13, 13, 0, 0)),
        makeCopy("seven_days", makeTime(2024, 5, 13, 12, 0, 0)),
        makeCopy("one_day", makeTime(2024, 5, 19, 12, 0, 0)),
    };
    // At the fixed now the ages are 10 days, 6 d 23 h, exactly 7 days and 1 day. A limit of 7
    // deletes the 7-day and 10-day copies, so the limit itself counts as expired.
    CTask& task = addBackupTask(1, 7, copies);

    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_FALSE(onDisk(copies[0]));
    EXPECT_TRUE(fs::exists(copies[1].files[0]));
    EXPECT_FALSE(onDisk(copies[2]));
    EXPECT_TRUE(fs::exists(copies[3].files[0]));
    EXPECT_EQ(task.backups, (std::vector<CBackupRecord>{copies[1], copies[3]}));
    EXPECT_EQ(saves.load(), 1);
    EXPECT_EQ(logTexts(task), std::vector<std::string>{"Delete the expiration backup copies"});

    // An hour later the 6 d 23 h copy is 7 days old.
    clock.advanceMinutes(60);
    // The second deletion saves again, making two saves in all.
    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_EQ(task.backups, std::vector<CBackupRecord>{copies[3]});
    EXPECT_EQ(saves.load(), 2);
    EXPECT_EQ(savedCopies(), std::vector<CBackupRecord>{copies[3]});
}

TEST_F(RetentionTest, ForeignFileKeepsTheFolderButTheEntryGoes) {
    std::vector<CBackupRecord> copies = {makeCopy("old", makeTime(2024, 5, 1, 0, 0, 0)),
                                         makeCopy("new", makeTime(2024, 5, 2, 0, 0, 0))};
    writeFile(fs::path(copies[0].subdirectory) / "notes.txt", "mine");
    CTask& task = addBackupTask(2, 1, copies);

    // The copy's own files go, but the folder stays because it still holds a file the copy did not
    // name. The list entry is removed anyway.
    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_FALSE(fs::exists(copies[0].files[0]));
    EXPECT_FALSE(fs::exists(copies[0].files[1]));
    EXPECT_TRUE(fs::exists(fs::path(copies[0].subdirectory) / "notes.txt"));
    EXPECT_EQ(task.backups, std::vector<CBackupRecord>{copies[1]});
}

TEST_F(RetentionTest, CopiesAlreadyGoneFromDiskAreDroppedFromTheList) {
    std::vector<CBackupRecord> copies = {makeCopy("gone", makeTime(2024, 5, 1, 0, 0, 0)),
                                         makeCopy("kept", makeTime(2024, 5, 2, 0, 0, 0))};
    fs::remove_all(copies[0].subdirectory);
    CBackupRecord in_fixed_folder = makeCopy("fixed", makeTime(2024, 5, 3, 0, 0, 0));
    in_fixed_folder.subdirectory.clear();  // files written into the fixed backup folder
    copies.insert(copies.begin() + 1, in_fixed_folder);
    // The list is gone, fixed, kept. Keeping one copy leaves only the last entry. The copy already
    // missing from disk is dropped without stopping the run, and the copy with no folder of its
    // own has its files deleted.
    CTask& task = addBackupTask(2, 1, copies);

    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_EQ(task.backups, std::vector<CBackupRecord>{copies[2]});
    EXPECT_FALSE(fs::exists(in_fixed_folder.files[0]));
    EXPECT_TRUE(fs::exists(dir.path() / "backups" / "fixed"));  // not its own folder: left alone
    // Dropping two copies still takes a single save.
    EXPECT_EQ(saves.load(), 1);
}

// Same-file mode names one file (and one digests file) in every copy: the
// copies that expire go from the list, the file the kept copy names stays.
// Only when no copy names it any more is it deleted.
TEST_F(RetentionTest, AFileAKeptCopyStillNamesIsNotDeleted) {
    clock.set(makeTime(2024, 5, 20, 12, 0, 0));
    const fs::path folder = dir.path() / "same";
    fs::create_directories(folder);
    const std::string file = (folder / "nightly.sql").string();
    const std::string digests = file + ".digests";
    // Every copy made here names the same single file and has no folder of its own.
    auto copyAt = [&](const TaskTime& when) {
        CBackupRecord record = makeCopy("unused", when);
        record.subdirectory.clear();
        record.files = {file};
        return record;
    };
    const std::vector<CBackupRecord> copies = {copyAt(makeTime(2024, 5, 1, 0, 0, 0)),
                                               copyAt(makeTime(2024, 5, 2, 0, 0, 0)),
                                               copyAt(makeTime(2024, 5, 19, 0, 0, 0))};
    struct Case {
        const char* what;
        uint8_t mode;
        int32_t limit;
        size_t left;  // copies left in the list
    };
    // Keeping 1 copy, or 7 days from the fixed now, leaves only the copy made one day before,
    // which still names the file. Keeping 0 drops every entry, so the file and its digests file go
    // too.
    const Case cases[] = {
        {"keep 1 copy", 2, 1, 1},
        {"keep 7 days", 1, 7, 1},
        {"keep 0 copies", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written again in each case, because an earlier case may have deleted
        // them.
        writeFile(file, "the last backup");
        writeFile(digests, "{}");
        CTask& task = addBackupTask(c.mode, c.limit, copies);
        EXPECT_TRUE(applyRetention(task, env));
        ASSERT_EQ(task.backups.size(), c.left);
        EXPECT_EQ(fs::exists(file), c.left > 0);
        EXPECT_EQ(fs::exists(digests), c.left > 0);
    }

    // Copies in folders of their own that share one file with a kept copy:
    // the shared file stays, the expired copy's own file goes.
    CBackupRecord old_copy = makeCopy("old", makeTime(2024, 5, 1, 0, 0, 0));
    CBackupRecord new_copy = makeCopy("new", makeTime(2024, 5, 2, 0, 0, 0));
    // The kept copy also names the expired copy's first file.
    new_copy.files.push_back(old_copy.files[0]);
    CTask& task = addBackupTask(2, 1, {old_copy, new_copy});
    EXPECT_TRUE(applyRetention(task, env));
    EXPECT_TRUE(fs::exists(old_copy.files[0]));
    EXPECT_FALSE(fs::exists(old_copy.files[1]));
    // The folder stays because the shared file is still in it.
    EXPECT_TRUE(fs::exists(old_copy.subdirectory));
    EXPECT_EQ(task.backups, std::vector<CBackupRecord>{new_copy});
}

TEST_F(RetentionTest, NothingHappensWhenNothingHasExpired) {
    clock.set(makeTime(2024, 5, 20, 12, 0, 0));
    struct Case {
        const char* what;
        uint8_t mode;
        int32_t limit;
    };
    // Mode 0 and the unknown mode 7 both keep everything, even with limit 0. Two copies at a count
    // limit of 2 are kept, and at a 60-day limit the oldest copy is about 49 days old.
    const Case cases[] = {
        {"keep everything", 0, 1},
        {"unknown mode", 7, 0},
        {"count at the limit", 2, 2},
        {"all younger than the limit", 1, 60},
    };
    const std::vector<CBackupRecord> copies = {makeCopy("a", makeTime(2024, 4, 1, 0, 0, 0)),
                                               makeCopy("b", makeTime(2024, 5, 1, 0, 0, 0))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTask& task = addBackupTask(c.mode, c.limit, copies);
        EXPECT_FALSE(applyRetention(task, env));
        EXPECT_EQ(task.backups, copies);
    }
    for (const CBackupRecord& copy : copies) EXPECT_TRUE(fs::exists(copy.files[1]));
    EXPECT_EQ(saves.load(), 0);
    // With nothing deleted, no log file is created either.
    EXPECT_FALSE(fs::exists(env.logsFolder() / "backup.log"));
}

TEST_F(RetentionTest, LimitOfZeroDeletesEveryCopy) {
    clock.set(makeTime(2024, 5, 20, 12, 0, 0));
    // A limit of 0 removes even a copy made one hour earlier, under either mode.
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(int(mode));
        const std::vector<CBackupRecord> copies = {
            makeCopy("x" + std::to_string(mode), makeTime(2024, 5, 20, 11, 0, 0))};
        CTask& task = addBackupTask(mode, 0, copies);
        EXPECT_TRUE(applyRetention(task, env));
        EXPECT_TRUE(task.backups.empty());
        EXPECT_FALSE(onDisk(copies[0]));
    }
}

// The outcome counts the copies dropped and says whether the list was
// saved; a save that fails does not stop the deletion or its log line.
TEST_F(RetentionTest, OutcomeCountsTheCopiesAndTheSave) {
    clock.set(makeTime(2024, 5, 20, 12, 0, 0));
    const std::vector<CBackupRecord> copies = {makeCopy("a", makeTime(2024, 5, 1, 0, 0, 0)),
                                               makeCopy("b", makeTime(2024, 5, 2, 0, 0, 0)),
                                               makeCopy("c", makeTime(2024, 5, 19, 0, 0, 0))};
    // The outcome holds the number dropped and whether the save succeeded, and it tests as a bool,
    // as used further down.
    const RetentionOutcome by_count = applyRetention(addBackupTask(kRetainByCount, 1, copies), env);
    EXPECT_EQ(by_count.deleted, 2);
    EXPECT_TRUE(by_count.list_saved);

    // The hook now fails but still counts, so a save is tried and reported as not done.
    env.save_task_list = [this] {
        saves.fetch_add(1);
        return false;
    };
    CTask& task = addBackupTask(kRetainByAge, 7, copies);
    task.log_name = "aged.log";
    const RetentionOutcome by_age = applyRetention(task, env);
    EXPECT_EQ(by_age.deleted, 2);
    EXPECT_FALSE(by_age.list_saved);
    // One save from the by-count call and one failed try from the by-age call.
    EXPECT_EQ(saves.load(), 2);
    EXPECT_EQ(task.backups, std::vector<CBackupRecord>{copies[2]});
    EXPECT_EQ(logTexts(task), std::vector<std::string>{"Delete the expiration backup copies"});

    const RetentionOutcome nothing = applyRetention(task, env);
    // Nothing left to expire gives a false outcome with no deletions and no further save.
    EXPECT_FALSE(nothing);
    EXPECT_EQ(nothing.deleted, 0);
    EXPECT_EQ(saves.load(), 2);
}

}  // namespace
}  // namespace keelvault::test
