/*
 * Tests the run hook, a shell command from the settings file that runs after a task run.
 * RunHookTest runs a Manual task once through the server's worker with a registered engine. It
 * checks the KEELVAULT_ variables, exit status and timeout through what the command writes and
 * what the task log says. RunHookInheritance calls runRunHook directly with a command that execs a
 * program reading /proc/self, to see the descriptors and signals a started command inherits. The
 * last test checks how loadRunHookSettings reads its keys.
 */
#include "core/scheduler/run_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>

#include "core/engine/mysql_session.h"
#include "scheduler_fixture.h"
#include "support/test_support.h"

namespace keelvault::test {
namespace {

namespace fs = std::filesystem;

class RunHookTest : public SchedulerTest {
protected:
    // The settings file is written into the test folder, and a change between runs takes effect on
    // the next run.
    void settings(const std::string& text) { writeFile(dir.path() / kSettingsFileName, text); }

    // Runs a Manual task once through its worker and waits for the worker to end.
    void runOnce(const CTask& task) {
        server.setEnvironment(&env);
        const int index = server.addTask(task);
        server.taskAt(index).run_now = 1;
        server.startTask(index);
        // The worker gets up to 30 seconds to finish; after that the task is read back from the
        // server.
        ASSERT_TRUE(waitUntil([&] { return !server.hasWorker(index); }, std::chrono::seconds(30)));
        ran = &server.taskAt(index);
    }

    const CTask* ran = nullptr;
};

TEST_F(RunHookTest, AFailedRunGivesTheCommandWhatHappened) {
    env.registerEngine(kTypeExecuteScript, [](RunContext& ctx) {
        ctx.log(kLogError, "Failed to connect to the MySQL server!  Error NO. 2002  gone");
        ctx.log(kLogError, "a second error");
        return EngineResult::Failed;
    });
    const auto out = dir.path() / "hook.out";
    // The command keeps only the KEELVAULT_ variables and sorts them one per line into a file, so
    // each can be found with its newline.
    settings("# what runs after a failed run\nrun_hook = env | grep ^KEELVAULT_ | sort > '" + out.string() +
             "'\nrun_hook_timeout = 20\n");
    runOnce(makeTask("nightly copy", kScheduleManual, kTypeExecuteScript));
    const std::string seen = readFile(out);
    EXPECT_NE(seen.find("KEELVAULT_TASK=nightly copy\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("KEELVAULT_RESULT=failed\n"), std::string::npos) << seen;
    // The count of error lines the run logged, 2 here, and the first of them with its inner double
    // spaces kept.
    EXPECT_NE(seen.find("KEELVAULT_ERRORS=2\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("KEELVAULT_FIRST_ERROR=Failed to connect to the MySQL server!  Error NO. 2002  gone\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("KEELVAULT_LOG_FILE=" + logFilePath(env.logsFolder(), ran->log_name).string() + "\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("KEELVAULT_SECONDS="), std::string::npos);
    // It succeeded, so the log says nothing of it.
    for (const LogRecord& record : logOf(*ran)) EXPECT_EQ(record.text.find("run hook"), std::string::npos);
}

TEST_F(RunHookTest, OnlyFailuresUnlessAlwaysAndAFailingHookIsAWarningOnly) {
    registerCountingEngine(kTypeExecuteScript);
    const auto out = dir.path() / "hook.out";
    // Without run_hook_when the hook runs only after a failed run, so this successful run does not
    // call it.
    settings("run_hook = echo ran >> '" + out.string() + "'\n");
    runOnce(makeTask("fine", kScheduleManual, kTypeExecuteScript));
    EXPECT_FALSE(std::filesystem::exists(out)) << "a successful run calls the failure hook";

    settings("run_hook = echo ran >> '" + out.string() + "'; exit 3\nrun_hook_when = always\n");
    runOnce(makeTask("always", kScheduleManual, kTypeExecuteScript));
    EXPECT_EQ(readFile(out), "ran\n");
    const std::vector<LogRecord> log = logOf(*ran);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().level, kLogWarning);
    // A hook exiting with 3 adds a warning naming the status and the whole command.
    EXPECT_EQ(log.back().text, "The run hook failed with exit status 3: echo ran >> '" + out.string() + "'; exit 3");
    EXPECT_EQ(log[log.size() - 2].text, "Finished");  // the run itself stays a success
}

TEST_F(RunHookTest, AHookThatOverrunsItsLimitIsStoppedWithItsChildren) {
    env.registerEngine(kTypeExecuteScript, [](RunContext& ctx) {
        ctx.log(kLogError, "broken");
        return EngineResult::Failed;
    });
    const auto pid_file = dir.path() / "child.pid";
    // The shell starts a background sleep, writes its pid to a file and waits for it; the limit is
    // 1 second.
    settings("run_hook = sleep 30 & echo $! > '" + pid_file.string() + "'; wait\nrun_hook_timeout = 1\n");
    const auto started = std::chrono::steady_clock::now();
    runOnce(makeTask("slow hook", kScheduleManual, kTypeExecuteScript));
    // Well under the 30-second sleep, so the hook was cut short rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const std::vector<LogRecord> log = logOf(*ran);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text,
              "The run hook was stopped after 1 seconds: sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
    EXPECT_EQ(log.back().level, kLogWarning);
    // The shell's child went with it.
    const int child = std::stoi(readFile(pid_file));
    // Signal 0 only checks whether the process exists. Once the background sleep is gone too, the
    // whole hook was stopped, not just the shell.
    EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; }, std::chrono::seconds(5)));
}

// What /proc tells of the command, read by the command itself: the shell
// gives way to it (exec), so nothing of the shell's own is in between.
class RunHookInheritance : public ::testing::Test {
protected:
    TempDir dir;
    fs::path out = dir.path() / "hook.out";

    std::string report(const std::string& command) {
        RunHookSettings hook;
        // exec replaces the shell, so /proc/self is the command itself.
        hook.command = "exec " + command + " > '" + out.string() + "'";
        hook.always = true;
        hook.timeout_seconds = 20;
        EXPECT_EQ(runRunHook(hook, RunHookFacts{"t", "success", 0, "", dir.path() / "t.log", 0.1}), std::nullopt);
        return readFile(out);
    }
};

TEST_F(RunHookInheritance, TheCommandHoldsNoDescriptorOfTheProgram) {
    KEELVAULT_REQUIRE_SERVER(1);
    // A server connection (its session and table locks would live on in a
    // background command) and a descriptor left inheritable, as a library may leave one.
    MySqlSession session;
    ASSERT_TRUE(session.open(testServerSettings(1))) << session.error().text;
    const int socket = mysql_get_socket(session.native());
    // The session's socket must be close-on-exec.
    EXPECT_NE(::fcntl(socket, F_GETFD) & FD_CLOEXEC, 0) << "the connection would go to every program started";
    // This folder descriptor has no close-on-exec flag, so only the hook runner can keep it from
    // the command.
    const int inheritable = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inheritable, 0);

    // ls -l /proc/self/fd: "lrwx------ 1 u g 64 ... 3 -> socket:[123]".
    const std::string listing = report("ls -l /proc/self/fd");
    ::close(inheritable);
    std::istringstream lines(listing);
    int open_descriptors = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // The descriptor number is the word just before the arrow.
        const size_t number_start = line.rfind(' ', arrow - 1) + 1;
        const int fd = std::stoi(line.substr(number_start, arrow - number_start));
        const std::string target = line.substr(arrow + 4);
        ++open_descriptors;
        // Besides 0-2 only the folder ls itself reads.
        if (fd > 2) {
            // Any descriptor above 2 must point into /proc, the folder ls opens to list. The
            // session socket or the folder opened above would show a different target.
            EXPECT_EQ(target.rfind("/proc/", 0), 0u) << line;
        }
    }
    // At least the three standard descriptors must be present.
    EXPECT_GE(open_descriptors, 3) << listing;
}

TEST_F(RunHookInheritance, TheCommandStartsWithNoSignalBlockedOrIgnored) {
    // The service blocks SIGTERM and SIGINT in every thread; a program may ignore others.
    sigset_t term, old_mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigaddset(&term, SIGINT);
    // Blocks SIGTERM and SIGINT in this thread and ignores SIGUSR2 before the command starts.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old_mask), 0);
    struct sigaction ignore {
    }, old_usr2{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &old_usr2), 0);

