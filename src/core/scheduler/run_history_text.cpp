/*
 * Formats run durations and results for display, and flags a successful run whose size or time
 * stands out against earlier successful runs of the same kind. runTrend walks back from the run
 * and gathers up to ten such runs. It needs at least three before it judges against their medians,
 * and runTrendText turns its bit flags into words.
 */
#include "core/scheduler/run_history_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keelvault {

namespace {

// The good runs compared with, at most this many back.
constexpr size_t kTrendWindow = 10;
// With fewer earlier good runs than this, no trend is reported.
constexpr size_t kTrendMinimum = 3;
// Shorter differences are the noise of a busy machine, not a trend.
constexpr double kSlowerBySeconds = 2.0;

// The vector is taken by value, so sorting leaves the caller's list in its order. Even counts
// average the two middle values: 4, 6, 8 and 10 give 7.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

std::string durationText(double seconds) {
    char buf[32];
    // The negated test also turns NaN into zero, since NaN fails every comparison.
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 10) {
        std::snprintf(buf, sizeof buf, "%.1f s", seconds);
        return buf;
    }
    // Rounding happens before the split, so 59.6 s becomes 60 and prints as "1:00".
    const auto whole = static_cast<long long>(std::llround(seconds));
    if (whole < 60) {
        std::snprintf(buf, sizeof buf, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return buf;
}

std::string runResultText(const RunRecord& run) {
    if (run.result == kRunSuccess) return "Success";
    if (run.result == kRunCanceled) return "Canceled";
    if (run.errors == 0) return "Failed";
    return "Failed (" + std::to_string(run.errors) + (run.errors == 1 ? " error)" : " errors)");
}

int runTrend(const std::vector<RunRecord>& runs, size_t index) {
    if (index >= runs.size() || runs[index].result != kRunSuccess) return kTrendNone;
    const RunRecord& run = runs[index];
    std::vector<double> sizes, times;
    // `i-- > 0` visits index-1 down to 0 without unsigned wraparound. Failed, canceled or
    // other-kind runs are skipped and do not fill the window.
    for (size_t i = index; i-- > 0 && sizes.size() < kTrendWindow;) {
        if (runs[i].result != kRunSuccess || runs[i].kind != run.kind) continue;
        sizes.push_back(static_cast<double>(runs[i].bytes));
        times.push_back(runs[i].seconds);
    }
    if (sizes.size() < kTrendMinimum) return kTrendNone;
    int trend = kTrendNone;
    const double usual_size = median(sizes);
    // A zero median never flags. A median of 100 MB flags a run of 50 MB or less.
    if (usual_size > 0 && static_cast<double>(run.bytes) * 2 <= usual_size) trend |= kTrendSmaller;
    const double usual_time = median(times);
    // Both tests must hold: with a median of 1 s, a 2.5 s run is twice as long but only 1.5 s
    // slower, so it is not flagged.
    if (run.seconds >= 2 * usual_time && run.seconds - usual_time >= kSlowerBySeconds) trend |= kTrendSlower;
    return trend;
}

std::string runTrendText(int trend) {
    std::string text;
    if (trend & kTrendSmaller) text = "at most half the usual size";
    if (trend & kTrendSlower) text += std::string(text.empty() ? "" : ", ") + "at least twice the usual time";
    return text;
}

}  // namespace keelvault
