#pragma once

#include <functional>
#include <mutex>

#include "core/scheduler/run_progress.h"

namespace keelvault {
class TaskServer;
}  // namespace keelvault

namespace keelvault::cli {

class StopSignals;

// The progress line on standard error, drawn only when that is a terminal.
// Callers hold their output lock.
class ProgressDisplay {
public:
    ProgressDisplay();

    void draw(const RunProgressSnapshot& progress);
    void clear();

private:
    bool on_;
    bool drawn_ = false;
};

// Waits while `going()` holds, in short waits so that the program ends as
// soon as the run does, redrawing the task's progress line twice a second;
// the line is erased at the end. True when SIGINT or SIGTERM came first.
bool watchRun(const StopSignals& signals, const TaskServer& server, int index, ProgressDisplay& display,
              std::mutex& out_mutex, const std::function<bool()>& going);

}  // namespace keelvault::cli
