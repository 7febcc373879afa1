#include "core/engine/restore_plan.h"

#include <gtest/gtest.h>

namespace keelvault {
namespace {

CRestoreFile entry(uint8_t kind, const std::string& path) {
    CRestoreFile file;
    file.kind = kind;
    file.full_path = path;
    return file;
}

// The stored entries as the run reads them: only SQL and GZIP entries are
// replayed, a GZIP entry is unpacked only when its name ends in ".gz", and
// a buffer code the reader does not know hands over one statement at a time.
TEST(RestorePlan, ReadsTheStoredEntriesAndOptions) {
    CTask task;
    task.restore_files = {entry(kRestoreSqlFile, "/b/a.sql"),     entry(kRestoreOtherFile, "/b/x.txt"),
                          entry(kRestoreGzipFile, "/b/c.SQL.GZ"), entry(kRestoreGzipFile, "/b/d.sql"),
                          entry(kRestoreSqlFile, "/b/e.gz"),      entry(7, "/b/f.sql")};
    task.restore_options = {0, 1};
    task.buffer_options = {9, 50};

    const RestorePlan plan = restorePlanOf(task);
    EXPECT_EQ(plan.listed_files, 6u);
    ASSERT_EQ(plan.files.size(), 4u);
    const std::pair<std::string, bool> expected[] = {
        {"/b/a.sql", false}, {"/b/c.SQL.GZ", true}, {"/b/d.sql", false}, {"/b/e.gz", false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.files[i].path, expected[i].first);
        EXPECT_EQ(plan.files[i].gzip, expected[i].second) << expected[i].first;
    }
    EXPECT_FALSE(plan.continue_on_sql_error);
    EXPECT_TRUE(plan.continue_on_file_error);
    EXPECT_TRUE(plan.statementAtATime());

    task.buffer_options = {kBufferRecords, 0};
    const StatementBatches batches = restorePlanOf(task).batches;
    EXPECT_EQ(batches.mode, kBufferRecords);
    EXPECT_FALSE(restorePlanOf(task).statementAtATime());
    EXPECT_FALSE(batches.complete(0));
    EXPECT_TRUE(batches.complete(1));
}

}  // namespace
}  // namespace keelvault
