/*
 * Runs the systemd user unit's commands as separate processes, one at a time, from the queue
 * `pending_`. Install, enable and start fill the queue through `runSteps`. `runNext` takes one
 * step, starts a QProcess for it, and `stepFinished` handles its output before calling `runNext`
 * again. When the user's commands run out, `runNext` starts a look (`systemctl` show, then
 * `journalctl`). When the look ends, `showState` redraws the labels and buttons and the
 * `unit_running` callback is told. While `process_` is non-null the dialog is busy: new steps are
 * ignored, the dialog cannot close, and the buttons are disabled.
 */
#include "ui/dialogs/service_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/prompter.h"

namespace keelvault::ui {

namespace {

// How many of the newest journal lines `journalctl` is asked for on each look.
constexpr int kJournalLines = 40;
// Longer than the unit's own stop time-out, after which systemd kills it.
constexpr int kCommandTimeoutMs = 150000;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Converts the core's argument vectors into QProcess arguments and keeps their order.
QStringList qargs(const std::vector<std::string>& args) {
    QStringList out;
    for (const std::string& a : args) out << qs(a);
    return out;
}

// The first line of what a failed command printed.
QString firstLine(const QString& output) {
    // Trimming first means leading blank lines cannot make the result empty. With no newline the
    // whole trimmed text is returned; for example "a\nb" gives "a" and "a" gives "a".
    const QString trimmed = output.trimmed();
    return trimmed.left(trimmed.indexOf(QLatin1Char('\n')) < 0 ? trimmed.size() : trimmed.indexOf(QLatin1Char('\n')));
}

}  // namespace

// Only builds the widgets. The first look waits for `showEvent`, so the `showState` call at the
// end shows "..." placeholders and no manager commands yet.
ServiceDialog::ServiceDialog(Prompter& prompter, Setup setup, QWidget* parent)
    : QDialog(parent), prompter_(prompter), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("ServiceDialog"));
    setWindowTitle(tr("Keelvault Service"));
    setWindowIcon(uiIcon(QStringLiteral("keelvault")));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        tr("The service runs your task list in the background with <tt>keelvault-cli service</tt>, as the systemd "
           "user unit <b>%1</b>. While it runs, this program only shows the tasks.")
            .arg(qs(setup_.unit.name).toHtmlEscaped()),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    file_ = new QLabel(this);
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file_->setWordWrap(true);
    enabled_ = new QLabel(this);
    state_ = new QLabel(this);
    form->addRow(tr("Unit file:"), file_);
    form->addRow(tr("Starts at log-in:"), enabled_);
    form->addRow(tr("State:"), state_);
    layout->addLayout(form);

    auto* row = new QHBoxLayout;
    install_ = new QPushButton(tr("&Install"), this);
    enable_ = new QPushButton(tr("&Enable"), this);
    start_ = new QPushButton(tr("&Start"), this);
    refresh_ = new QPushButton(tr("&Refresh"), this);
    install_->setToolTip(tr("Write the unit file for this program's keelvault-cli"));
    enable_->setToolTip(tr("Start the service at log-in, or no longer"));
    start_->setToolTip(tr("Start or stop the service now"));
    // With auto-default off, Enter does not fire one of these action buttons by accident.
    for (QPushButton* b : {install_, enable_, start_, refresh_}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    row->addStretch();
    layout->addLayout(row);

    busy_text_ = new QLabel(this);
    busy_text_->setEnabled(false);  // greyed: it says what is under way
    layout->addWidget(busy_text_);

    commands_ = new QLabel(this);
    commands_->setWordWrap(true);
    commands_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commands_->setTextFormat(Qt::RichText);
    // Stays hidden until a look finds no service manager; `showState` shows or hides it after each
    // state change.
    commands_->hide();
    layout->addWidget(commands_);

    layout->addWidget(new QLabel(tr("Journal of the service:"), this));
    journal_ = new QPlainTextEdit(this);
    journal_->setReadOnly(true);
    journal_->setLineWrapMode(QPlainTextEdit::NoWrap);
    journal_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    journal_->setMinimumSize(560, 140);
    layout->addWidget(journal_, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_ = box->button(QDialogButtonBox::Close);
    layout->addWidget(box);

    connect(install_, &QPushButton::clicked, this, &ServiceDialog::install);
    connect(enable_, &QPushButton::clicked, this, &ServiceDialog::toggleEnabled);
    connect(start_, &QPushButton::clicked, this, &ServiceDialog::toggleRunning);
    connect(refresh_, &QPushButton::clicked, this, &ServiceDialog::refresh);
    // The box's rejection goes through the overridden `reject`, so Close and Escape are refused
    // while a process runs.
    connect(box, &QDialogButtonBox::rejected, this, &ServiceDialog::reject);
    showState();
}

ServiceDialog::~ServiceDialog() {
    // The disconnect comes first so that the kill's `finished` signal cannot reach `stepFinished`
    // on a dialog that is being destroyed. The wait is limited to 2 s.
    if (process_ == nullptr) return;
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(2000);
}

void ServiceDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // `looked_` is set after the first completed look, so later shows do not look again. While
    // busy, `refresh` would be ignored anyway.
    if (!looked_ && !busy()) refresh();
}

