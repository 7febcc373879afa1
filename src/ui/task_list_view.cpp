/*
 * Shows the task list as a details table or as an icon list; the two share one model and one
 * selection. It also carries out the task commands from actions, shortcuts and the context menu.
 * Every command has one QAction, and updateActions() enables each one from the command rules
 * evaluated on a fresh CommandState; the dialog commands are enabled only once a handler has been
 * registered from outside. A triggered action goes through runCommand(), which checks the rule
 * again and then either runs a method here or calls the registered handler. Most methods here
 * confirm through the prompter where needed, call the task list service and end with
 * refreshRows(). refreshRows() refits the time columns, rebuilds the model and re-enables actions,
 * and also runs every second while the refresh timer is started.
 */
#include "ui/task_list_view.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/editing/task_list_service.h"
#include "core/model/run_history.h"
#include "core/scheduler/schedule.h"
#include "core/scheduler/task_server.h"
#include "ui/application.h"
#include "ui/dialogs/rename_task_dialog.h"
#include "ui/icons.h"
#include "ui/progress_delegate.h"
#include "ui/prompter.h"
#include "ui/task_list_model.h"
#include "ui/task_log_dialog.h"

namespace keelvault::ui {

namespace {

// Used by both the Save As and Load From file dialogs.
const char* kTaskFileFilter = "Tasks Files (*.tsk)";

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Menu text, icon name (null for none) and shortcut (empty for none) of one command.
struct CommandInfo {
    const char* text;
    const char* icon;
    QKeySequence shortcut;
};

// A command not listed here gets an empty text with no icon and no shortcut.
CommandInfo commandInfo(TaskCommand command) {
    switch (command) {
        case TaskCommand::NewTask: return {"&New Task...", "new_task", QKeySequence(Qt::CTRL | Qt::Key_N)};
        case TaskCommand::EditTask: return {"&Edit Task...", "edit_task", {}};
        case TaskCommand::DeleteTasks: return {"&Delete Task(s)", "delete_task", QKeySequence(Qt::Key_Delete)};
        case TaskCommand::DeleteAll: return {"Delete A&ll", nullptr, {}};
        case TaskCommand::CopyTasks: return {"&Copy Task(s)", nullptr, {}};
        case TaskCommand::RenameTask: return {"Re&name Task...", nullptr, QKeySequence(Qt::Key_F2)};
        case TaskCommand::Properties: return {"&Properties", "properties", {}};
        case TaskCommand::CreateRestore: return {"Create &Restore...", nullptr, {}};
        case TaskCommand::BackupsList: return {"&Backups List...", "backups_list", {}};
        case TaskCommand::Start: return {"&Start", "start", {}};
        case TaskCommand::Stop: return {"S&top", "stop", {}};
        case TaskCommand::RunImmediately: return {"&Run Immediately", "run_now", QKeySequence(Qt::Key_F5)};
        case TaskCommand::StartAll: return {"Start &All", nullptr, {}};
        case TaskCommand::StopAll: return {"Stop A&ll", nullptr, {}};
        case TaskCommand::SelectAll: return {"Select &All", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)};
        case TaskCommand::ViewLog: return {"&View Log...", "view_log", {}};
        case TaskCommand::SaveAs: return {"Save &As...", nullptr, QKeySequence(Qt::CTRL | Qt::Key_S)};
        case TaskCommand::LoadFrom: return {"&Load From...", nullptr, QKeySequence(Qt::CTRL | Qt::Key_L)};
    }
    return {"", nullptr, {}};
}

// Commands whose dialogs come from elsewhere and need a handler.
bool needsHandler(TaskCommand command) {
    switch (command) {
        case TaskCommand::NewTask:
        case TaskCommand::EditTask:
        case TaskCommand::Properties:
        case TaskCommand::CreateRestore:
        case TaskCommand::BackupsList: return true;
        default: return false;
    }
}

}  // namespace

