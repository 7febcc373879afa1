/*
 * Drives the options sheet, the backups list dialog and the restore commands, and checks what each
 * one stores or builds. OptionsTest starts the app with one task whose last run is fixed. It opens
 * the sheet from the Tools menu and hands it to a callback through the scripted prompter's dialog
 * hook, then reads results back from the options file on disk. BackupsListTest builds the dialog
 * directly over temporary files and hand-made records. RestoreCommandsTest goes through the task
 * list actions and the task wizard, checking the task that lands on the server. A separate test
 * checks the hot key code mapping.
 */
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/editing/restore_task.h"
#include "core/model/options_file.h"
#include "page_fixture.h"
#include "ui/dialogs/backups_list_dialog.h"
#include "ui/dialogs/hot_key_edit.h"
#include "ui/dialogs/system_options_sheet.h"
#include "ui/platform/autostart.h"
#include "ui/task_list_model.h"
#include "ui/wizard/restore_files_page.h"
#include "ui/wizard/task_name_page.h"
#include "ui_fixture.h"
#include "wizard_driver.h"

namespace keelvault::test {
namespace {

using ui::CSystemOptionsSheet;
using ui::PromptAnswer;

// Both checks, on leaving the Backup Log tab and on OK, show this text, so each rejected size
// expects it twice.
const QString kSizeMessage = QStringLiteral("Please input the maximum size between 1 and 100000!");

class OptionsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeQuietOptions();
        CTask task = scriptTask("ran");
        // A fixed last run lets the format test compare the list's date text before and after the
        // change.
        task.last_run = makeTime(2006, 1, 2, 15, 4, 0);
        writeTasks({task});
        ASSERT_EQ(startApp(), ui::Application::StartResult::Running);
        // Drops prompts raised during start-up so each test sees only its own.
        prompter.messages.clear();
    }

    // Opens the options from the Tools menu and lets `edit` work on the sheet.
    void editOptions(const std::function<int(CSystemOptionsSheet&)>& edit) {
        // The hook holds edit by reference, so it must fire before editOptions returns.
        prompter.on_dialog = [&edit](QDialog& dialog) {
            // A reference dynamic_cast throws std::bad_cast if some other dialog arrives, which
            // fails the test.
            auto& sheet = dynamic_cast<CSystemOptionsSheet&>(dialog);
            sheet.show();
            // The int returned is the dialog result that the prompter hands back to the menu
            // command.
            return edit(sheet);
        };
        app->mainWindow()->action(ui::FrameCommand::Options)->trigger();
    }

    // Rereads the file on every call, so it shows only what the sheet actually wrote.
    CSystemOptions storedOptions() {
        CSystemOptions stored;
        EXPECT_TRUE(loadOptions(optionsFilePath(folder()), stored));
        return stored;
    }
};

TEST_F(OptionsTest, LogSizeIsCheckedOnLeavingTheTabAndOnOk) {
    struct Case {
        const char* size;
        bool accepted;
    };
    // Only 1 through 100000 pass; zero, one above the top, an empty field and trailing letters all
    // fail.
    const Case cases[] = {{"5", true}, {"100000", true}, {"0", false}, {"100001", false}, {"", false}, {"1x", false}};
    for (const Case& c : cases) {
        prompter.messages.clear();
        bool tab_kept = false;
        editOptions([&](CSystemOptionsSheet& sheet) {
            sheet.tabs()->setCurrentIndex(1);
            auto* page = sheet.backupLogPage();
            page->maximumButton()->setChecked(true);
            EXPECT_TRUE(page->sizeField()->isEnabled());
            EXPECT_TRUE(page->note()->isEnabled());
            typeInto(page->sizeField(), QString::fromLatin1(c.size));
            sheet.tabs()->setCurrentIndex(0);
            // An invalid size keeps tab 1 current when another tab is chosen, which is the first
            // of the two checks.
            tab_kept = sheet.tabs()->currentIndex() == 1;
            // accept runs the second check, so an invalid size also keeps anything from being
            // saved.
            sheet.accept();
            return sheet.result();
        });
        EXPECT_EQ(tab_kept, !c.accepted) << c.size;
        if (c.accepted) {
            EXPECT_TRUE(prompter.messages.empty()) << c.size;
            EXPECT_EQ(storedOptions().log_size_limited, 1);
            // std::stoi is reached only for accepted cases, whose sizes are plain numbers.
            EXPECT_EQ(storedOptions().max_log_size_kb, std::stoi(c.size));
        } else {
            EXPECT_EQ(prompter.texts(), (QStringList{kSizeMessage, kSizeMessage})) << c.size;
            // 100000 comes from the loop's second case; the rejected attempts after it write
            // nothing.
            EXPECT_EQ(storedOptions().max_log_size_kb, 100000);  // the last accepted value stays
        }
    }
}

