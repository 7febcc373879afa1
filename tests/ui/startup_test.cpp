/*
 * Tests of how Application starts, quits and drives its main window, run through AppFixture with a
 * ScriptedPrompter that records each dialog name, message and opened URL and answers them by
 * script. Each test writes options and tasks into the fixture's folder and sets fixture flags such
 * as tray or service before startApp. It then checks which dialogs ran and in what order, whether
 * the window or the tray icon shows, which tasks got a worker and what reached the disk. Later
 * tests act on the running app: quit, a second copy, session end, minimising to the tray and the
 * frame commands.
 */
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "ui/dialogs/autorun_dialog.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/platform/autostart.h"
#include "ui/task_list_model.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

using ui::Application;
using ui::PromptIcon;

// Answers the login dialog with the given values through its OK button.
std::function<int(QDialog&)> loginWith(const QString& user, const QString& password) {
    // The returned handler fills a LoginDialog and presses its real OK button, so the dialog's own
    // check of the values decides the result it returns.
    return [user, password](QDialog& dialog) {
        if (auto* login = qobject_cast<ui::LoginDialog*>(&dialog)) {
            login->userField()->setText(user);
            login->passwordField()->setText(password);
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return dialog.result();
        }
        // Any other dialog, such as the tip dialog that follows a login, is closed as rejected so
        // start-up can go on.
        return static_cast<int>(QDialog::Rejected);
    };
}

class StartupTest : public AppFixture {};

// An empty fixture folder: the app has to create its folders and files itself and, finding no
// tasks, asks for the first one.
TEST_F(StartupTest, FirstStartCreatesFoldersAndMarkerAndAsksForANewTask) {
    ASSERT_EQ(startApp(), Application::StartResult::Running);

    EXPECT_TRUE(std::filesystem::is_directory(folder() / "Data"));
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "Logs"));
    // Only whether the log file exists is checked here, not what it holds.
    EXPECT_TRUE(std::filesystem::exists(folder() / "Logs" / "log200se.dll"));
    // A missing server list is written in the current layout.
    EXPECT_EQ(readFile(folder() / "myserver.dll").substr(0, 4), std::string("\xE0\xF9\xBD\xCA", 4));
    // Appending an empty path component gives a trailing separator, so the default folder is
    // expected as ".../Data/" and not ".../Data".
    EXPECT_EQ(app->options().default_backup_folder, (folder() / "Data" / "").string());
    // The empty list opens the wizard (its type chooser first) instead of the tips.
    EXPECT_EQ(view().newTaskRequests(), 1);
    // The recorded order shows the auto-run question comes before the wizard's type chooser on a
    // first start.
    EXPECT_EQ(prompter.dialogs, (QStringList{QStringLiteral("AutoRunDialog"), QStringLiteral("TaskTypeChooser")}));
    EXPECT_TRUE(app->windowVisible());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_EQ(app->mainWindow()->windowTitle(), QStringLiteral("Keelvault Professional Edition"));
}

TEST_F(StartupTest, AutoRunAnswerIsStoredAndWritesTheAutostartEntry) {
    // The handler ticks the don't-ask box and accepts; both answers must then be in the saved
    // options and the autostart entry must exist under the fixture's config home.
    prompter.on_dialog = [](QDialog& dialog) {
        auto* question = qobject_cast<ui::AutoRunDialog*>(&dialog);
        if (question == nullptr) return static_cast<int>(QDialog::Rejected);
        question->dontAskBox()->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    };
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    CSystemOptions stored;
    ASSERT_TRUE(loadOptions(optionsFilePath(folder()), stored));
    EXPECT_EQ(stored.auto_run, 1);
    EXPECT_EQ(stored.do_not_ask_auto_run, 1);
    const std::string entry = readFile(config_home.path() / "autostart" / "keelvault.desktop");
    EXPECT_NE(entry.find("Exec=\"/usr/bin/keelvault\""), std::string::npos);
    // Turning autostart off again removes the same entry, which also leaves the config home
    // without it for later tests.
    EXPECT_TRUE(ui::applyAutostart(false, QString()));
    EXPECT_FALSE(std::filesystem::exists(config_home.path() / "autostart" / "keelvault.desktop"));
}

