// Tools > Service: the systemd user unit, managed against the user's real
// service manager where one answers, and its commands shown where none does;
// the desktop hands the task list to the service and takes it back.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include "core/editing/task_list_service.h"
#include "ui/dialogs/service_dialog.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

// Asks systemctl for the user manager's environment; true only if the call finishes within 10
// seconds with a normal exit and code 0, so a missing systemctl or an absent user bus sends the
// test down the commands-shown branch.
bool userManagerAnswers() {
    QProcess probe;
    probe.start(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("show-environment")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Runs systemctl --user with the given words and waits up to 30 seconds; its result is ignored, as
// it only serves the cleanup at the end.
void systemctl(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
    process.waitForFinished(30000);
}

// The dialog does its work in the background, so every click is followed by this wait until it is
// no longer busy (at most 60 seconds) before its state is read.
bool settle(ui::ServiceDialog& dialog) {
    return QTest::qWaitFor([&] { return !dialog.busy(); }, 60000);
}

TEST(ServiceDialogTest, ManagesTheUnitOrShowsItsCommands) {
    const bool manager = userManagerAnswers();
    TempDir config;
    // A unit of the test's own that runs nothing of Keelvault's; with a real
    // manager it goes where that manager reads the user's units.
    ServiceUnitFile unit;
    // The process id in the name keeps this unit apart from those of other test runs on the same
    // account.
    unit.name = "keelvault-dialog-test-" + std::to_string(QCoreApplication::applicationPid()) + ".service";
    // Only with a real manager does the unit go into the home folder's user unit directory;
    // otherwise it stays inside the temporary config folder.
    unit.folder = manager ? std::filesystem::path(QDir::homePath().toStdString()) / ".config/systemd/user"
                          : config.path() / "systemd" / "user";
    unit.text =
        "[Unit]\nDescription=Keelvault dialog test\n\n[Service]\nExecStart=/bin/sleep 600\n\n"
        "[Install]\nWantedBy=default.target\n";
    ScriptedPrompter prompter;
    int starts_asked = 0;
    std::vector<bool> running_seen;
    // The first callback counts start requests and always returns true, as the counter is at least
    // 1 after its increment; the second records each running state the dialog reports, so the last
    // one can be checked.
    ui::ServiceDialog dialog(
        prompter, {unit, [&] { return ++starts_asked > 0; }, [&](bool running) { running_seen.push_back(running); }});
    dialog.show();
    ASSERT_TRUE(settle(dialog));
    EXPECT_EQ(dialog.managerAnswers(), manager);
    // Nothing is installed yet, so Start and Enable begin disabled.
    EXPECT_FALSE(dialog.startButton()->isEnabled());
    EXPECT_FALSE(dialog.enableButton()->isEnabled());

    dialog.installButton()->click();
    ASSERT_TRUE(settle(dialog));
    // Install writes the unit text unchanged to the unit's path in either case.
    EXPECT_EQ(readFile(unit.path()), unit.text);

    if (!manager) {
        EXPECT_TRUE(dialog.commandsLabel()->isVisible());
        EXPECT_TRUE(dialog.commandsLabel()->text().contains(
            QString::fromStdString("systemctl --user enable --now " + unit.name)));
        // Without a manager Start stays disabled even after the install.
        EXPECT_EQ(dialog.stateLabel()->text(), QStringLiteral("no systemd user service manager answers"));
        EXPECT_FALSE(dialog.startButton()->isEnabled());
    } else {
        EXPECT_FALSE(dialog.commandsLabel()->isVisible());
        EXPECT_TRUE(dialog.unitState().installed);
        dialog.enableButton()->click();
        ASSERT_TRUE(settle(dialog));
        EXPECT_TRUE(dialog.unitState().enabled);
        // Enable and Disable share one button whose text follows the enabled state.
        EXPECT_EQ(dialog.enableButton()->text(), QStringLiteral("&Disable"));

        dialog.startButton()->click();
        ASSERT_TRUE(settle(dialog));
        // Start consulted the start callback exactly once and reported running through the other
        // callback.
        EXPECT_EQ(starts_asked, 1);
        EXPECT_TRUE(dialog.unitState().running);
        EXPECT_EQ(dialog.stateLabel()->text(), QStringLiteral("active (running)"));
        EXPECT_EQ(running_seen.back(), true);

        dialog.startButton()->click();  // now Stop
        ASSERT_TRUE(settle(dialog));
        EXPECT_FALSE(dialog.unitState().running);
        EXPECT_EQ(running_seen.back(), false);
        dialog.enableButton()->click();
        ASSERT_TRUE(settle(dialog));
        EXPECT_FALSE(dialog.unitState().enabled);

        // Removing the file and reloading makes the real manager forget the test unit; in the
        // other branch the temporary folder holds it.
        std::filesystem::remove(unit.path());
        systemctl({QStringLiteral("daemon-reload")});
    }
    // No message may mention Windows; the next line then demands no message at all, and front()
    // there is only read when that check fails, that is, when a message exists.
    for (const auto& message : prompter.messages) EXPECT_FALSE(message.text.contains(QStringLiteral("Windows")));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages.front().text.toStdString();
}

class ServiceHandOverTest : public AppFixture {};

TEST_F(ServiceHandOverTest, TheServiceTakesTheListOverAndGivesItBack) {
    writeQuietOptions();
    writeTasks({scriptTask("daily", kScheduleEveryDay), scriptTask("manual")});
    // Before the hand-over the desktop runs the scheduled task's worker and holds the folder's
    // desktop lock.
    ASSERT_EQ(startApp(), ui::Application::StartResult::Running);
    ASSERT_TRUE(server().hasWorker(0));
    ASSERT_TRUE(desktopLockHeld(folder()));

    // Handing over drops the worker, marks the scheduled task as the service's, leaves the manual
    // one idle and releases the lock.
    app->setServiceRunning(true);
    EXPECT_TRUE(app->serviceRunning());
    EXPECT_FALSE(server().hasWorker(0));
    EXPECT_EQ(server().taskAt(0).status.load(), kStatusService);
    EXPECT_EQ(server().taskAt(1).status.load(), kStatusIdle);
    EXPECT_FALSE(desktopLockHeld(folder()));
    // Even an unchanged copy of a task is refused, so the refusal comes from the service state and
    // not from the task's content.
    EXPECT_EQ(app->taskList().replaceTask(1, server().copyTask(1)).refusal, kServiceRunningMessage);
    EXPECT_NE(std::string(kServiceRunningMessage).find("Tools->Service."), std::string::npos);

    // Taking the list back keeps both tasks in their order and restores the worker and the lock.
    app->setServiceRunning(false);
    EXPECT_FALSE(app->serviceRunning());
    EXPECT_EQ(taskNames(), (std::vector<std::string>{"daily", "manual"}));
    EXPECT_TRUE(server().hasWorker(0));
    EXPECT_TRUE(desktopLockHeld(folder()));
}

}  // namespace
}  // namespace keelvault::test