TEST_F(OptionsTest, OkSavesTheFieldsAutostartAndTheDisplayFormats) {
    // Column 2 shows the task's last run in the default date and time formats.
    const QString before = view().model().data(view().model().index(0, 2), Qt::DisplayRole).toString();
    EXPECT_EQ(before, QStringLiteral("Mon, Jan 02, 2006 15:04"));
    editOptions([](CSystemOptionsSheet& sheet) {
        auto* general = sheet.generalPage();
        EXPECT_EQ(general->hotKeyField()->text(), QStringLiteral("Ctrl + Alt + M"));
        // With the user cleared, the typed password is not saved either.
        general->userField()->clear();
        typeInto(general->passwordField(), QStringLiteral("left behind"));
        general->dateFormatButton(3)->setChecked(true);
        general->timeFormatButton(2)->setChecked(true);
        general->autoRunBox()->setChecked(true);
        // A synthetic Ctrl+Shift+F9 press sent straight to the field, which takes it as the new
        // hot key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::sendEvent(general->hotKeyField(), &press);
        sheet.tabs()->setCurrentIndex(1);
        // An empty folder falls back to the Data folder under the app folder, with a trailing
        // separator.
        typeInto(sheet.backupLogPage()->folderField(), QString());
        sheet.accept();
        return sheet.result();
    });
    const CSystemOptions stored = storedOptions();
    // No user name, no password.
    EXPECT_EQ(stored.login_user, "");
    EXPECT_EQ(stored.login_password, "");
    EXPECT_EQ(stored.date_format, 3);
    EXPECT_EQ(stored.time_format, 2);
    EXPECT_EQ(stored.hot_key_code, 0x78);  // F9
    // hotKeyText below shows 1 as Shift and 8 as Super; the Ctrl+Shift press is expected as 1|2.
    EXPECT_EQ(stored.hot_key_modifiers, 1 | 2);
    EXPECT_EQ(stored.default_backup_folder, (folder() / "Data" / "").string());
    // After OK the running app and the stored file agree field for field.
    EXPECT_EQ(app->options(), stored);
    // Checking auto run creates the autostart entry; the second edit below removes it again.
    EXPECT_TRUE(QFile::exists(ui::autostartEntryPath()));
    // The list and the clock show the new formats at once.
    EXPECT_EQ(view().model().data(view().model().index(0, 2), Qt::DisplayRole).toString(),
              QStringLiteral("Mon, 2006-01-02 03:04 P.M"));
    // The clock shows the current time, so either suffix passes.
    EXPECT_TRUE(app->mainWindow()->clockText().contains(QStringLiteral(" P.M")) ||
                app->mainWindow()->clockText().contains(QStringLiteral(" A.M")));

    editOptions([](CSystemOptionsSheet& sheet) {
        EXPECT_TRUE(sheet.generalPage()->autoRunBox()->isChecked());
        sheet.generalPage()->autoRunBox()->setChecked(false);
        sheet.accept();
        return sheet.result();
    });
    EXPECT_FALSE(QFile::exists(ui::autostartEntryPath()));
}