TaskListView::TaskListView(Application& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("TaskListView"));
    // One model serves both views, so refreshing it updates whichever view is shown.
    model_ = new TaskListModel(app_.taskServer(), this);

    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setIconSize(QSize(16, 16));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < TaskListModel::ColumnCount; ++c) table_->setColumnWidth(c, TaskListModel::columnWidth(c));
    // Widens the last-result column to fit a long sample result plus 40 pixels. std::max keeps the
    // default width when that is already wider.
    table_->setColumnWidth(
        TaskListModel::LastResultColumn,
        std::max(TaskListModel::columnWidth(TaskListModel::LastResultColumn),
                 table_->fontMetrics().horizontalAdvance(QStringLiteral("Failed (12 errors), 12:59")) + 40));
    table_->horizontalHeader()->setStretchLastSection(true);
    // The status column is drawn by the progress delegate, which reads the model's progress role.
    table_->setItemDelegateForColumn(TaskListModel::StatusColumn, new ProgressDelegate(table_));

    icons_ = new QListView(this);
    icons_->setModel(model_);
    // The icon view shares the table's selection model. The selection therefore survives a switch
    // of view style, and selection_ serves both views.
    icons_->setSelectionModel(table_->selectionModel());
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    selection_ = table_->selectionModel();

    stack_ = new QStackedWidget(this);
    stack_->addWidget(table_);
    stack_->addWidget(icons_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    createActions();

    // Both views get the same context menu and the same double-click behaviour.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(table_), static_cast<QAbstractItemView*>(icons_)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { showContextMenu(view->viewport()->mapToGlobal(pos)); });
        connect(view, &QAbstractItemView::doubleClicked, this, [this] {
            // A double click opens Properties only when its action is enabled, which requires a
            // registered handler and a single selected row allowed by the rules.
            if (action(TaskCommand::Properties)->isEnabled()) action(TaskCommand::Properties)->trigger();
        });
    }
    // Any change of selection re-evaluates which commands are enabled.
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &TaskListView::updateActions);

    // Refreshes every 1000 ms once startRefreshTimer() is called. The timer is not started here.
    refresh_timer_.setInterval(1000);
    connect(&refresh_timer_, &QTimer::timeout, this, &TaskListView::refreshRows);
    // Must follow createActions(), because setViewStyle checks one of the style actions created
    // there.
    setViewStyle(ViewStyle::Details);
    refreshRows();
}

// Stops the timer before the view's members are destroyed.
TaskListView::~TaskListView() { refresh_timer_.stop(); }

void TaskListView::createActions() {
    // One action per command, stored at the command's enum value. This needs TaskCommand values to
    // run from 0 to kTaskCommandCount - 1.
    for (int i = 0; i < kTaskCommandCount; ++i) {
        const auto command = static_cast<TaskCommand>(i);
        const CommandInfo info = commandInfo(command);
        auto* act = new QAction(QString::fromLatin1(info.text), this);
        if (info.icon) act->setIcon(uiIcon(QString::fromLatin1(info.icon)));
        if (!info.shortcut.isEmpty()) {
            act->setShortcut(info.shortcut);
            // Window context lets the shortcut fire anywhere in the window, not only while the
            // list has focus.
            act->setShortcutContext(Qt::WindowShortcut);
        }
        // Triggering goes through runCommand, so the rule is checked again at that moment.
        connect(act, &QAction::triggered, this, [this, command] { runCommand(command); });
        actions_[static_cast<size_t>(i)] = act;
    }

    style_group_ = new QActionGroup(this);
    const char* const style_names[] = {"Lar&ge Icons", "S&mall Icons", "&List", "&Details"};
    // The four style actions follow the ViewStyle order, and i is cast straight to ViewStyle. The
    // action group makes only one of them checked at a time.
    for (int i = 0; i < 4; ++i) {
        auto* act = new QAction(QString::fromLatin1(style_names[i]), style_group_);
        act->setCheckable(true);
        const auto style = static_cast<ViewStyle>(i);
        connect(act, &QAction::triggered, this, [this, style] { setViewStyle(style); });
        style_actions_[static_cast<size_t>(i)] = act;
    }
    view_menu_ = new QMenu(QStringLiteral("&View"), this);
    view_menu_->addActions(style_group_->actions());

    context_menu_ = new QMenu(this);
    for (TaskCommand c : {TaskCommand::NewTask, TaskCommand::EditTask, TaskCommand::DeleteTasks,
                          TaskCommand::CopyTasks, TaskCommand::RenameTask}) {
        context_menu_->addAction(action(c));
    }
    context_menu_->addSeparator();
    for (TaskCommand c : {TaskCommand::Start, TaskCommand::Stop, TaskCommand::RunImmediately}) {
        context_menu_->addAction(action(c));
    }
    context_menu_->addSeparator();
    for (TaskCommand c : {TaskCommand::CreateRestore, TaskCommand::BackupsList, TaskCommand::ViewLog}) {
        context_menu_->addAction(action(c));
    }
    context_menu_->addSeparator();
    context_menu_->addAction(action(TaskCommand::SelectAll));
    context_menu_->addMenu(view_menu_);
    context_menu_->addSeparator();
    context_menu_->addAction(action(TaskCommand::Properties));
}

