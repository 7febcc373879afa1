/*
 * Polls a running task until it ends or SIGINT or SIGTERM arrives, keeping a progress line on
 * standard error. watchRun waits in 10 ms steps, and on every 50th step draws the server's
 * progress snapshot under the caller's output mutex. ProgressDisplay remembers whether a line is
 * shown, so clear writes only when there is one to erase.
 */
#include "cli/run_watch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli_common.h"
#include "cli/progress_line.h"
#include "core/scheduler/task_server.h"

namespace keelvault::cli {

namespace {

size_t terminalWidth() {
    winsize size{};
    // The line is kept one column short of the edge, so an 80-column terminal gives 79. A failed
    // query or a width of 0 or 1 falls back to 79.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1u;
    return 79;
}

}  // namespace

ProgressDisplay::ProgressDisplay() : on_(isatty(STDERR_FILENO) == 1) {}

void ProgressDisplay::draw(const RunProgressSnapshot& progress) {
    if (!on_) return;
    std::cerr << redrawnLine(progressLine(progress, terminalWidth())) << std::flush;
    drawn_ = true;
}

void ProgressDisplay::clear() {
    if (!drawn_) return;
    std::cerr << clearedLine() << std::flush;
    drawn_ = false;
}

bool watchRun(const StopSignals& signals, const TaskServer& server, int index, ProgressDisplay& display,
              std::mutex& out_mutex, const std::function<bool()>& going) {
    bool interrupted = false;
    int polls = 0;
    while (going()) {
        if (signals.wait(10)) {
            interrupted = true;
            break;
        }
        if (++polls % 50 == 0) {
            const RunProgressSnapshot progress = server.progressAt(index);
            std::lock_guard lock(out_mutex);
            if (progress.running) display.draw(progress);
        }
    }
    std::lock_guard lock(out_mutex);
    display.clear();
    return interrupted;
}

}  // namespace keelvault::cli