TEST_F(OptionsTest, ResetAndCancel) {
    CSystemOptions changed = app->options();
    changed.login_user = "admin";
    changed.login_password = "pw";
    changed.date_format = 2;
    changed.log_size_limited = 1;
    changed.max_log_size_kb = 40;
    changed.default_backup_folder = "/srv/backup/";
    // The changed options reach both the app and the file, as the final checks compare against
    // both.
    app->applyOptions(changed);
    editOptions([this](CSystemOptionsSheet& sheet) {
        auto* backup = sheet.backupLogPage();
        EXPECT_EQ(backup->folderField()->text(), QStringLiteral("/srv/backup/"));
        EXPECT_TRUE(backup->maximumButton()->isChecked());
        EXPECT_EQ(backup->sizeField()->text(), QStringLiteral("40"));
        // Each page's Reset only refills its own fields; nothing is kept unless OK is pressed.
        sheet.generalPage()->resetButton()->click();
        backup->resetButton()->click();
        EXPECT_EQ(backup->folderField()->text(), QString::fromStdString((folder() / "Data" / "").string()));
        EXPECT_TRUE(backup->unlimitedButton()->isChecked());
        EXPECT_TRUE(backup->sizeField()->text().isEmpty());
        // With Unlimited chosen, the size field and its note are disabled.
        EXPECT_FALSE(backup->sizeField()->isEnabled());
        EXPECT_FALSE(backup->note()->isEnabled());
        EXPECT_TRUE(sheet.generalPage()->dateFormatButton(1)->isChecked());
        EXPECT_TRUE(sheet.generalPage()->userField()->text().isEmpty());
        sheet.reject();  // Cancel keeps everything
        return sheet.result();
    });
    // Neither the app nor the file took the reset values.
    EXPECT_EQ(app->options(), changed);
    EXPECT_EQ(storedOptions(), changed);
}

TEST(HotKeyCodes, VirtualKeysMapBothWays) {
    // Each listed virtual key must survive a round trip through its Qt key and back.
    for (uint16_t vk : {uint16_t{'M'}, uint16_t{'0'}, uint16_t{0x70}, uint16_t{0x87}, uint16_t{0x2E}, uint16_t{0x21}}) {
        EXPECT_EQ(ui::virtualKeyForQtKey(ui::qtKeyForVirtualKey(vk), false), vk) << vk;
    }
    // With the keypad flag the same Qt key maps to a different code; Plus has a code only on the
    // keypad, so without the flag it gives 0.
    EXPECT_EQ(ui::virtualKeyForQtKey(Qt::Key_5, true), 0x65);
    EXPECT_EQ(ui::virtualKeyForQtKey(Qt::Key_Plus, true), 0x6B);
    EXPECT_EQ(ui::virtualKeyForQtKey(Qt::Key_Plus, false), 0);
    // Modifier names come in a fixed order ahead of the key name.
    EXPECT_EQ(ui::hotKeyText(0x70, 1 | 8), QStringLiteral("Shift + Super + F1"));
}

// Backup files on disk and a backup task recording them.
class BackupsListTest : public ::testing::Test {
protected:
    // Holds the backup files; a path in a record exists only if file() wrote it.
    TempDir dir;
    CSystemOptions options;
    ScriptedPrompter prompter;
    CTask task;

    void SetUp() override {
        task.name = "Nightly";
        task.source.host = "db1";
        task.source.port = 3310;
        // This flag value keeps Create Restore available; the later test sets 2 for PHP backups,
        // which hides it.
        task.backup_options.flags[kOptFileType] = 1;
    }

    // Writes the file under the temporary folder and returns its full path for use in records.
    std::string file(const std::string& name, const std::string& content = "SELECT 1;\n") {
        const auto path = dir / name;
        writeFile(path, content);
        return path.string();
    }