    const std::string status = report("grep -E '^Sig(Blk|Ign):' /proc/self/status");
    // The mask and SIGUSR2 are put back before the check, so a failure leaves the test process as
    // it was.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGUSR2, &old_usr2, nullptr);
    // Both masks are zero, so the command starts with no signal blocked and none ignored.
    EXPECT_EQ(status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(RunHookSettingsFile, ReadsItsKeysAndIgnoresTheRest) {
    TempDir dir;
    // With no settings file the command is empty.
    EXPECT_TRUE(loadRunHookSettings(dir.path()).command.empty());
    writeFile(dir / kSettingsFileName,
              "# run_hook = commented out\n"
              "  run_hook =  echo \"disk #2\" # kept: the command is the whole line\n"
              "run_hook_when=always   # or failure\n"
              "run_hook_timeout = -5\n"
              "unknown = 1\n"
              "no equals sign\n");
    const RunHookSettings settings = loadRunHookSettings(dir.path());
    // For run_hook the whole rest of the line is taken, trimmed, with its # kept, while the
    // comment after run_hook_when is dropped. Unknown keys and lines with no equals sign are
    // skipped.
    EXPECT_EQ(settings.command, "echo \"disk #2\" # kept: the command is the whole line");
    EXPECT_TRUE(settings.always);
    // A negative timeout is refused and the default of 60 seconds stays.
    EXPECT_EQ(settings.timeout_seconds, 60);
}

}  // namespace
}  // namespace keelvault::test