TEST_F(StartupTest, OnlyManualTasksStartVisibleAfterTheLogin) {
    CSystemOptions options;
    options.login_user = "admin";
    options.login_password = "s3cret";
    writeQuietOptions(options);
    {
        // Tips are switched on by loading and saving the options again after writeQuietOptions, so
        // the tip dialog is expected right after a successful login.
        CSystemOptions with_tips;
        ASSERT_TRUE(loadOptions(optionsFilePath(folder()), with_tips));
        with_tips.show_tips = 1;
        ASSERT_TRUE(saveOptions(optionsFilePath(folder()), with_tips));
    }
    writeTasks({scriptTask("one"), scriptTask("two")});
    tray = true;
    // Only manual tasks are in the list, so even with a tray the window starts visible, and the
    // login comes first.
    prompter.on_dialog = loginWith(QStringLiteral("admin"), QStringLiteral("s3cret"));

    ASSERT_EQ(startApp(), Application::StartResult::Running);
    EXPECT_TRUE(app->windowVisible());
    EXPECT_EQ(prompter.dialogs, (QStringList{QStringLiteral("LoginDialog"), QStringLiteral("TipDialog")}));
    EXPECT_EQ(server().taskCount(), 2);
    // The list is not empty, so no new-task wizard is asked for.
    EXPECT_EQ(view().newTaskRequests(), 0);
}

TEST_F(StartupTest, AWrongLoginEndsTheProgram) {
    CSystemOptions options;
    options.login_user = "admin";
    options.login_password = "s3cret";
    writeQuietOptions(options);
    writeTasks({scriptTask("one")});
    // The password differs only in letter case, so the login check tells "S3cret" from "s3cret";
    // start then returns Exit and the window stays hidden.
    prompter.on_dialog = loginWith(QStringLiteral("admin"), QStringLiteral("S3cret"));
    EXPECT_EQ(startApp(), Application::StartResult::Exit);
    EXPECT_FALSE(app->windowVisible());
}

TEST_F(StartupTest, AScheduledTaskStartsHiddenWithoutLoginOrTips) {
    CSystemOptions options;
    options.login_user = "admin";
    options.show_tips = 1;
    writeQuietOptions(options);
    // A scheduled task together with a tray makes the start hidden; no login or tip dialog shows,
    // and only the scheduled task (row 0) gets a worker.
    CTask daily = scriptTask("daily", kScheduleEveryDay);
    daily.schedule.hour = 3;
    writeTasks({daily, scriptTask("manual")});
    tray = true;

    ASSERT_EQ(startApp(), Application::StartResult::Running);
    EXPECT_FALSE(app->windowVisible());
    EXPECT_FALSE(app->mainWindow()->isVisible());
    EXPECT_TRUE(app->mainWindow()->trayIconVisible());
    EXPECT_TRUE(prompter.dialogs.isEmpty());
    EXPECT_TRUE(server().hasWorker(0));
    EXPECT_FALSE(server().hasWorker(1));
    // Behind a login the tray menu holds Show only.
    EXPECT_EQ(app->mainWindow()->trayMenu()->actions().size(), 1);

    // Show from the tray asks for the login and stays hidden on cancel.
    app->mainWindow()->showFromOutside();
    // The prompter's default handling turns the login down, so after Show the window is still
    // hidden and the tray icon stays.
    EXPECT_EQ(prompter.dialogs, QStringList{QStringLiteral("LoginDialog")});
    EXPECT_FALSE(app->windowVisible());
    EXPECT_TRUE(app->mainWindow()->trayIconVisible());
}

TEST_F(StartupTest, WithoutATrayAScheduledTaskStillStartsVisible) {
    writeQuietOptions();
    writeTasks({scriptTask("daily", kScheduleEveryDay)});
    // With no tray there is nowhere to hide, so a scheduled task does not keep the window hidden.
    tray = false;
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    EXPECT_TRUE(app->windowVisible());
}

