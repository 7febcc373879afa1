// "Verify..." in the backups list: the chosen saved server gets the backup
// in scratch databases, on a worker thread, and the task log the result.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/engine/backup_digests.h"
#include "core/engine/backup_test_harness.h"
#include "core/scheduler/task_server.h"
#include "scripted_prompter.h"
#include "ui/dialogs/backups_list_dialog.h"
#include "ui/run_history_panel.h"

namespace keelvault {
namespace {

// The Backups List of a backup's task, shown, that verifies on "scratch"
// (server 2) as a run of the task.
struct VerifyDialog {
    // Members are built in declaration order: the task copy exists before server.addTask registers
    // it, and the dialog is built last, once the task, options, prompter and index are ready.
    explicit VerifyDialog(backup_test::BackupHarness& backup)
        : task(backup.task), index(server.addTask(task)), dialog(task, options, false, {}, prompter) {
        // The scratch target is test server 2 under the name "scratch", so the verify dialog
        // offers exactly one entry with that name.
        CServerSettings scratch = test::testServerSettings(2);
        scratch.connection_name = "scratch";
        // Each verify the dialog starts is handed to the TaskServer as an on-demand run of the
        // registered task in the harness environment, so its log lines and history row go where
        // the task's runs go.
        dialog.setVerifySetup({scratch}, [this, &backup](OnDemandRun run) {
            return server.runOnDemand(index, backup.env, std::move(run));
        });
        // The dialog polls progress from the server's slot for this task.
        dialog.setProgressSource([this] { return server.progressAt(index); });
        // The run history is read from the harness environment's file under the task's log name,
        // where the cancel test looks for the "Verify: Canceled" row.
        dialog.setRunHistory(backup.env.runHistoryPath(), task.log_name);
        dialog.show();
    }

    const CTask task;
    CSystemOptions options;
    test::ScriptedPrompter prompter;
    TaskServer server;
    const int index;
    // Declared last, so it is destroyed first, before the server and prompter it uses.
    ui::BackupsListDialog dialog;
};

TEST(BackupsListVerify, RunsInTheBackgroundAndWritesTheTaskLog) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    // Server 1 gets one table with a dated row and a NULL row; its backup is what is verified.
    ASSERT_TRUE(backup_test::runSql(1, {"DROP DATABASE IF EXISTS kv_vf_ui", "CREATE DATABASE kv_vf_ui", "USE kv_vf_ui",
                                        "CREATE TABLE t (id INT PRIMARY KEY, d DATETIME)",
                                        "INSERT INTO t VALUES (1,'2006-05-01 09:05:07'),(2,NULL)"}));
    backup_test::BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase("kv_vf_ui")};
    // The backup must finish so that the list has a row with its digests.
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    VerifyDialog place(backup);
    ui::BackupsListDialog& dialog = place.dialog;
    test::ScriptedPrompter& prompter = place.prompter;
    QTreeWidgetItem* row = dialog.list()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->toolTip(0).contains(QStringLiteral("can be verified")));
    dialog.list()->setCurrentItem(row);

    // The scripted answer accepts only if the server combo holds exactly one entry named
    // "scratch"; any other list is rejected, and no verify starts.
    prompter.on_dialog = [](QDialog& ask) {
        auto* servers = ask.findChild<QComboBox*>(QStringLiteral("servers"));
        if (!servers || servers->count() != 1 || servers->itemText(0) != QStringLiteral("scratch")) {
            return int(QDialog::Rejected);
        }
        servers->setCurrentIndex(0);
        return int(QDialog::Accepted);
    };
    dialog.verifyButton()->click();
    // Exactly one dialog was shown, the server choice, and no message yet.
    EXPECT_EQ(prompter.dialogs, QStringList{QStringLiteral("VerifyServerDialog")});
    // The result comes back through the event loop only: the click has returned with the work still going.
    EXPECT_TRUE(dialog.verifying());
    EXPECT_FALSE(dialog.verifyButton()->isEnabled());
    EXPECT_TRUE(prompter.messages.empty());

    // qWaitFor runs the event loop until the worker's result arrives, for up to 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.verifying(); }, 60000));
    EXPECT_TRUE(dialog.verifyButton()->isEnabled());
    ASSERT_FALSE(prompter.messages.empty());
    // The summary counts the single table t as equal.
    EXPECT_EQ(prompter.last()->text, QStringLiteral("Verified 1 table: 1 equal, 0 different"));
    EXPECT_EQ(prompter.last()->icon, ui::PromptIcon::Information);
    bool table_line = false, summary_line = false;
    // The task log gets both an info line for the table and the summary line.
    for (const LogRecord& r : backup.log()) {
        table_line = table_line || (r.text == "kv_vf_ui.t: equal" && r.level == kLogInfo);
        summary_line = summary_line || r.text == "Verified 1 table: 1 equal, 0 different";
    }
    EXPECT_TRUE(table_line);
    EXPECT_TRUE(summary_line);

    // Without its digests a backup cannot be verified, and no server is asked for.
    std::filesystem::remove(backupDigestsPath(place.task.backups.back()));
    dialog.verifyButton()->click();
    EXPECT_EQ(prompter.last()->text, QStringLiteral("This backup has no digests; it cannot be verified."));
    // The dialog count stays at 1, so no server choice was shown the second time.
    EXPECT_EQ(prompter.dialogs.size(), 1);
}

