// Watching runs from the desktop: the progress of a running task in its row,
// tooltip and the status bar, and the alert after a run that logged errors.
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

#include "core/editing/task_list_service.h"
#include "ui/task_list_model.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

// One tray notification as the hook received it.
struct TrayMessage {
    QString title;
    QString text;
};

class RunWatchTest : public AppFixture {
protected:
    // Filled by the tray hook, so tests read alerts here instead of from a real tray.
    std::vector<TrayMessage> tray_messages;

    void startWith(const std::vector<CTask>& tasks) {
        writeQuietOptions();
        writeTasks(tasks);
        ui::ApplicationHooks h = hooks();
        h.tray_message = [this](const QString& title, const QString& text) { tray_messages.push_back({title, text}); };
        // The app is built here rather than by startApp so the tray hook is in place before start.
        app = std::make_unique<ui::Application>(prompter, h);
        ASSERT_EQ(app->start(), ui::Application::StartResult::Running);
        prompter.messages.clear();
    }

    QVariant statusData(int row, int role) {
        auto& model = view().model();
        // The status column carries the text, the tooltip and the progress fraction of a running
        // task.
        return model.data(model.index(row, ui::TaskListModel::StatusColumn), role);
    }

    QVariant cell(int row, int column, int role = Qt::DisplayRole) {
        auto& model = view().model();
        return model.data(model.index(row, column), role);
    }

    // The texts of the tray menu's actions as it would pop up now.
    QStringList trayActions() {
        QStringList texts;
        for (QAction* action : app->mainWindow()->trayMenu()->actions()) texts << action->text();
        return texts;
    }

    QAction* trayAction(const QString& text) {
        for (QAction* action : app->mainWindow()->trayMenu()->actions()) {
            if (action->text() == text) return action;
        }
        // nullptr when no action has that text.
        return nullptr;
    }

    // Runs a task and waits for the end of its run (its "Finished" line or an error).
    void runToEnd(int index) {
        // Counts log lines first; the run is over once at least two more lines exist and no worker
        // remains.
        const size_t lines = logTexts(server().taskAt(index)).size();
        app->taskList().runImmediately(index);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return logTexts(server().taskAt(index)).size() > lines + 1 && !server().hasWorker(index); }, 5000));
        // Lets queued notifications from the run reach the window before the checks.
        QCoreApplication::processEvents();
    }
};

TEST_F(RunWatchTest, FailedRunAlertsThroughTheTrayAndOpensItsLog) {
    startWith({scriptTask("quiet", kScheduleManual, {"say all good"}),
               scriptTask("nightly", kScheduleManual, {"say start", "error Disk full on /backup", "error second"})});

    runToEnd(0);
    // A clean run raises no alert.
    EXPECT_TRUE(tray_messages.empty());

    runToEnd(1);
    // The alert can arrive after the run ends, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray_messages.empty(); }, 2000));
    ASSERT_EQ(tray_messages.size(), 1u);
    EXPECT_EQ(tray_messages[0].title, QStringLiteral("The task (nightly) failed"));
    // The text is the first error only; the second is not shown.
    EXPECT_EQ(tray_messages[0].text, QStringLiteral("Disk full on /backup"));

    // Clicking the message opens the failed task's log, whatever is selected.
    view().selectRows({0});
    QStringList titles;
    prompter.on_dialog = [&titles](QDialog& dialog) {
        titles << dialog.windowTitle();
        return QDialog::Rejected;
    };
    app->showAlertedLog();
    ASSERT_EQ(prompter.dialogs, QStringList{QStringLiteral("TaskLogDialog")});
    EXPECT_TRUE(titles.front().contains(QStringLiteral("nightly"))) << titles.front().toStdString();
}

TEST_F(RunWatchTest, RunningRowShowsItsNumbers) {
    startWith({scriptTask("idle"), scriptTask("big backup", kScheduleManual,
                                              {"table sakila film 1000 16", "rows 400 1258291", "sleep 20000"})});
    app->taskList().runImmediately(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().progressAt(1).rows_done == 400; }, 5000));
    // Pulls the latest progress into the model before reading it.
    view().refreshRows();

    const QString numbers = QStringLiteral("sakila.film: 400 of 1,000 rows, table 1 of 16, 1.2 MB");
    EXPECT_EQ(statusData(1, Qt::ToolTipRole).toString(), numbers);
    EXPECT_EQ(statusData(1, Qt::DisplayRole).toString(), QStringLiteral("Running..."));
    // With no plan each of 16 tables is an equal share: 400 of 1000 rows of the first table gives
    // 0.4 × 1/16 = 0.025.
    EXPECT_NEAR(statusData(1, ui::TaskListModel::ProgressRole).toDouble(), 0.4 / 16, 1e-9);
    // An idle row has no progress value, so no bar is drawn for it.
    EXPECT_FALSE(statusData(0, ui::TaskListModel::ProgressRole).isValid());
    EXPECT_NE(statusData(0, Qt::ToolTipRole).toString(), numbers);
    // The bar is painted in the row; drawing must not fail.
    EXPECT_FALSE(view().detailsView()->grab().isNull());

    QStatusBar* bar = app->mainWindow()->statusBar();
    view().selectRows({1});
    view().refreshRows();
    // The status bar shows the numbers only while the running task is selected, otherwise "Ready".
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("big backup: ") + numbers);
    view().selectRows({0});
    view().refreshRows();
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Ready"));

    app->taskList().stop(1);
    view().refreshRows();
    EXPECT_FALSE(statusData(1, ui::TaskListModel::ProgressRole).isValid());
    EXPECT_TRUE(tray_messages.empty());  // a stopped run is no failure
}