void TaskListView::showContextMenu(const QPoint& global_pos) {
    // Updates the enabled states first, so the menu matches the selection at the moment it opens.
    updateActions();
    context_menu_->popup(global_pos);
}

CommandState TaskListView::commandState() const {
    // Starts from a state with no selected row, then adds every selected row.
    CommandState state = commandStateFor(-1);
    for (int row : selectedRows()) state.selected.push_back(row);
    return state;
}

// Lists the facts of every task, the given row when index is not negative, and the number of rows
// the model shows.
CommandState TaskListView::commandStateFor(int index) const {
    CommandState state;
    state.service_running = app_.serviceRunning();
    for (const auto& task : app_.taskServer().tasks()) state.tasks.push_back(factsOf(*task));
    if (index >= 0) state.selected.push_back(index);
    state.shown_rows = model_->rowCount();
    return state;
}

bool TaskListView::ruleAllows(TaskCommand command) const { return commandEnabled(command, commandState()); }

TaskListService& TaskListView::tasks() { return app_.taskList(); }

void TaskListView::setCommandHandler(TaskCommand command, std::function<void()> handler) {
    // Re-evaluates actions at once, so registering a handler can enable its command straight away.
    handlers_[static_cast<size_t>(command)] = std::move(handler);
    updateActions();
}

bool TaskListView::hasHandler(TaskCommand command) const {
    return static_cast<bool>(handlers_[static_cast<size_t>(command)]);
}

void TaskListView::updateActions() {
    for (int i = 0; i < kTaskCommandCount; ++i) {
        const auto command = static_cast<TaskCommand>(i);
        // For example, EditTask with no handler stays disabled whatever the rule says, while
        // DeleteTasks depends only on the rule.
        const bool available = !needsHandler(command) || hasHandler(command);
        actions_[static_cast<size_t>(i)]->setEnabled(available && ruleAllows(command));
    }
}

void TaskListView::fitTimeColumns() {
    const CSystemOptions& options = app_.options();
    const std::pair<int, int> formats{options.date_format, options.time_format};
    // The columns are refitted only when the date or time format pair changes from the one last
    // fitted.
    if (fitted_formats_ == formats) return;
    fitted_formats_ = formats;
    // The widest time of these formats, whole in the font in use.
    const std::string widest =
        formatTaskTime(TaskTime{2026, 9, 30, 12, 58, 0, 4}, formats.first, formats.second, false);
    // The measured width plus 18 pixels of margin, applied to both the Last Run and Next Run
    // columns.
    const int width = table_->fontMetrics().horizontalAdvance(qtext(widest)) + 18;
    for (int c : {TaskListModel::LastRunColumn, TaskListModel::NextRunColumn}) table_->setColumnWidth(c, width);
}

void TaskListView::refreshRows() {
    fitTimeColumns();
    // With no data folder, an empty history path is passed, so the model shows no last runs.
    const std::filesystem::path& folder = app_.dataFolder();
    model_->refresh(app_.options(), app_.serviceRunning(),
                    folder.empty() ? std::filesystem::path() : runHistoryPath(folder));
    updateActions();
    emit refreshed();
}

