#include "core/scheduler/display_text.h"

#include <gtest/gtest.h>

namespace keelvault {
namespace {

TEST(TaskRowText, AStoppedTaskShowsNoNextRun) {
    CTask task;
    task.name = "nightly";
    task.schedule.kind = kScheduleEveryDay;
    task.last_run = TaskTime{2024, 2, 29, 2, 0, 5, 5};
    task.next_run = TaskTime{2024, 3, 1, 2, 0, 0, 6};
    const CSystemOptions options;

    task.status = kStatusWaiting;
    const TaskRowText waiting = taskRowText(task, options, false);
    EXPECT_FALSE(waiting.next_run.empty());
    EXPECT_FALSE(waiting.last_run.empty());

    // The time it kept is from before the stop: it will not run then.
    task.status = kStatusIdle;
    const TaskRowText stopped = taskRowText(task, options, false);
    EXPECT_EQ(stopped.next_run, "");
    EXPECT_EQ(stopped.last_run, waiting.last_run);
}

}  // namespace
}  // namespace keelvault