// The file's bytes are read before start so that the end of the test can show a running service
// leaves the task list file exactly as it was.
TEST_F(StartupTest, RunningServiceMakesTheListReadOnlyAndLeavesTheFileAlone) {
    writeQuietOptions();
    writeTasks({scriptTask("daily", kScheduleEveryDay), scriptTask("manual")});
    const std::string before = readFile(tasksFilePath(folder()));
    // The service flag makes the app start as if the service already runs: an information message,
    // the scheduled task marked as the service's, the server not started and no worker.
    service = true;

    ASSERT_EQ(startApp(), Application::StartResult::Running);
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(prompter.messages.front().icon, PromptIcon::Information);
    EXPECT_TRUE(prompter.messages.front().text.startsWith(QStringLiteral("Keelvault Service is running now.\n\n")));
    EXPECT_EQ(server().taskAt(0).status.load(), kStatusService);
    EXPECT_EQ(server().taskAt(1).status.load(), kStatusIdle);
    EXPECT_FALSE(server().isStarted());
    EXPECT_FALSE(server().hasWorker(0));

    auto& model = view().model();
    // The model shows the service state in the Status and Next Run columns of the scheduled task;
    // the manual task still reads Stop.
    EXPECT_EQ(model.data(model.index(0, ui::TaskListModel::StatusColumn), Qt::DisplayRole).toString(),
              QStringLiteral("Service..."));
    EXPECT_EQ(model.data(model.index(0, ui::TaskListModel::NextRunColumn), Qt::DisplayRole).toString(),
              QStringLiteral("Backup Service..."));
    EXPECT_EQ(model.data(model.index(1, ui::TaskListModel::StatusColumn), Qt::DisplayRole).toString(),
              QStringLiteral("Stop"));

    view().selectRows({0});
    // Each command that would change the list or run tasks must be refused by the view's rule and
    // have its action disabled; the enum value is printed to name the failing one.
    for (auto command : {ui::TaskCommand::NewTask, ui::TaskCommand::DeleteTasks, ui::TaskCommand::DeleteAll,
                         ui::TaskCommand::CopyTasks, ui::TaskCommand::RenameTask, ui::TaskCommand::RunImmediately,
                         ui::TaskCommand::StartAll, ui::TaskCommand::LoadFrom}) {
        EXPECT_FALSE(view().ruleAllows(command)) << static_cast<int>(command);
        EXPECT_FALSE(view().action(command)->isEnabled()) << static_cast<int>(command);
    }
    // Commands that only read the list stay enabled while the service runs.
    for (auto command : {ui::TaskCommand::ViewLog, ui::TaskCommand::SelectAll, ui::TaskCommand::SaveAs}) {
        EXPECT_TRUE(view().action(command)->isEnabled()) << static_cast<int>(command);
    }

    prompter.messages.clear();
    // With no task running the quit question has no mention of stopping tasks, and the file is
    // still byte for byte the one read before start.
    ASSERT_TRUE(app->requestQuit());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages.front().text, QStringLiteral("Quit the application?"));
    EXPECT_EQ(readFile(tasksFilePath(folder())), before);
}

TEST_F(StartupTest, QuitAsksSavesTheListAndStopsTheWorkers) {
    writeQuietOptions();
    writeTasks({scriptTask("daily", kScheduleEveryDay)});
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    ASSERT_TRUE(server().hasWorker(0));

    // Answering No keeps the app and the scheduled task's worker running.
    prompter.answers = {ui::PromptAnswer::No};
    EXPECT_FALSE(app->requestQuit());
    EXPECT_TRUE(server().hasWorker(0));

    {
        // A change not written yet (a removed file would be another program's empty list).
        std::lock_guard lock(server().taskAt(0).mutex());
        // The change is made under the task's mutex so the worker does not see half a value; the
        // saved file must then carry day 10, showing quit saved the list.
        server().taskAt(0).last_run = TaskTime{2024, 5, 10, 9, 0, 0, 6};
    }
    ASSERT_TRUE(app->requestQuit());
    EXPECT_EQ(prompter.last()->text, QStringLiteral("Quit the application and stop all tasks?"));
    // After a successful quit the server holds no tasks, so every worker is gone.
    EXPECT_EQ(server().taskCount(), 0);
    CTaskList saved;
    ASSERT_TRUE(loadTaskList(tasksFilePath(folder()), saved));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).last_run.day, 10);
}

TEST_F(StartupTest, ASecondCopyShowsTheFirstAndEnds) {
    writeQuietOptions();
    writeTasks({scriptTask("daily", kScheduleEveryDay)});
    tray = true;
    // Both Applications get the same instance name from the fixture, which is what makes the
    // second one see the first.
    const QString name = uniqueInstanceName();
    app = std::make_unique<Application>(prompter, hooks(name));
    // The first copy starts hidden in the tray because of the scheduled task.
    ASSERT_EQ(app->start(), Application::StartResult::Running);
    ASSERT_FALSE(app->windowVisible());

    ScriptedPrompter second_prompter;
    Application second(second_prompter, hooks(name));
    EXPECT_EQ(second.start(), Application::StartResult::SecondCopy);
    // The first copy shows itself only once it handles the second copy's request in its event
    // loop, so the test waits for it; showing also hides the tray icon.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->windowVisible(); }, 5000));
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_FALSE(app->mainWindow()->trayIconVisible());
}

