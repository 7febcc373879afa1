/*
 * Builds the main window around a TaskListView and wires the window's parts to one another. Frame
 * commands become QActions stored in actions_ by FrameCommand index. The menus and the toolbar
 * share those actions with the view's task actions, so an action's enabled state shows the same
 * everywhere. A system tray icon takes the window's place while it is hidden: hideToTray shows the
 * icon, and showFromOutside removes it after an optional login. Each refresh of the view updates
 * the status text, the tray tooltip and icon, and the failures button. The constructor's order
 * matters, because createMenus, createToolBar and setFrameHandler all read actions_ and view_.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include "core/scheduler/schedule.h"
#include "ui/application.h"
#include "ui/dialogs/server_manager_dialog.h"
#include "ui/icons.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"
#include "ui/sheet_commands.h"
#include "ui/task_list_model.h"
#include "ui/task_list_view.h"

namespace keelvault::ui {

MainWindow::MainWindow(Application& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    setWindowIcon(uiIcon(QStringLiteral("keelvault")));
    setMinimumSize(660, 460);
    // Wide enough for every column of the task list at its default width.
    resize(1120, 580);

    // The view must exist before createMenus and createToolBar, which fill the menus and the
    // toolbar with the view's own actions.
    view_ = new TaskListView(app_, this);
    setCentralWidget(view_);

    // createActions has to run before setFrameHandler, which dereferences action(command) to
    // enable it.
    createActions();
    createMenus();
    createToolBar();
    // Each run builds a fresh ServerManagerDialog on the stack and runs it modally. The callback
    // lets the dialog save the server list through the application. Setting this handler also
    // enables the MySqlServers action that createActions left disabled.
    setFrameHandler(FrameCommand::MySqlServers, [this] {
        ServerManagerDialog manager(
            app_.servers(), [this] { return app_.saveServers(); }, app_.prompter(), this);
        app_.prompter().runDialog(manager);
    });
    // The wizard, the property sheets, the backups list and the options.
    new SheetCommands(app_, *this);

    // Failed tasks show in the status bar too, for a desktop without a tray.
    failures_ = new QToolButton(this);
    failures_->setObjectName(QStringLiteral("FailedTasks"));
    failures_->setAutoRaise(true);
    failures_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    failures_->setIcon(uiIcon(QStringLiteral("result_failed")));
    failures_->setIconSize(QSize(16, 16));
    failures_->hide();
    connect(failures_, &QToolButton::clicked, this, &MainWindow::showFirstFailure);
    statusBar()->addPermanentWidget(failures_);

    clock_ = new QLabel(QStringLiteral(" Sun, Jan 01, 2006 00:00:00 A.M "), this);
    clock_->setFixedWidth(256);
    clock_->setAlignment(Qt::AlignCenter);
    clock_->setFrameShape(QFrame::StyledPanel);
    clock_->setFrameShadow(QFrame::Sunken);
    statusBar()->addPermanentWidget(clock_);
    statusBar()->showMessage(tr("Ready"));
    // Fires once a second; each tick rewrites the clock label from the environment's current time
    // in the date and time formats set in the options.
    clock_timer_.setInterval(1000);
    connect(&clock_timer_, &QTimer::timeout, this, &MainWindow::updateClock);
    clock_timer_.start();

    tray_ = new QSystemTrayIcon(uiIcon(QStringLiteral("keelvault")), this);
    tray_->setToolTip(QString::fromLatin1(kMainWindowTitle));
    tray_menu_ = new QMenu(this);
    tray_->setContextMenu(tray_menu_);
    // Only a plain activation (Trigger), and only while the window is hidden, brings the window
    // back; a context click just opens the menu.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !app_.windowVisible()) showFromOutside();
    });
    // The menu is rebuilt just before each pop-up, so its Stop and Run Now entries match the tasks
    // running or failed at that moment.
    connect(tray_menu_, &QMenu::aboutToShow, this, &MainWindow::rebuildTrayMenu);
    connect(tray_, &QSystemTrayIcon::messageClicked, &app_, &Application::showAlertedLog);
    // Built once up front so the menu already has its entries before the first aboutToShow.
    rebuildTrayMenu();

    connect(view_, &TaskListView::refreshed, this, &MainWindow::updateStatusText);
    connect(view_, &TaskListView::refreshed, this, &MainWindow::updateResults);
}

void MainWindow::showTrayMessage(const QString& title, const QString& text) {
    if (!tray_->isVisible()) {
        // The icon stands in for the window only while it is hidden; it
        // shows for the message and goes with it.
        tray_->show();
        // The 15 s delay is longer than the message's 10 s timeout, so the icon outlasts the
        // balloon. The windowVisible check keeps the icon if the window was hidden to the tray in
        // the meantime.
        QTimer::singleShot(15000, this, [this] {
            if (app_.windowVisible()) tray_->hide();
        });
    }
    tray_->showMessage(title, text, QSystemTrayIcon::Warning, 10000);
}

// Progress shows only when exactly one row is selected and the model has progress text for it.
// showing_progress_ makes "Ready" be written once, when progress goes away, rather than on every
// refresh, so that other status messages are not overwritten. For example, selecting two rows
// after one running row writes "Ready" once, and later refreshes change nothing.
void MainWindow::updateStatusText() {
    const QList<int> rows = view_->selectedRows();
    const QString numbers = rows.size() == 1 ? view_->model().progressText(rows.front()) : QString();
    if (!numbers.isEmpty()) {
        const QString name = view_->model()
                                 .data(view_->model().index(rows.front(), TaskListModel::NameColumn), Qt::DisplayRole)
                                 .toString();
        statusBar()->showMessage(name + QStringLiteral(": ") + numbers);
        showing_progress_ = true;
    } else if (showing_progress_) {
        statusBar()->showMessage(tr("Ready"));
        showing_progress_ = false;
    }
}

// Reads the running and failed task names from the model on every refresh of the view. It rebuilds
// the tray tooltip, switches the tray icon, and shows or hides the failures button.
void MainWindow::updateResults() {
    const TaskListModel& model = view_->model();
    const QStringList running = model.runningNames();
    const QStringList failed = model.failedNames();

    QString tip = QString::fromLatin1(kMainWindowTitle);
    if (!running.isEmpty()) tip += QStringLiteral("\nRunning: ") + running.join(QStringLiteral(", "));
    if (!failed.isEmpty()) tip += QStringLiteral("\nFailed: ") + failed.join(QStringLiteral(", "));
    tray_->setToolTip(tip);
    // The icon itself says that something failed, before anyone hovers over it.
    if (tray_failed_icon_ != !failed.isEmpty()) {
        tray_failed_icon_ = !failed.isEmpty();
        tray_->setIcon(uiIcon(tray_failed_icon_ ? QStringLiteral("keelvault_failed") : QStringLiteral("keelvault")));
    }

    failures_->setVisible(!failed.isEmpty());
    if (failed.isEmpty()) return;
    const QString names = failed.join(QStringLiteral(", "));
    // For example, one failure reads "Last run failed: Alpha", and three read "3 tasks failed:
    // Alpha, Beta, Gamma".
    failures_->setText(failed.size() == 1 ? QStringLiteral("Last run failed: ") + names
                                          : QStringLiteral("%1 tasks failed: ").arg(failed.size()) + names);
    // The tooltip describes the first row, in model order, whose last run failed. showFirstFailure
    // opens the log of that same row.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.lastRunFailed(row)) continue;
        failures_->setToolTip(model.taskName(row) + QStringLiteral(": ") + model.firstError(row) +
                              QStringLiteral("\nClick to see its log."));
        break;
    }
}

// Selects the first row whose last run failed and opens its log. It does nothing when no row
// failed.
void MainWindow::showFirstFailure() {
    const TaskListModel& model = view_->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.lastRunFailed(row)) continue;
        view_->selectRows({row});
        view_->viewLogOf(row);
        return;
    }
}

QString MainWindow::trayToolTip() const {
    return tray_->toolTip();
}

MainWindow::~MainWindow() {
    clock_timer_.stop();
}

// Makes one QAction per FrameCommand. The infos table must list its entries in the enum's order,
// because entry i becomes command i. Each action is added to the window so that its shortcut works
// whenever the window is active. Triggering an action routes to runFrameCommand.
void MainWindow::createActions() {
    struct Info {
        const char* text;
        const char* icon;
        QKeySequence shortcut;
    };
    const Info infos[kFrameCommandCount] = {
        {"&Show", nullptr, {}},
        {"&Options...", "options", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&User Manual", "help", QKeySequence(Qt::Key_F1)},
        {"&Web Site", nullptr, {}},
        {"Support &Page", nullptr, {}},
        {"Support &E-mail", nullptr, {}},
        {"Ti&p of the Day", "tip_bulb", {}},
        {"&MySQL Servers...", nullptr, {}},
        {"&Service...", nullptr, {}},
        {"&About...", nullptr, {}},
        {"E&xit", nullptr, {}},
    };
    for (int i = 0; i < kFrameCommandCount; ++i) {
        auto* act = new QAction(QString::fromLatin1(infos[i].text), this);
        if (infos[i].icon) act->setIcon(uiIcon(QString::fromLatin1(infos[i].icon)));
        if (!infos[i].shortcut.isEmpty()) act->setShortcut(infos[i].shortcut);
        const auto command = static_cast<FrameCommand>(i);
        // The command is captured by value, so each action keeps its own index after the loop
        // moves on.
        connect(act, &QAction::triggered, this, [this, command] { runFrameCommand(command); });
        actions_[static_cast<size_t>(i)] = act;
        addAction(act);
    }
    action(FrameCommand::Options)->setEnabled(false);
    action(FrameCommand::MySqlServers)->setEnabled(false);
}

// Replaces any earlier handler for this command. It may only be called after createActions,
// because it enables the existing action.
void MainWindow::setFrameHandler(FrameCommand command, std::function<void()> handler) {
    handlers_[static_cast<size_t>(command)] = std::move(handler);
    action(command)->setEnabled(true);
}

void MainWindow::createMenus() {
    QMenu* tasks = menuBar()->addMenu(QStringLiteral("&Tasks"));
    for (TaskCommand c : {TaskCommand::NewTask, TaskCommand::EditTask, TaskCommand::DeleteTasks, TaskCommand::DeleteAll,
                          TaskCommand::CopyTasks, TaskCommand::RenameTask}) {
        tasks->addAction(view_->action(c));
    }
    tasks->addSeparator();
    tasks->addAction(view_->action(TaskCommand::CreateRestore));
    tasks->addAction(view_->action(TaskCommand::BackupsList));
    tasks->addSeparator();
    tasks->addAction(view_->action(TaskCommand::ViewLog));
    tasks->addAction(view_->action(TaskCommand::Properties));
    tasks->addSeparator();
    tasks->addAction(view_->action(TaskCommand::SaveAs));
    tasks->addAction(view_->action(TaskCommand::LoadFrom));
    tasks->addSeparator();
    tasks->addAction(action(FrameCommand::Exit));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(view_->action(TaskCommand::SelectAll));
    view->addSeparator();
    // Takes the first four ViewStyle values, counted from 0, in enum order.
    for (int i = 0; i < 4; ++i) view->addAction(view_->viewStyleAction(static_cast<ViewStyle>(i)));

    QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
    for (TaskCommand c : {TaskCommand::Start, TaskCommand::Stop, TaskCommand::RunImmediately}) {
        run->addAction(view_->action(c));
    }
    run->addSeparator();
    run->addAction(view_->action(TaskCommand::StartAll));
    run->addAction(view_->action(TaskCommand::StopAll));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("T&ools"));
    tools->addAction(action(FrameCommand::MySqlServers));
    tools->addAction(action(FrameCommand::Options));
    tools->addSeparator();
    tools->addAction(action(FrameCommand::Service));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(action(FrameCommand::UserManual));
    help->addAction(action(FrameCommand::TipOfTheDay));
    help->addSeparator();
    help->addAction(action(FrameCommand::WebSite));
    help->addAction(action(FrameCommand::SupportPage));
    help->addAction(action(FrameCommand::SupportMail));
    help->addSeparator();
    help->addAction(action(FrameCommand::About));
}

void MainWindow::createToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Keelvault"));
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->setWindowTitle(QStringLiteral("Keelvault"));
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setMovable(false);
    for (TaskCommand c :
         {TaskCommand::NewTask, TaskCommand::EditTask, TaskCommand::DeleteTasks, TaskCommand::Properties}) {
        bar->addAction(view_->action(c));
    }
    bar->addSeparator();
    bar->addAction(view_->action(TaskCommand::BackupsList));
    bar->addSeparator();
    for (TaskCommand c : {TaskCommand::Start, TaskCommand::Stop, TaskCommand::RunImmediately}) {
        bar->addAction(view_->action(c));
    }
    bar->addSeparator();
    bar->addAction(view_->action(TaskCommand::ViewLog));
    bar->addSeparator();
    bar->addAction(action(FrameCommand::Options));
    bar->addSeparator();
    // A click steps through the view styles; the arrow pops up the View menu.
    view_button_ = new QToolButton(bar);
    view_button_->setIcon(uiIcon(QStringLiteral("view_style")));
    view_button_->setToolTip(QStringLiteral("View"));
    view_button_->setMenu(view_->viewMenu());
    view_button_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(view_button_, &QToolButton::clicked, view_, &TaskListView::stepViewStyle);
    bar->addWidget(view_button_);
}

// clear() deletes the per-task actions that the menu made itself. The frame actions belong to the
// window, so they survive and are only re-added.
void MainWindow::rebuildTrayMenu() {
    tray_menu_->clear();
    tray_menu_->addAction(action(FrameCommand::Show));
    tray_menu_->setDefaultAction(action(FrameCommand::Show));
    if (app_.loginSet()) return;  // only Show behind a login
    addTrayTaskActions();
    tray_menu_->addSeparator();
    tray_menu_->addAction(action(FrameCommand::Options));
    tray_menu_->addAction(action(FrameCommand::UserManual));
    tray_menu_->addSeparator();
    tray_menu_->addAction(action(FrameCommand::Exit));
}

// Adds nothing while the service is running. Otherwise it walks the rows in order, adding Stop for
// a running task and Run Now for one whose last run failed. One separator goes before the first
// such entry. Each entry captures the row index it was built with.
void MainWindow::addTrayTaskActions() {
    if (app_.serviceRunning()) return;
    const TaskListModel& model = view_->model();
    bool first = true;
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool running = model.running(row);
        if (!running && !model.lastRunFailed(row)) continue;
        if (first) tray_menu_->addSeparator();
        first = false;
        // An ampersand of a name is not a shortcut.
        QString name = model.taskName(row);
        // For example, a task named "R&D" becomes "R&&D", which the menu shows as "R&D" with no
        // mnemonic.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (running) {
            QAction* stop = tray_menu_->addAction(uiIcon(QStringLiteral("stop")), QStringLiteral("Stop: ") + name);
            connect(stop, &QAction::triggered, view_, [this, row] { view_->stopTask(row); });
        } else {
            QAction* run = tray_menu_->addAction(uiIcon(QStringLiteral("run_now")), QStringLiteral("Run Now: ") + name);
            connect(run, &QAction::triggered, view_, [this, row] { view_->runTaskNow(row); });
        }
    }
}

// Rebuilt on every call, so the caller sees the menu as it would pop up now.
QMenu* MainWindow::trayMenu() {
    rebuildTrayMenu();
    return tray_menu_;
}

QString MainWindow::clockText() const {
    return clock_->text();
}

void MainWindow::updateClock() {
    const CSystemOptions& options = app_.options();
    clock_->setText(QString::fromStdString(
        formatTaskTime(app_.environment().now(), options.date_format, options.time_format, true)));
}

void MainWindow::stopClock() {
    clock_timer_.stop();
}

// Most commands are handled right here. Options and MySqlServers fall to the default branch and
// run whatever setFrameHandler stored; an empty handler does nothing.
void MainWindow::runFrameCommand(FrameCommand command) {
    Prompter& prompter = app_.prompter();
    switch (command) {
        case FrameCommand::Show:
            if (!app_.windowVisible()) showFromOutside();
            return;
        case FrameCommand::UserManual:
            prompter.openUrl(helpTopicUrl(QString()));
            return;
        case FrameCommand::WebSite:
            prompter.openUrl(QUrl(QString::fromLatin1(kWebSite)));
            return;
        case FrameCommand::SupportPage:
            prompter.openUrl(QUrl(QString::fromLatin1(kSupportPage)));
            return;
        case FrameCommand::SupportMail:
            prompter.openUrl(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kSupportMail)));
            return;
        case FrameCommand::TipOfTheDay:
            app_.showTips();
            return;
        case FrameCommand::Service:
            app_.showServiceDialog();
            return;
        case FrameCommand::About:
            app_.showAbout();
            return;
        case FrameCommand::Exit:
            app_.requestQuit();
            return;
        default:
            if (const auto& handler = handlers_[static_cast<size_t>(command)]) handler();
            return;
    }
}

// When the window is already visible, it is only brought to the front. Otherwise windowVisible is
// set before the login is asked, so a tray click during the prompt, which checks windowVisible,
// does not start a second one. A refused login resets the flag, and the tray icon goes only after
// the window is shown.
void MainWindow::showFromOutside() {
    if (app_.windowVisible()) {
        showNormal();
        raise();
        activateWindow();
        return;
    }
    app_.setWindowVisible(true);
    if (app_.loginSet() && !app_.askLogin()) {
        app_.setWindowVisible(false);
        return;
    }
    showNormal();
    removeTrayIcon();
    raise();
    activateWindow();
}

// The tray menu is rebuilt before the icon appears, and windowVisible is cleared last.
void MainWindow::hideToTray() {
    hide();
    rebuildTrayMenu();
    tray_->show();
    app_.setWindowVisible(false);
}

void MainWindow::removeTrayIcon() {
    tray_->hide();
}

bool MainWindow::trayIconVisible() const {
    return tray_->isVisible();
}

// Closing the window counts as a request to quit. The event is ignored so the window stays open
// until the application has ended, at which point a later close is accepted.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (app_.hasEnded()) {
        event->accept();
        return;
    }
    event->ignore();
    app_.requestQuit();
}

// Acts only on a state change into minimised while the window counts as visible. It also needs the
// tray_available hook to be set and to return true; without a tray, minimising stays ordinary.
void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !app_.windowVisible()) return;
    // Minimising puts the program in the tray, with no task-bar button.
    if (!app_.hooks().tray_available || !app_.hooks().tray_available()) return;
    // Deferred to the event loop so that the current state change finishes first. The minimised
    // flag is then cleared before the window is hidden to the tray.
    QTimer::singleShot(0, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hideToTray();
    });
}

}  // namespace keelvault::ui