void TaskListView::startRefreshTimer() { refresh_timer_.start(); }

void TaskListView::stopRefreshTimer() { refresh_timer_.stop(); }

// The selection holds one index per cell. The set removes duplicate rows and sorts them in
// ascending order, and rows at or past the server's task count are dropped because the model can
// lag behind the server until the next refresh.
QList<int> TaskListView::selectedRows() const {
    std::set<int> rows;
    const int count = app_.taskServer().taskCount();
    for (const QModelIndex& index : selection_->selectedIndexes()) {
        if (index.row() < count) rows.insert(index.row());
    }
    return QList<int>(rows.begin(), rows.end());
}

void TaskListView::selectRows(const QList<int>& rows) {
    QItemSelection selection;
    for (int row : rows) {
        // Rows out of range are skipped, and each kept row is selected across all its columns.
        if (row < 0 || row >= model_->rowCount()) continue;
        selection.select(model_->index(row, 0), model_->index(row, TaskListModel::ColumnCount - 1));
    }
    // Replaces any previous selection. The current index is then moved to the first requested row
    // without changing the selection.
    selection_->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty() && rows.front() < model_->rowCount()) {
        selection_->setCurrentIndex(model_->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    }
    updateActions();
}

void TaskListView::setViewStyle(ViewStyle style) {
    style_ = style;
    style_actions_[static_cast<size_t>(style)]->setChecked(true);
    // Details shows the table. Every other style configures the shared icon list and shows it
    // instead.
    if (style == ViewStyle::Details) {
        stack_->setCurrentWidget(table_);
        return;
    }
    switch (style) {
        case ViewStyle::LargeIcons:
            icons_->setViewMode(QListView::IconMode);
            icons_->setIconSize(QSize(32, 32));
            icons_->setGridSize(QSize(110, 72));
            icons_->setWordWrap(true);
            break;
        case ViewStyle::SmallIcons:
            icons_->setViewMode(QListView::ListMode);
            icons_->setFlow(QListView::LeftToRight);
            icons_->setIconSize(QSize(16, 16));
            icons_->setGridSize(QSize(180, 22));
            icons_->setWordWrap(false);
            break;
        default:
            icons_->setViewMode(QListView::ListMode);
            icons_->setFlow(QListView::TopToBottom);
            icons_->setIconSize(QSize(16, 16));
            icons_->setGridSize(QSize(180, 22));
            icons_->setWordWrap(false);
            break;
    }
    icons_->setWrapping(true);
    icons_->setMovement(QListView::Static);
    icons_->setResizeMode(QListView::Adjust);
    stack_->setCurrentWidget(icons_);
}

// Cycles through the four styles and wraps from the last one back to the first.
void TaskListView::stepViewStyle() { setViewStyle(static_cast<ViewStyle>((static_cast<int>(style_) + 1) % 4)); }

void TaskListView::runCommand(TaskCommand command) {
    if (!ruleAllows(command)) return;  // a shortcut may fire between two refreshes
    switch (command) {
        case TaskCommand::NewTask: newTask(); return;
        case TaskCommand::DeleteTasks: deleteTasks(); return;
        case TaskCommand::DeleteAll: deleteAll(); return;
        case TaskCommand::CopyTasks: copyTasks(); return;
        case TaskCommand::RenameTask: renameTask(); return;
        case TaskCommand::Start: start(); return;
        case TaskCommand::Stop: stop(); return;
        case TaskCommand::RunImmediately: runImmediately(); return;
        case TaskCommand::StartAll: startAll(); return;
        case TaskCommand::StopAll: stopAll(); return;
        case TaskCommand::SelectAll: selectAll(); return;
        case TaskCommand::ViewLog: viewLog(); return;
        case TaskCommand::SaveAs: saveAs(); return;
        case TaskCommand::LoadFrom: loadFrom(); return;
        default:
            // Reached by the commands that have no method here. Without a registered handler they
            // do nothing.
            if (const auto& handler = handlers_[static_cast<size_t>(command)]) handler();
            return;
    }
}