    // Records share one timestamp except the day, so rows differ by day alone.
    CBackupRecord record(std::vector<std::string> files, int day = 3) {
        CBackupRecord r;
        r.year = 2026;
        r.month = 12;
        r.day = day;
        r.hour = 14;
        r.minute = 5;
        r.second = 9;
        r.files = std::move(files);
        return r;
    }

    // fresh is what Refresh calls for new records; service tells the dialog the service is
    // running.
    std::unique_ptr<ui::BackupsListDialog> open(bool service = false, ui::BackupsListDialog::BackupsSource fresh = {}) {
        auto dialog = std::make_unique<ui::BackupsListDialog>(task, options, service, std::move(fresh), prompter);
        dialog->show();
        return dialog;
    }

    static void choose(ui::BackupsListDialog& dialog, int row) {
        dialog.list()->setCurrentItem(dialog.list()->topLevelItem(row));
    }
};

TEST_F(BackupsListTest, RowsAndTheCreateRestoreRules) {
    const std::string kept = file("shop.sql.GZ");
    // The first record lists three files, of which only the middle one exists; the second lists
    // one missing file.
    task.backups = {record({dir.path().string() + "/gone1.sql", kept, dir.path().string() + "/gone2.sql"}),
                    record({dir.path().string() + "/gone3.sql"}, 4)};
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Backups List - Nightly"));
    ASSERT_EQ(dialog->list()->topLevelItemCount(), 2);
    // Dates show with a leading space and seconds; the count column includes missing files, so
    // three here.
    EXPECT_EQ(dialog->list()->topLevelItem(0)->text(0), QStringLiteral(" Dec 03, 2026 14:05:09"));
    EXPECT_EQ(dialog->list()->topLevelItem(0)->text(1), QStringLiteral("3"));

    // No row is current yet, so Create Restore only asks for a choice.
    dialog->createRestoreButton()->click();
    EXPECT_EQ(prompter.last()->text, QStringLiteral("Please choose a backup item!"));

    // Every file gone: the message, and the dialog stays.
    choose(*dialog, 1);
    dialog->createRestoreButton()->click();
    EXPECT_EQ(prompter.last()->text, QString::fromLatin1(kNoBackupFilesMessage));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->restoreTask());

    // Declined, nothing; then one file of three survives, with a capital "GZ".
    choose(*dialog, 0);
    // The first click is declined and leaves the dialog open; the second is confirmed and closes
    // it as accepted.
    prompter.answers = {PromptAnswer::No, PromptAnswer::Yes};
    dialog->createRestoreButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->createRestoreButton()->click();
    EXPECT_EQ(prompter.last()->text,
              QStringLiteral("Do you want to create a task to restore databases by the selected backup item?"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->restoreTask());
    const CTask& restore = *dialog->restoreTask();
    EXPECT_EQ(restore.task_type, kTypeRestoreFromFiles);
    EXPECT_EQ(restore.name, "Restore_Nightly");
    // The restore goes back to the server the backup task read from.
    EXPECT_EQ(restore.destination, task.source);
    ASSERT_EQ(restore.restore_files.size(), 1u);
    // Only the existing file is kept; the two missing ones are dropped.
    EXPECT_EQ(restore.restore_files[0].full_path, kept);
    EXPECT_EQ(restore.restore_files[0].file_name, "shop.sql.GZ");
    EXPECT_EQ(restore.restore_files[0].kind, 101);
}

