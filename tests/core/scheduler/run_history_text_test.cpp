/*
 * Tests runTrend, which judges one run of a history against the earlier good runs of the same
 * kind, and the text helpers for trends, durations and results. The run helper builds a RunRecord
 * that defaults to a successful task run.
 */
#include "core/scheduler/run_history_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelvault {
namespace {

RunRecord run(double seconds, int64_t bytes, const char* result = kRunSuccess, const char* kind = kRunKindTask) {
    RunRecord r;
    r.seconds = seconds;
    r.bytes = bytes;
    r.result = result;
    r.kind = kind;
    return r;
}

// Three usual runs of 10 s and 1000 bytes, then the run judged.
std::vector<RunRecord> after(std::vector<RunRecord> before, RunRecord last) {
    before.push_back(last);
    return before;
}

TEST(RunTrend, AGoodRunHalfTheUsualSizeOrTwiceTheUsualTimeStandsOut) {
    const std::vector<RunRecord> usual = {run(10, 1000), run(11, 1100), run(9, 900)};
    struct Case {
        const char* name;
        std::vector<RunRecord> runs;
        int trend;
    };
    const Case cases[] = {
        {"usual", after(usual, run(12, 950)), kTrendNone},
        {"half the size", after(usual, run(10, 500)), kTrendSmaller},
        {"less, not half", after(usual, run(10, 600)), kTrendNone},
        {"twice the time", after(usual, run(20, 1000)), kTrendSlower},
        {"both", after(usual, run(25, 100)), kTrendSmaller | kTrendSlower},
        {"too few before", after({run(10, 1000), run(10, 1000)}, run(10, 100)), kTrendNone},
        {"a failed run is not judged", after(usual, run(30, 0, kRunFailed)), kTrendNone},
        // Only good runs of the same kind are compared with.
        {"failed and verify runs before",
         after({run(1, 1, kRunFailed), run(100, 10, kRunSuccess, kRunKindVerify)}, run(20, 1000)), kTrendNone},
        {"the median, not the mean", after({run(10, 1000), run(10, 1000), run(10, 100000)}, run(10, 1000)), kTrendNone},
        // Twice almost nothing is the noise of a busy machine.
        {"short runs", after({run(0.4, 10), run(0.5, 10), run(0.4, 10)}, run(1.2, 10)), kTrendNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last index is the run judged. Against the usual runs the median size is 1000 and the
        // median time is 10 s. So 500 bytes is half and flags smaller, 600 does not, and 20 s is
        // twice and flags slower. Two earlier runs are too few where three are enough. With sizes
        // 1000, 1000 and 100000 the median stays 1000, so a 1000-byte run is usual, though the
        // mean would be about 34000.
        EXPECT_EQ(runTrend(c.runs, c.runs.size() - 1), c.trend);
    }
    // Both flags give both phrases, joined by a comma, smaller first.
    EXPECT_EQ(runTrendText(kTrendSmaller | kTrendSlower), "at most half the usual size, at least twice the usual time");
    EXPECT_EQ(runTrendText(kTrendNone), "");
}

TEST(RunHistoryText, DurationsAndResults) {
    // Under 10 s one decimal is shown and under a minute whole seconds. 59.6 rounds up to 1:00, an
    // hour or more shows h:mm:ss, and a negative time shows as 0.0 s.
    const std::pair<double, const char*> durations[] = {{0.44, "0.4 s"}, {9.94, "9.9 s"}, {42.4, "42 s"},
                                                        {59.6, "1:00"},  {62, "1:02"},    {3723, "1:02:03"},
                                                        {-1, "0.0 s"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(durationText(seconds), text) << seconds;

    RunRecord failed = run(1, 0, kRunFailed);
    EXPECT_EQ(runResultText(failed), "Failed");
    failed.errors = 1;
    // One error takes the singular and more take the plural.
    EXPECT_EQ(runResultText(failed), "Failed (1 error)");
    failed.errors = 3;
    EXPECT_EQ(runResultText(failed), "Failed (3 errors)");
    EXPECT_EQ(runResultText(run(1, 0)), "Success");
    EXPECT_EQ(runResultText(run(1, 0, kRunCanceled)), "Canceled");
}

}  // namespace
}  // namespace keelvault