void ServiceDialog::reject() {
    // A command under way is waited for: what it did must reach the program.
    if (busy()) return;
    QDialog::reject();
}

void ServiceDialog::refresh() {
    if (busy()) return;
    // Marks the two queued steps as a look, so `runNext` classifies them as Show and Journal
    // instead of Command.
    looking_ = true;
    pending_ = {Step{QStringLiteral("systemctl"), qargs(showStateArgs(setup_.unit.name))},
                Step{QStringLiteral("journalctl"), qargs(journalArgs(setup_.unit.name, kJournalLines))}};
    runNext();
}

void ServiceDialog::runSteps(QList<Step> steps) {
    if (busy()) return;
    // Every step queued here counts as a user command. Once the last one finishes, `runNext`
    // follows with a look.
    looking_ = false;
    pending_ = std::move(steps);
    runNext();
}

void ServiceDialog::runNext() {
    if (pending_.isEmpty()) {
        // When the user's commands are done, a look follows, so the state shown always reflects
        // what the commands did.
        if (!looking_) {
            refresh();
            return;
        }
        looking_ = false;
        looked_ = true;
        busy_text_->clear();
        showState();
        // The callback is optional, and it is told only after a look, never after a bare command.
        if (setup_.unit_running) setup_.unit_running(unit_state_.running);
        return;
    }
    const Step step = pending_.takeFirst();
    // Outside a look every step is a Command. Inside a look, `journalctl` is the Journal step and
    // anything else is the Show step.
    const StepKind kind = !looking_                                      ? StepKind::Command
                          : step.program == QStringLiteral("journalctl") ? StepKind::Journal
                                                                         : StepKind::Show;
    process_ = new QProcess(this);
    // Merging the channels lets `readAll` return stdout and stderr together. A non-zero exit code
    // or a crash counts as failure.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    connect(process_, &QProcess::finished, this, [this, kind](int code, QProcess::ExitStatus status) {
        stepFinished(kind, status == QProcess::NormalExit && code == 0, QString::fromUtf8(process_->readAll()));
    });
    connect(process_, &QProcess::errorOccurred, this, [this, kind](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, because Qt then emits no `finished`. Other errors
        // are followed by `finished`, which already calls `stepFinished`.
        if (error == QProcess::FailedToStart) stepFinished(kind, false, process_->errorString());
    });
    // The timer's context is the process, so a process that is deleted earlier also cancels its
    // kill.
    QTimer::singleShot(kCommandTimeoutMs, process_, &QProcess::kill);
    const QString command = step.program + QLatin1Char(' ') + step.args.join(QLatin1Char(' '));
    busy_text_->setText(kind == StepKind::Command ? tr("Running %1 ...").arg(command)
                                                  : tr("Asking the service manager ..."));
    // Kept for the failure message, since `stepFinished` no longer has the step.
    current_command_ = command;
    // Called after `process_` is set, so the buttons are already disabled while the step runs.
    showState();
    process_->start(step.program, step.args);
}

void ServiceDialog::stepFinished(StepKind kind, bool ok, const QString& output) {
    // Deleted later because this runs from the process's own signal. Nulling `process_` ends the
    // busy state before `runNext` decides what follows.
    process_->deleteLater();
    process_ = nullptr;
    switch (kind) {
        case StepKind::Show:
            // `manager_` follows only the Show step. A failed show resets the unit state to
            // defaults and keeps the first output line for the manual-commands text.
            manager_ = ok;
            if (ok) {
                unit_state_ = parseServiceUnitState(output.toStdString());
            } else {
                manager_error_ = firstLine(output);
                unit_state_ = ServiceUnitState{};
                pending_.clear();  // no journal of a manager that does not answer
                journal_->clear();
            }
            break;
        case StepKind::Journal:
            journal_->setPlainText(output.trimmed());
            // Scrolls to the bottom, where the newest journal lines are.
            journal_->verticalScrollBar()->setValue(journal_->verticalScrollBar()->maximum());
            break;
        case StepKind::Command:
            if (!ok) {
                // Drops any remaining user commands. `runNext` then finds the queue empty with
                // `looking_` false and starts a look.
                pending_.clear();
                prompter_.fail(tr("The command failed:\n\n%1\n\n%2").arg(current_command_, output.trimmed()));
            }
            break;
    }
    runNext();
}