void TaskListView::scrollToEnd() {
    table_->scrollToBottom();
    icons_->scrollToBottom();
}

int TaskListView::addNewTask(const CTask& task, const QString& log_line, bool append_to_new_tasks) {
    // If the service refuses the task, its reason is shown and -1 is returned.
    const EditOutcome outcome = tasks().addNewTask(task, log_line.toStdString(), append_to_new_tasks);
    if (!outcome.ok()) {
        app_.prompter().warn(qtext(outcome.refusal));
        return -1;
    }
    const int index = outcome.index;
    // The first refresh creates the new row so it can be selected and scrolled to. The final
    // refresh shows the state after an optional immediate start.
    refreshRows();
    selectRows({index});
    scrollToEnd();
    CTask& added = app_.taskServer().taskAt(index);
    // Only a task with a manual schedule is offered an immediate run.
    if (added.schedule.kind == kScheduleManual &&
        app_.prompter().confirm(QStringLiteral("Do you want to RUN the task (") + qtext(added.name) +
                                QStringLiteral(") immediatelly?"))) {
        tasks().startTask(index, true);
    }
    refreshRows();
    return index;
}

void TaskListView::newTask() {
    // The request is counted even when no handler is registered.
    ++new_task_requests_;
    if (const auto& handler = handlers_[static_cast<size_t>(TaskCommand::NewTask)]) handler();
}

namespace {

std::vector<int> toIndexes(const QList<int>& rows) { return std::vector<int>(rows.begin(), rows.end()); }

}  // namespace

void TaskListView::deleteTasks() {
    if (!app_.prompter().confirm(QStringLiteral("Do you want to DELETE the task(s) now?\n\nThe task(s) will be stopped."),
                                 true)) {
        return;
    }
    // The selected rows are deleted together. The selection is then cleared, because the remaining
    // rows shift to new indexes.
    tasks().deleteTasks(toIndexes(selectedRows()));
    selection_->clearSelection();
    refreshRows();
}

void TaskListView::deleteAll() {
    if (!app_.prompter().confirm(QStringLiteral("Do you want to DELETE ALL tasks now?"), true)) return;
    tasks().deleteAll();
    selection_->clearSelection();
    refreshRows();
}

void TaskListView::copyTasks() {
    const QList<int> rows = selectedRows();
    // The prompt states how many copies will be made, which is the number of selected rows.
    if (!app_.prompter().confirm(QStringLiteral("Do you want to create %1 task(s) by copies?").arg(rows.size()), true)) {
        return;
    }
    const std::vector<int> copies = tasks().copyTasks(toIndexes(rows));
    refreshRows();
    // The copies' indexes come from the service and are selected after the refresh, once their
    // rows exist.
    selectRows(QList<int>(copies.begin(), copies.end()));
    scrollToEnd();
}

void TaskListView::renameTask() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        app_.prompter().warn(QStringLiteral("Please choose a task!"));
        return;
    }
    // Only the first selected row is renamed.
    const int index = rows.front();
    TaskListService& list = tasks();
    // The dialog calls this for each candidate name to get the service's refusal text for it.
    const auto refusal = [&list, index](const QString& name) {
        return qtext(list.renameRefusal(index, name.toStdString()));
    };
    RenameTaskDialog dialog(app_.prompter(), qtext(app_.taskServer().copyTask(index).name), refusal, window());
    if (app_.prompter().runDialog(dialog) != QDialog::Accepted) return;
    list.renameTask(index, dialog.name().toStdString());
    refreshRows();
}

void TaskListView::start() {
    // Starts each selected row without asking for confirmation.
    for (int row : selectedRows()) tasks().start(row);
    refreshRows();
}

void TaskListView::stop() {
    for (int row : selectedRows()) stopOne(row);
    refreshRows();
}

void TaskListView::runImmediately() {
    for (int row : selectedRows()) runOneNow(row);
    refreshRows();
}