TEST_F(RunWatchTest, LastResultsShowInTheRowsTheStatusBarAndTheTray) {
    // Turns on the tray for this test.
    tray = true;
    startWith({scriptTask("quiet", kScheduleManual, {"say all good"}),
               scriptTask("nightly", kScheduleManual, {"error Disk full on /backup", "error second"}),
               scriptTask("long", kScheduleManual, {"sleep 20000"})});
    using Model = ui::TaskListModel;
    EXPECT_EQ(cell(0, Model::LastResultColumn).toString(), QString());  // never run
    runToEnd(0);
    runToEnd(1);
    view().refreshRows();

    EXPECT_TRUE(cell(0, Model::LastResultColumn).toString().startsWith(QStringLiteral("Success, ")));
    // The two errors are counted, and the tooltip shows the first one.
    EXPECT_TRUE(cell(1, Model::LastResultColumn).toString().startsWith(QStringLiteral("Failed (2 errors), ")));
    EXPECT_EQ(cell(1, Model::LastResultColumn, Qt::ToolTipRole).toString(), QStringLiteral("Disk full on /backup"));
    // The failed row is marked whole, and its task's icon differs.
    for (int column = 0; column < Model::ColumnCount; ++column) {
        EXPECT_FALSE(cell(0, column, Qt::BackgroundRole).isValid()) << column;
        // The background mark covers every column of the failed row only.
        EXPECT_TRUE(cell(1, column, Qt::BackgroundRole).isValid()) << column;
    }
    EXPECT_NE(cell(0, Model::NameColumn, Qt::DecorationRole).value<QIcon>().cacheKey(),
              cell(1, Model::NameColumn, Qt::DecorationRole).value<QIcon>().cacheKey());
    EXPECT_NE(cell(0, Model::LastResultColumn, Qt::DecorationRole).value<QIcon>().cacheKey(),
              cell(1, Model::LastResultColumn, Qt::DecorationRole).value<QIcon>().cacheKey());

    ui::MainWindow& window = *app->mainWindow();
    // Without a tray as much as with one, the status bar names the failure.
    EXPECT_TRUE(window.failuresButton()->isVisibleTo(&window));
    EXPECT_EQ(window.failuresButton()->text(), QStringLiteral("Last run failed: nightly"));
    EXPECT_EQ(window.trayToolTip(), QStringLiteral("Keelvault Professional Edition\nFailed: nightly"));

    app->taskList().runImmediately(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().taskAt(2).status.load() == kStatusRunning; }, 5000));
    view().refreshRows();
    // Running tasks are listed before failed ones in the tooltip.
    EXPECT_EQ(window.trayToolTip(), QStringLiteral("Keelvault Professional Edition\nRunning: long\nFailed: nightly"));
    const QStringList actions = trayActions();
    EXPECT_TRUE(actions.contains(QStringLiteral("Run Now: nightly"))) << actions.join(", ").toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("Stop: long"))) << actions.join(", ").toStdString();
    // The tray menu offers only running and failed tasks.
    EXPECT_FALSE(actions.join(" ").contains(QStringLiteral("quiet")));

    // Stop from the tray asks as the list does; a stopped run is no failure.
    prompter.answers = {ui::PromptAnswer::Yes};
    trayAction(QStringLiteral("Stop: long"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server().hasWorker(2); }, 5000));
    view().refreshRows();
    EXPECT_TRUE(cell(2, Model::LastResultColumn).toString().startsWith(QStringLiteral("Canceled, ")));
    EXPECT_FALSE(cell(2, Model::NameColumn, Qt::BackgroundRole).isValid());

    // Run Now from the tray; a good run clears the mark.
    server().taskAt(1).script = {"say fixed"};
    prompter.answers = {ui::PromptAnswer::Yes};
    trayAction(QStringLiteral("Run Now: nightly"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The model is refreshed inside the wait, since the result shows only after a refresh.
            view().refreshRows();
            return cell(1, Model::LastResultColumn).toString().startsWith(QStringLiteral("Success, "));
        },
        5000));
    EXPECT_FALSE(cell(1, Model::NameColumn, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(window.failuresButton()->isVisibleTo(&window));
    // With no runs or failures left, the tooltip is the bare title.
    EXPECT_EQ(window.trayToolTip(), QStringLiteral("Keelvault Professional Edition"));
}

TEST_F(RunWatchTest, TheBarWeighsEachTableByItsRows) {
    // One big planned table of 2,000,000 rows plus 15 small ones of 100 rows each, 16 tables in
    // all.
    std::vector<std::string> script = {"plan shop orders 2000000"};
    for (int i = 0; i < 15; ++i) script.push_back("plan shop small" + std::to_string(i) + " 100");
    for (const char* line : {"table shop orders 2000000 0", "rows 1000000 0", "sleep 20000"}) script.push_back(line);
    startWith({scriptTask("weighed", kScheduleManual, script)});
    app->taskList().runImmediately(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().progressAt(0).rows_done == 1000000; }, 5000));
    view().refreshRows();
    // Half the rows of the table that holds nearly all of them: near half
    // the run, where equal shares would say 1/32.
    const double fraction = statusData(0, ui::TaskListModel::ProgressRole).toDouble();
    // By rows, 1,000,000 done of 2,001,500 planned is about 0.4996, inside these bounds.
    EXPECT_GT(fraction, 0.45);
    EXPECT_LT(fraction, 0.5);
    // No size part is shown when no bytes are reported.
    EXPECT_EQ(statusData(0, Qt::ToolTipRole).toString(),
              QStringLiteral("shop.orders: 1,000,000 of 2,000,000 rows, table 1 of 16"));
    // Stops the sleeping run so it does not outlive the test.
    app->taskList().stop(0);
}

}  // namespace
}  // namespace keelvault::test
