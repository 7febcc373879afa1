/*
 * Connects the task list's dialog commands and the Options frame command to the sheets that carry
 * them out. The constructor registers a handler for each of these commands on the main window's
 * task view, so the view's actions reach the methods here. Most handlers take the single selected
 * row, copy its task from the task server, run a modal sheet through the prompter and, if the
 * sheet is accepted, write the result back through the task list service. New tasks and restore
 * tasks both go through runWizard, which prepares the wizard's task and adds it through the view.
 */
#include "ui/sheet_commands.h"

#include "core/editing/new_task_defaults.h"
#include "core/editing/restore_task.h"
#include "core/editing/task_list_merge.h"
#include "core/editing/task_list_service.h"
#include "core/editing/task_sheet_texts.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "ui/application.h"
#include "ui/dialogs/backups_list_dialog.h"
#include "ui/dialogs/system_options_sheet.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/task_list_view.h"
#include "ui/wizard/task_property_sheet.h"
#include "ui/wizard/task_type_chooser.h"
#include "ui/wizard/task_wizard_sheet.h"

namespace keelvault::ui {

namespace {

QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The window is the QObject parent, so this object lives as long as the window whose view holds
// the handlers that capture this.
SheetCommands::SheetCommands(Application& app, MainWindow& window) : QObject(&window), app_(app), window_(window) {
    TaskListView& view = *window.taskView();
    view.setCommandHandler(TaskCommand::NewTask, [this] { newTask(); });
    view.setCommandHandler(TaskCommand::EditTask, [this] { editTask(); });
    view.setCommandHandler(TaskCommand::Properties, [this] { properties(); });
    view.setCommandHandler(TaskCommand::CreateRestore, [this] { createRestore(); });
    view.setCommandHandler(TaskCommand::BackupsList, [this] { backupsList(); });
    window.setFrameHandler(FrameCommand::Options, [this] { options(); });
}

// Collects what every sheet needs: servers and a callback that saves them, options, prompter, file
// chooser, current task names, the edited index (-1 for a new task) and the run history path.
SheetSetup SheetCommands::setup(int edit_index) {
    return SheetSetup{
        app_.servers(),     [this] { return app_.saveServers(); }, app_.options(), app_.prompter(),
        app_.fileChooser(), app_.taskList().taskNames(),           edit_index,     app_.environment().runHistoryPath()};
}

// Returns a row only when exactly one row is selected. With none or several it returns -1, and it
// warns only if asked to.
int SheetCommands::singleSelection(bool warn) {
    const QList<int> rows = window_.taskView()->selectedRows();
    if (rows.size() == 1) return rows.front();
    if (warn) app_.prompter().warn(QStringLiteral("Please choose a task item!"));
    return -1;
}

// Returns -1 when the wizard is cancelled. Otherwise it returns the view's addNewTask result,
// which is also -1 when the task list refuses the task.
int SheetCommands::runWizard(const CTask& record, const QString& log_line, bool append_to_new_tasks) {
    CTaskWizardSheet wizard(setup(-1), record, &window_);
    if (app_.prompter().runDialog(wizard) != QDialog::Accepted) return -1;
    const CTask prepared = app_.taskList().prepareNewTask(wizard.task());
    return window_.taskView()->addNewTask(prepared, log_line, append_to_new_tasks);
}

void SheetCommands::newTask() {
    TaskTypeChooser chooser(app_.prompter(), &window_);
    // A chosen type of 0 is treated as no choice, so nothing is created.
    if (app_.prompter().runDialog(chooser) != QDialog::Accepted || chooser.chosenType() == 0) return;
    runWizard(newTaskOfType(chooser.chosenType()), QStringLiteral("Create task"), true);
}

void SheetCommands::editTask() {
    const int index = singleSelection(true);
    if (index < 0) return;
    // This copy is kept after the sheet closes and is used to detect whether the stored task
    // changed in the meantime.
    const CTask task = app_.taskServer().copyTask(index);
    // Only an idle task may be edited. Any other status is refused before the sheet opens.
    if (task.status.load() != kStatusIdle) {
        app_.prompter().warn(QString::fromLatin1(kEditNotIdleMessage));
        return;
    }
    // The identity lets the task be found again after the sync below, because its index may have
    // moved while the sheet was open.
    const std::string identity = app_.taskList().identityOf(index);
    CTaskPropertySheet sheet(setup(index), task, true, &window_);
    if (app_.prompter().runDialog(sheet) != QDialog::Accepted) return;
    // Another program may have changed the task while the sheet was open;
    // it wrote first, so its change stands.
    app_.syncTaskList();
    const int current = app_.taskList().indexOfIdentity(identity);
    // A conflict means the task has gone or its definition no longer matches the copy taken before
    // the sheet opened. The edit is then dropped and the rows are refreshed.
    if (current < 0 || !sameDefinition(app_.taskServer().copyTask(current), task)) {
        app_.prompter().warn(qtext(conflictMessage(task.name)));
        window_.taskView()->refreshRows();
        return;
    }
    // Replaces the task at its current index, which may differ from the index it had when the
    // sheet opened.
    const EditOutcome outcome = app_.taskList().replaceTask(current, sheet.task());
    if (!outcome.ok()) app_.prompter().warn(qtext(outcome.refusal));
    window_.taskView()->refreshRows();
}

void SheetCommands::properties() {
    const int index = singleSelection(false);
    if (index < 0) return;
    // The same sheet as in editTask, opened with false as its third argument. Its result is never
    // written back.
    CTaskPropertySheet sheet(setup(index), app_.taskServer().copyTask(index), false, &window_);
    app_.prompter().runDialog(sheet);
}

void SheetCommands::createRestore() {
    const int index = singleSelection(false);
    if (index < 0) return;
    // Returns nothing for a task that is not a backup task.
    const auto restore = restoreTaskFromBackupTask(app_.taskServer().copyTask(index));
    if (!restore) return;  // not a backup task
    runWizard(*restore, QStringLiteral("Create restore task by backup task"), false);
}

void SheetCommands::backupsList() {
    const int index = singleSelection(false);
    if (index < 0) return;
    const CTask task = app_.taskServer().copyTask(index);
    if (task.task_type != kTypeBackupToFiles) return;
    // While the service runs the task list file is where its runs are recorded;
    // otherwise the task in memory is.
    auto fresh = [this, index, name = task.name]() -> std::optional<std::vector<CBackupRecord>> {
        if (app_.serviceRunning()) {
            CTaskList stored;
            if (!loadTaskList(tasksFilePath(app_.dataFolder()), stored) || index >= stored.count()) return std::nullopt;
            return stored.at(index).backups;
        }
        TaskServer& server = app_.taskServer();
        if (index >= server.taskCount()) return std::nullopt;
        const CTask current = server.copyTask(index);
        if (current.name != name) return std::nullopt;
        return current.backups;
    };
    BackupsListDialog dialog(task, app_.options(), app_.serviceRunning(), fresh, app_.prompter(), &window_);
    // Verification runs on demand against the task at this index, in the application's
    // environment.
    dialog.setVerifySetup(app_.servers(), [this, index](OnDemandRun run) {
        return app_.taskServer().runOnDemand(index, app_.environment(), std::move(run));
    });
    dialog.setProgressSource([this, index] { return app_.taskServer().progressAt(index); });
    dialog.setRunHistory(app_.environment().runHistoryPath(), task.log_name);
    // A restore task is created only if the dialog was accepted and produced one. Like
    // createRestore, it is not appended to the new tasks.
    if (app_.prompter().runDialog(dialog) != QDialog::Accepted || !dialog.restoreTask()) return;
    runWizard(*dialog.restoreTask(), QStringLiteral("Create restore task by backup task"), false);
}

void SheetCommands::options() {
    CSystemOptionsSheet sheet(app_.options(), app_.dataFolder(), app_.prompter(), app_.fileChooser(), &window_);
    if (app_.prompter().runDialog(sheet) != QDialog::Accepted) return;
    // The options are applied only when the sheet is accepted.
    app_.applyOptions(sheet.options());
}

}  // namespace keelvault::ui