void ServiceDialog::install() {
    // The unit file is written directly, without a process. If a manager answered the last look,
    // `daemon-reload` makes it read the file, and the look follows that command. Otherwise the
    // code only looks again.
    if (Status written = installServiceUnit(setup_.unit); !written) {
        prompter_.fail(
            tr("Failed to write the unit file %1:\n\n%2").arg(qs(setup_.unit.path().string()), qs(written.error())));
        return;
    }
    if (manager_) {
        runSteps({Step{QStringLiteral("systemctl"), qargs(daemonReloadArgs())}});
    } else {
        refresh();
    }
}

void ServiceDialog::toggleEnabled() {
    // Asks for the opposite of the enabled state from the last look. A change made elsewhere since
    // then is not seen until a refresh.
    runSteps({Step{QStringLiteral("systemctl"), qargs(enableArgs(setup_.unit.name, !unit_state_.enabled))}});
}

void ServiceDialog::toggleRunning() {
    const bool start = !unit_state_.running;
    // `before_start` is asked only for starts. A false answer cancels quietly, with nothing run.
    if (start && setup_.before_start && !setup_.before_start()) return;
    runSteps({Step{QStringLiteral("systemctl"), qargs(startArgs(setup_.unit.name, start))}});
}

void ServiceDialog::showState() {
    const bool file_there = QFileInfo::exists(qs(setup_.unit.path().string()));
    // A manager's answer takes priority over the file's existence. For example, a file on disk
    // that the manager does not report installed shows "(not loaded)".
    const bool installed = manager_ ? unit_state_.installed : file_there;
    file_->setText(qs(setup_.unit.path().string()) + (installed    ? tr("  (installed)")
                                                      : file_there ? tr("  (not loaded)")
                                                                   : tr("  (not installed)")));
    if (!looked_) {
        enabled_->setText(tr("..."));
        state_->setText(tr("..."));
    } else if (!manager_) {
        enabled_->setText(tr("unknown"));
        state_->setText(tr("no systemd user service manager answers"));
    } else {
        enabled_->setText(unit_state_.enabled ? tr("yes") : tr("no"));
        QString state = qs(unit_state_.active_state);
        if (!unit_state_.sub_state.empty()) state += QStringLiteral(" (") + qs(unit_state_.sub_state) + ')';
        state_->setText(state);
    }

    const bool idle = !busy();
    // Enable and Start need an idle dialog, an answering manager and an installed unit. Install,
    // Refresh and Close need only an idle dialog.
    const bool manageable = idle && manager_ && unit_state_.installed;
    install_->setText(file_there ? tr("Re&install") : tr("&Install"));
    install_->setEnabled(idle);
    enable_->setText(unit_state_.enabled ? tr("&Disable") : tr("&Enable"));
    enable_->setEnabled(manageable);
    start_->setText(unit_state_.running ? tr("S&top") : tr("&Start"));
    start_->setEnabled(manageable);
    refresh_->setEnabled(idle);
    close_->setEnabled(idle);

    journal_->setPlaceholderText(!looked_   ? QString()
                                 : manager_ ? tr("The service has written no lines yet.")
                                            : tr("No journal: no systemd user service manager answers."));

    // Shown only after a completed look found no manager, never before the first look.
    const bool show_commands = looked_ && !manager_;
    if (show_commands) {
        commands_->setText(
            tr("<p>No systemd user service manager answers here (%1). <b>Install</b> writes the unit file; where a "
               "service manager runs, these commands start the service and show how it goes:</p><pre>%2</pre>")
                .arg(manager_error_.toHtmlEscaped(), qs(manualServiceCommands(setup_.unit)).toHtmlEscaped()));
    }
    // Acts only when the visibility actually changes, so a window the user has resized is not
    // resized on every redraw. Activating the layout first makes `sizeHint` include the label.
    if (show_commands == commands_->isHidden()) {
        commands_->setVisible(show_commands);
        // The commands take room: the window grows rather than crowding the journal.
        if (QLayout* layout = this->layout()) layout->activate();
        if (height() < sizeHint().height()) resize(width(), sizeHint().height());
    }
}

}  // namespace keelvault::ui