TEST(BackupsListVerify, ShowsItsProgressAndItsCancelEndsItAlone) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    // Enough rows for a verify that runs a while.
    const std::string db = "kv_vf_ui_big_" + std::to_string(getpid());
    // A recursive query makes 400000 rows of 90 characters, with the session recursion limit
    // raised so that it can reach that count.
    ASSERT_TRUE(backup_test::runSql(
        1, {"DROP DATABASE IF EXISTS " + db, "CREATE DATABASE " + db, "USE " + db,
            "SET SESSION max_recursive_iterations = 1000000", "CREATE TABLE small (id INT PRIMARY KEY)",
            "INSERT INTO small VALUES (1),(2)", "CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(100))",
            "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
            "SELECT i, REPEAT('v', 90) FROM n",
            "ANALYZE TABLE big, small"}));
    backup_test::BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase(db)};
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    // The source database is dropped; the verify restores the backup into scratch databases on
    // server 2.
    ASSERT_TRUE(backup_test::runSql(1, {"DROP DATABASE IF EXISTS " + db}));
    VerifyDialog place(backup);
    ui::BackupsListDialog& dialog = place.dialog;
    test::ScriptedPrompter& prompter = place.prompter;
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(0));
    prompter.on_dialog = [](QDialog&) { return int(QDialog::Accepted); };
    // The cancel button shows only while a verify runs.
    EXPECT_FALSE(dialog.cancelVerifyButton()->isVisible());

    dialog.verifyButton()->click();
    ASSERT_TRUE(dialog.verifying());
    EXPECT_TRUE(dialog.cancelVerifyButton()->isVisible());
    EXPECT_TRUE(dialog.cancelVerifyButton()->isEnabled());
    // The rows of the big table move the bar while it is restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.verifyProgressLabel()->text().contains(QStringLiteral(".big: ")); },
                                60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.verifyProgressBar()->value() > 0; }, 60000));
    // The bar's range is fixed at 0..1000, whatever the row counts.
    EXPECT_EQ(dialog.verifyProgressBar()->maximum(), 1000);
    EXPECT_TRUE(dialog.verifyProgressLabel()->text().startsWith(QStringLiteral("Verifying on scratch: ")))
        << dialog.verifyProgressLabel()->text().toStdString();
    // If the verify ended already, the cancel checks that follow would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(dialog.verifying()) << "the verify ended before it could be cancelled";

    dialog.cancelVerifyButton()->click();
    // The click disables the cancel button and changes the label at once, before the worker stops.
    EXPECT_FALSE(dialog.cancelVerifyButton()->isEnabled());
    EXPECT_EQ(dialog.verifyProgressLabel()->text(), QStringLiteral("Canceling the verify..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.verifying(); }, 60000));
    EXPECT_FALSE(dialog.cancelVerifyButton()->isVisible());
    EXPECT_TRUE(dialog.verifyButton()->isEnabled());
    // A canceled verify ends with "User canceled!" as the task log's last line.
    EXPECT_TRUE(prompter.messages.empty());  // a cancel is said by no message
    EXPECT_EQ(backup.log().back().text, "User canceled!");
    // The task was stopped before and stays so; the verify is in its runs.
    EXPECT_EQ(place.server.taskAt(place.index).status.load(), kStatusIdle);
    QTreeWidget* runs = dialog.history()->list();
    ASSERT_EQ(runs->topLevelItemCount(), 1);
    // The verify adds one row to the run history, with its result marked as a canceled verify.
    EXPECT_EQ(runs->topLevelItem(0)->text(ui::RunHistoryPanel::ResultColumn), QStringLiteral("Verify: Canceled"));
}

}  // namespace
}  // namespace keelvault
