#include <gtest/gtest.h>

#include <thread>

#include "core/scheduler/clock.h"

namespace keelvault {
namespace {

TEST(SystemClock, TellsTheTimeLeftInTheCurrentMinute) {
    const SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        const TaskTime before = clock.now();
        const auto left = clock.untilNextMinute().count();
        const TaskTime after = clock.now();
        if (before.minute != after.minute) continue;  // read across a boundary; try again
        EXPECT_GT(left, 0);
        EXPECT_LE(left, 60000);
        // Read between the two times: the seconds already gone and the
        // milliseconds left make one minute.
        EXPECT_LE(left, (60 - before.second) * 1000);
        EXPECT_GT(left, (59 - after.second) * 1000);
        return;
    }
    FAIL() << "the minute kept changing";
}

}  // namespace
}  // namespace keelvault