TEST_F(BackupsListTest, OpenFolderRefreshAndPhpBackups) {
    const std::string sql = file("a.sql");
    // Rows are: one with a real file, one whose folder is missing, and one with no files.
    task.backups = {record({sql}), record({"/nowhere/at/all/b.sql"}), record({})};
    auto dialog = open();
    dialog->openFolderButton()->click();
    EXPECT_EQ(prompter.last()->text, QStringLiteral("Please choose a backup item!"));
    choose(*dialog, 2);
    dialog->openFolderButton()->click();
    EXPECT_EQ(prompter.last()->text, QStringLiteral("There is not any backup files!"));
    choose(*dialog, 1);
    dialog->openFolderButton()->click();
    EXPECT_EQ(prompter.last()->text,
              QStringLiteral("The backup folder is not exists!\n\nThe folder and the backup files may be removed!"));
    // A double click opens the folder too.
    emit dialog->list()->itemDoubleClicked(dialog->list()->topLevelItem(0), 0);
    ASSERT_EQ(prompter.opened.size(), 1u);
    // The opened folder is the file's parent, with a trailing slash.
    EXPECT_EQ(prompter.opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.path().string() + "/")));

    // Refresh shows the records as they are now.
    bool asked = false;
    // Refresh replaces the rows with whatever the source returns, here four records.
    auto refreshed = open(false, [&] {
        asked = true;
        return std::optional<std::vector<CBackupRecord>>({record({sql}), record({sql}), record({sql}), record({sql})});
    });
    refreshed->refreshButton()->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(refreshed->list()->topLevelItemCount(), 4);

    // While the service runs nothing is made; PHP backups never make a restore.
    EXPECT_FALSE(open(true)->createRestoreButton()->isEnabled());
    task.backup_options.flags[kOptFileType] = 2;
    auto php = open();
    EXPECT_FALSE(php->createRestoreButton()->isEnabled());
    // For PHP backups the button is both disabled and hidden.
    EXPECT_FALSE(php->createRestoreButton()->isVisible());
}

class RestoreCommandsTest : public AppFixture {
protected:
    TempDir dir;

    CTask backupTask(std::vector<CBackupRecord> backups) {
        CTask task = scriptTask("Nightly");
        // A backup-to-files task reading from db1, which the restore must write back to.
        task.task_type = kTypeBackupToFiles;
        task.source.host = "db1";
        task.backups = std::move(backups);
        return task;
    }
    void startWith(const std::vector<CTask>& tasks) {
        writeQuietOptions();
        writeTasks(tasks);
        ASSERT_EQ(startApp(), ui::Application::StartResult::Running);
        prompter.messages.clear();
        // Clears start-up prompts and dialog names so the checks see only the command's own.
        prompter.dialogs.clear();
    }
};

// The list, Create Restore, the wizard on the prepared task, Finish.
TEST_F(RestoreCommandsTest, BackupsListMakesARestoreTaskThroughTheWizard) {
    const auto dump = dir / "shop.sql";
    writeFile(dump, "SELECT 1;\n");
    CBackupRecord record;
    record.year = 2026;
    record.files = {dump.string()};
    // The backup task is row 1 after an unrelated task, so the new restore lands at row 2.
    startWith({scriptTask("other"), backupTask({record})});
    view().selectRows({1});
    ASSERT_TRUE(view().action(TaskCommand::BackupsList)->isEnabled());
    prompter.answers = {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No};  // restore, DROP question, no run
    prompter.on_dialog = [this](QDialog& dialog) {
        // One hook serves both dialogs: the list comes first, then the wizard it leads to.
        if (auto* list = qobject_cast<ui::BackupsListDialog*>(&dialog)) {
            list->list()->setCurrentItem(list->list()->topLevelItem(0));
            list->createRestoreButton()->click();
            // An accepted list makes the command open the wizard on the prepared restore task.
            return list->result();
        }
        auto& wizard = dynamic_cast<ui::CTaskWizardSheet&>(dialog);
        EXPECT_EQ(wizard.taskType(), kTypeRestoreFromFiles);
        // driveWizard walks the pages, calling the lambda on each one so the prepared values can
        // be checked.
        return driveWizard(
            wizard,
            [](ui::CTaskWizardSheet& w, TaskPage page) {
                if (page == TaskPage::TaskName) {
                    EXPECT_EQ(w.page<ui::TaskNameContent>()->nameField()->text(), QStringLiteral("Restore_Nightly"));
                }
                if (page == TaskPage::RestoreFiles) {
                    EXPECT_EQ(w.page<ui::RestoreFilesContent>()->files().size(), 1u);
                }
            },
            prompter);
    };
    view().action(TaskCommand::BackupsList)->trigger();
    EXPECT_EQ(prompter.dialogs, (QStringList{QStringLiteral("BackupsListDialog"), QStringLiteral("TaskWizard")}));
    ASSERT_EQ(server().taskCount(), 3);
    const CTask restore = server().copyTask(2);
    EXPECT_EQ(restore.name, "Restore_Nightly");
    EXPECT_EQ(restore.task_type, kTypeRestoreFromFiles);
    EXPECT_EQ(restore.destination.host, "db1");
    ASSERT_EQ(restore.restore_files.size(), 1u);
    // The new task's log starts with a single line saying how it was made.
    EXPECT_EQ(logTexts(restore), std::vector<std::string>{"Create restore task by backup task"});
    EXPECT_FALSE(std::filesystem::exists(newTasksFilePath(folder())));
    // Selection moves to the newly added task.
    EXPECT_EQ(view().selectedRows(), QList<int>{2});
}

