#include "core/scheduler/run_hook.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/platform/fd_io.h"

extern char** environ;

namespace keelvault {

namespace {

// Stops the command's whole process group: a shell's children go with it.
void stopGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 20; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid, SIGKILL);
    retryInterrupted([&] { return ::waitpid(pid, nullptr, 0); });
}

// In the forked child: only calls that are safe between fork and exec.
// The command is nobody's child but the shell's. It gets no descriptor of
// this program but 0-2: an open server connection would keep its session,
// and the session's table locks, for as long as a background command lives.
// And it gets the signals as a fresh process has them: the service blocks
// SIGTERM in every thread, and a command inheriting that would never end on
// `kill`.
[[noreturn]] void startCommand(char* shell, char** argv, char** envp, long max_descriptor) {
    // A group of its own, so that the time limit stops everything it started.
    ::setpgid(0, 0);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);  // KILL and STOP refuse: fine
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
        for (long fd = STDERR_FILENO + 1; fd < max_descriptor; ++fd) ::close(static_cast<int>(fd));
    }
    ::execve(shell, argv, envp);
    ::_exit(127);
}

}  // namespace

RunHookSettings loadRunHookSettings(const std::filesystem::path& data_folder) {
    return loadProgramSettings(data_folder).run_hook;
}

const char* runResultName(const RunOutcome& outcome) {
    if (outcome.result == EngineResult::Canceled) return kRunCanceled;
    if (outcome.result == EngineResult::Failed || outcome.error_lines > 0) return kRunFailed;
    return kRunSuccess;
}

std::optional<std::string> runRunHook(const RunHookSettings& settings, const RunHookFacts& facts) {
    if (settings.command.empty()) return std::nullopt;
    if (!settings.always && facts.result != kRunFailed) return std::nullopt;

    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "KEELVAULT_", 10) != 0) variables.emplace_back(*entry);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", facts.seconds);
    variables.push_back("KEELVAULT_TASK=" + facts.task_name);
    variables.push_back("KEELVAULT_RESULT=" + facts.result);
    variables.push_back("KEELVAULT_ERRORS=" + std::to_string(facts.errors));
    variables.push_back("KEELVAULT_FIRST_ERROR=" + facts.first_error);
    variables.push_back("KEELVAULT_LOG_FILE=" + facts.log_file.string());
    variables.push_back(std::string("KEELVAULT_SECONDS=") + seconds);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string command = settings.command;
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {shell, dash_c, command.data(), nullptr};
    const long max_descriptor = ::sysconf(_SC_OPEN_MAX);
    const pid_t pid = ::fork();
    if (pid < 0) return "The run hook could not be started: " + std::string(std::strerror(errno));
    if (pid == 0) startCommand(shell, argv, envp.data(), max_descriptor);
    // Here too, so that the group exists before the time limit may stop it.
    ::setpgid(pid, pid);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout_seconds);
    int status = 0;
    for (;;) {
        const pid_t done = retryInterrupted([&] { return ::waitpid(pid, &status, WNOHANG); });
        if (done == pid) break;
        if (done < 0) return "The run hook could not be waited for: " + std::string(std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            stopGroup(pid);
            return "The run hook was stopped after " + std::to_string(settings.timeout_seconds) + " seconds: " +
                   settings.command;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) {
        return "The run hook failed with exit status " + std::to_string(WEXITSTATUS(status)) + ": " + settings.command;
    }
    return "The run hook was ended by signal " + std::to_string(WTERMSIG(status)) + ": " + settings.command;
}

}  // namespace keelvault
