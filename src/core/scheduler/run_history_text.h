#pragma once

#include <string>
#include <vector>

#include "core/model/run_history.h"

namespace keelvault {

// "0.4 s", "42 s", "1:02", "1:02:03".
std::string durationText(double seconds);
// "Success", "Failed", "Failed (3 errors)", "Canceled".
std::string runResultText(const RunRecord& run);

// What stands out in a good run against the good runs of its kind before it
// (their median, once there are three): a backup that suddenly halves in
// size, or doubles in time.
enum RunTrend : int { kTrendNone = 0, kTrendSmaller = 1, kTrendSlower = 2 };
int runTrend(const std::vector<RunRecord>& runs, size_t index);
// "at most half the usual size", "at least twice the usual time", both joined
// by ", "; empty for none.
std::string runTrendText(int trend);

}  // namespace keelvault