TEST_F(RestoreCommandsTest, WhileTheServiceRunsTheListRefreshesFromTheStoredFile) {
    // Starts the app as though the service were running, which disables Create Restore.
    service = true;
    CBackupRecord record;
    record.year = 2026;
    record.files = {(dir / "a.sql").string()};
    startWith({backupTask({record})});
    view().selectRows({0});
    ASSERT_TRUE(view().action(TaskCommand::BackupsList)->isEnabled());
    // The service records two more runs in the task list file.
    writeTasks({backupTask({record, record, record})});
    int before = -1;
    int after = -1;
    bool can_restore = true;
    prompter.on_dialog = [&](QDialog& dialog) {
        auto& list = dynamic_cast<ui::BackupsListDialog&>(dialog);
        before = list.list()->topLevelItemCount();
        list.refreshButton()->click();
        after = list.list()->topLevelItemCount();
        can_restore = list.createRestoreButton()->isEnabled();
        // Rejecting closes the list with nothing created.
        return static_cast<int>(QDialog::Rejected);
    };
    view().action(TaskCommand::BackupsList)->trigger();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 3);
    EXPECT_FALSE(can_restore);
}

TEST_F(RestoreCommandsTest, CreateRestoreOpensTheWizardOnTheRestoreTypeOnlyForBackups) {
    CTask copy = backupTask({});
    // A backup to another server, whose restore swaps source and destination.
    copy.task_type = kTypeBackupToServer;
    copy.destination.host = "db2";
    CTask export_task = scriptTask("export");
    export_task.task_type = kTypeExport;
    startWith({copy, export_task});
    CTask seen;
    prompter.on_dialog = [&seen](QDialog& dialog) {
        seen = dynamic_cast<ui::CTaskWizardSheet&>(dialog).task();
        return static_cast<int>(QDialog::Rejected);
    };
    view().selectRows({1});
    // An export task offers no restore.
    EXPECT_FALSE(view().action(TaskCommand::CreateRestore)->isEnabled());
    view().selectRows({0});
    view().action(TaskCommand::CreateRestore)->trigger();
    EXPECT_EQ(seen.task_type, kTypeRestoreFromServer);
    EXPECT_EQ(seen.name, "Restore_Nightly");
    EXPECT_EQ(seen.source.host, "db2");  // the servers swapped
    EXPECT_EQ(seen.destination.host, "db1");
    EXPECT_EQ(server().taskCount(), 2);  // cancelled
}

}  // namespace
}  // namespace keelvault::test