void TaskListView::stopOne(int index) {
    if (index < 0 || index >= app_.taskServer().taskCount()) return;
    const CTask& task = app_.taskServer().taskAt(index);
    // Asks for confirmation only when the task is running. A task that is not running is stopped
    // without a prompt.
    if (task.status.load() == kStatusRunning &&
        !app_.prompter().confirm(QStringLiteral("Do you want to STOP the task (") + qtext(task.name) +
                                 QStringLiteral(" -- Running) now?"))) {
        return;
    }
    tasks().stop(index);
}

void TaskListView::runOneNow(int index) {
    if (index < 0 || index >= app_.taskServer().taskCount()) return;
    CTask& task = app_.taskServer().taskAt(index);
    // A task that is already running is skipped without a prompt.
    if (task.status.load() == kStatusRunning) return;
    if (app_.prompter().confirm(QStringLiteral("Do you want to RUN the task (") + qtext(task.name) +
                                QStringLiteral(") immediately?"))) {
        tasks().runImmediately(index);
    } else {
        // Declining the prompt clears the task's run_now value.
        task.run_now = 0;
    }
}

void TaskListView::stopTask(int index) {
    // Used for one given row instead of the selection, so the rule is checked against a state that
    // lists only that row.
    if (!commandEnabled(TaskCommand::Stop, commandStateFor(index))) return;
    stopOne(index);
    refreshRows();
}

void TaskListView::runTaskNow(int index) {
    if (!commandEnabled(TaskCommand::RunImmediately, commandStateFor(index))) return;
    runOneNow(index);
    refreshRows();
}

void TaskListView::startAll() {
    if (!app_.prompter().confirm(QStringLiteral("Do you want to START ALL automatization tasks now?"), true)) return;
    tasks().startAll();
    refreshRows();
}

void TaskListView::stopAll() {
    if (!app_.prompter().confirm(QStringLiteral("Do you want to STOP ALL tasks now?"), true)) return;
    tasks().stopAll();
    refreshRows();
}

void TaskListView::selectAll() {
    QList<int> rows;
    // Builds every row index and selects them through selectRows, which also updates the actions.
    for (int i = 0; i < model_->rowCount(); ++i) rows.append(i);
    selectRows(rows);
}

void TaskListView::viewLog() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        app_.prompter().warn(QStringLiteral("Please choose a task!"));
        return;
    }
    viewLogOf(rows.front());
}

void TaskListView::viewLogOf(int index) {
    // Works on a copy, so the dialog keeps the name and log name even if the list changes while it
    // is open.
    const CTask task = app_.taskServer().copyTask(index);
    TaskLogDialog dialog(app_.prompter(), app_.environment().logsFolder(), task.name, task.log_name, app_.options(),
                         window());
    app_.prompter().runDialog(dialog);
}

void TaskListView::saveAs() {
    const QString file =
        app_.prompter().saveFileName(window(), QString::fromLatin1(kTaskFileFilter), QStringLiteral("tsk"));
    if (file.isEmpty()) return;
    if (tasks().saveAs(std::filesystem::path(file.toStdString()))) {
        app_.prompter().inform(QStringLiteral("Save the task list to a task file successfully!"));
    } else {
        app_.prompter().fail(QStringLiteral("Failed to save the task list to a task file!"));
    }
}

void TaskListView::loadFrom() {
    const QString file = app_.prompter().openFileName(window(), QString::fromLatin1(kTaskFileFilter));
    if (file.isEmpty()) return;
    if (!app_.prompter().confirm(
            QStringLiteral("Do you want to LOAD a new task list from the task file?\n\nThe current task list will be "
                           "overwrote."),
            true)) {
        return;
    }
    // The refresh timer is paused around the load and restarted only if it was running before.
    const bool timer_was_active = refresh_timer_.isActive();
    stopRefreshTimer();
    const EditOutcome outcome = tasks().loadFrom(std::filesystem::path(file.toStdString()));
    selection_->clearSelection();
    // The selection is cleared and the rows are refreshed whether or not the load succeeded.
    refreshRows();
    if (timer_was_active) startRefreshTimer();
    if (outcome.ok()) {
        app_.prompter().inform(QStringLiteral("Load the task list from the file successfully!"));
    } else {
        app_.prompter().fail(qtext(outcome.refusal));
    }
}

}  // namespace keelvault::ui
