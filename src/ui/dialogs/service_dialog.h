#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "core/platform/service_unit.h"

class QLabel;
class QPlainTextEdit;
class QProcess;
class QPushButton;

namespace keelvault::ui {

class Prompter;

// Tools › Service...: the systemd user unit that runs the task list without
// the desktop. Shows whether it is installed, enabled (started at log-in)
// and running, with its journal; installs the unit, enables or disables it,
// starts or stops it. Each command is a process of its own, so the dialog
// answers however long systemd takes. Where no user service manager answers,
// it shows the commands to run instead.
class ServiceDialog : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        ServiceUnitFile unit;
        // Before a start: false when the start is not to happen (the user
        // declined handing the task list over).
        std::function<bool()> before_start;
        // After each look at the unit: whether it runs now.
        std::function<void(bool running)> unit_running;
    };

    ServiceDialog(Prompter& prompter, Setup setup, QWidget* parent = nullptr);
    ~ServiceDialog() override;

    QPushButton* installButton() const { return install_; }
    QPushButton* enableButton() const { return enable_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* commandsLabel() const { return commands_; }
    QPlainTextEdit* journal() const { return journal_; }
    // A command (or the look at the unit after it) is under way.
    bool busy() const { return process_ != nullptr; }
    // Whether a user service manager answered the last look.
    bool managerAnswers() const { return manager_; }
    const ServiceUnitState& unitState() const { return unit_state_; }

    // Looks at the unit again (also done when the dialog shows).
    void refresh();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Step {
        QString program;
        QStringList args;
    };
    // A command of the user's, or the look at the unit that follows it.
    enum class StepKind { Command, Show, Journal };

    void install();
    void toggleEnabled();
    void toggleRunning();
    // Runs the steps one after the other, stopping at a failure that it
    // reports; then looks at the unit.
    void runSteps(QList<Step> steps);
    void runNext();
    void stepFinished(StepKind kind, bool ok, const QString& output);
    void showState();

    Prompter& prompter_;
    Setup setup_;
    QLabel* file_;
    QLabel* enabled_;
    QLabel* state_;
    QLabel* busy_text_;
    QLabel* commands_;
    QPlainTextEdit* journal_;
    QPushButton* install_;
    QPushButton* enable_;
    QPushButton* start_;
    QPushButton* refresh_;
    QPushButton* close_;

    QList<Step> pending_;
    QProcess* process_ = nullptr;
    QString current_command_;
    bool looking_ = false;  // the steps are the look at the unit
    bool manager_ = false;
    bool looked_ = false;
    QString manager_error_;
    ServiceUnitState unit_state_;
};

}  // namespace keelvault::ui