TEST_F(StartupTest, SessionEndIsRefusedOnlyWhileATaskRunsWithTheOptionOn) {
    CSystemOptions options;
    options.block_shutdown = 1;
    writeQuietOptions(options);
    // The sleep script keeps the task running long enough for the check, and block_shutdown is on
    // from the start.
    writeTasks({scriptTask("long", kScheduleManual, {"sleep 20000"})});
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    EXPECT_FALSE(app->shouldBlockSessionEnd());

    view().selectRows({0});
    // Running now asks for confirmation, answered Yes.
    prompter.answers = {ui::PromptAnswer::Yes};
    view().runImmediately();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().taskAt(0).status.load() == kStatusRunning; }, 5000));
    EXPECT_TRUE(app->shouldBlockSessionEnd());

    CSystemOptions off = app->options();
    off.block_shutdown = 0;
    // Turning the option off on the running app lifts the block at once, even while the task still
    // runs.
    app->applyOptions(off);
    EXPECT_FALSE(app->shouldBlockSessionEnd());
}

TEST_F(StartupTest, MinimisingHidesTheWindowInTheTray) {
    writeQuietOptions();
    writeTasks({scriptTask("manual")});
    tray = true;
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    ASSERT_TRUE(app->windowVisible());
    EXPECT_FALSE(app->mainWindow()->trayIconVisible());

    app->mainWindow()->setWindowState(Qt::WindowMinimized);
    // The hide on minimise goes through the event loop, so the test waits up to 3 seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->windowVisible(); }, 3000));
    EXPECT_FALSE(app->mainWindow()->isVisible());
    EXPECT_TRUE(app->mainWindow()->trayIconVisible());
    // Without a login the tray menu offers Show, Options, User Manual and Exit.
    QStringList items;
    for (QAction* action : app->mainWindow()->trayMenu()->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("&Show"), QStringLiteral("&Options..."),
                                  QStringLiteral("&User Manual"), QStringLiteral("E&xit")}));

    // Show from the tray menu brings the window back and removes the tray icon again.
    app->mainWindow()->action(ui::FrameCommand::Show)->trigger();
    EXPECT_TRUE(app->windowVisible());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_FALSE(app->mainWindow()->trayIconVisible());
}

TEST_F(StartupTest, FrameCommandsOpenHelpAndDialogs) {
    writeQuietOptions();
    writeTasks({scriptTask("manual")});
    ASSERT_EQ(startApp(), Application::StartResult::Running);
    ui::MainWindow& window = *app->mainWindow();

    window.action(ui::FrameCommand::UserManual)->trigger();
    // The user manual goes through the prompter as a local file URL, and the file must exist on
    // disk.
    ASSERT_EQ(prompter.opened.size(), 1u);
    EXPECT_TRUE(prompter.opened[0].isLocalFile());
    EXPECT_TRUE(std::filesystem::exists(prompter.opened[0].toLocalFile().toStdString()));

    window.action(ui::FrameCommand::Service)->trigger();
    window.action(ui::FrameCommand::About)->trigger();
    window.action(ui::FrameCommand::TipOfTheDay)->trigger();
    // Service, About and Tip each open a dialog recorded in trigger order.
    EXPECT_EQ(prompter.dialogs, (QStringList{QStringLiteral("ServiceDialog"), QStringLiteral("AboutDialog"),
                                             QStringLiteral("TipDialog")}));
    window.action(ui::FrameCommand::MySqlServers)->trigger();
    EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("ServerManagerDialog"));
    // No command of the menus or the toolbar waits for code.
    for (int i = 0; i < ui::kFrameCommandCount; ++i)
        EXPECT_TRUE(window.action(static_cast<ui::FrameCommand>(i))->isEnabled()) << i;
    // These task commands have handlers set on the task view, checked without opening their
    // dialogs.
    for (TaskCommand c : {TaskCommand::NewTask, TaskCommand::EditTask, TaskCommand::Properties,
                          TaskCommand::CreateRestore, TaskCommand::BackupsList}) {
        EXPECT_TRUE(window.taskView()->hasHandler(c)) << static_cast<int>(c);
    }
    window.action(ui::FrameCommand::Options)->trigger();
    EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("OptionsSheet"));
    // The main window's minimum size is fixed at 660 by 460.
    EXPECT_EQ(window.minimumSize(), QSize(660, 460));
}

}  // namespace
}  // namespace keelvault::test
