/*
 * Builds the schedule page in one of two shapes. View mode shows the texts from scheduleViewText()
 * in read-only fields. The other modes show a radio button for each kind, laid out in kShownOrder,
 * with a Settings button beside every kind except Manual. All edits go to working_, a copy of the
 * task's schedule. choose() sets the kind and enables only that kind's Settings button.
 * openSettings() runs the kind's dialog and takes its schedule on acceptance. accept() finds the
 * checked radio, checks the page with checkSchedulePage() and stores the result.
 */
#include "ui/wizard/schedule_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "core/editing/schedule_rules.h"
#include "core/editing/view_texts.h"
#include "ui/dialogs/schedule_settings_dialogs.h"
#include "ui/prompter.h"

namespace keelvault::ui {

namespace {

// The order of the radio buttons on the page.
constexpr std::array<int, 6> kShownOrder = {kScheduleManual,    kScheduleTimeInterval, kScheduleEveryDay,
                                            kScheduleEveryWeek, kScheduleEveryMonth,   kScheduleSpecialDate};

}  // namespace

ScheduleContent::ScheduleContent(PageContext& context, PageMode mode, QWidget* parent)
    : PageContent(context, mode, parent) {
    setObjectName(QStringLiteral("SchedulePage"));
    auto* layout = new QVBoxLayout(this);
    // View mode returns here, so radios_ and settings_ stay all null and only the View branch of
    // load() may run.
    if (mode == PageMode::View) {
        kind_view_ = new QLineEdit(this);
        kind_view_->setReadOnly(true);
        settings_view_ = new QPlainTextEdit(this);
        settings_view_->setReadOnly(true);
        auto* form = new QFormLayout;
        form->addRow(tr("Task Schedule:"), kind_view_);
        form->addRow(tr("Settings:"), settings_view_);
        layout->addLayout(form);
        return;
    }
    // Edit mode adds a frameless read-only heading above the group.
    if (mode == PageMode::Edit) {
        auto* heading = new QLineEdit(tr("Task Schedule"), this);
        heading->setReadOnly(true);
        heading->setFrame(false);
        layout->addWidget(heading);
    }
    auto* group = new QGroupBox(tr("Task Schedule"), this);
    auto* grid = new QGridLayout(group);
    int row = 0;
    for (int kind : kShownOrder) {
        auto* radio = new QRadioButton(tr(scheduleKindNames(kind)->name), group);
        // Indexed by kind code; settings_ for Manual stays null because Manual gets no button.
        radios_[static_cast<size_t>(kind)] = radio;
        grid->addWidget(radio, row, 0);
        connect(radio, &QRadioButton::clicked, this, [this, kind] { choose(kind); });
        if (kind != kScheduleManual) {
            auto* button = new QPushButton(tr("Settings..."), group);
            // Every Settings button starts disabled, and choose() enables the one for the checked
            // kind.
            button->setEnabled(false);
            settings_[static_cast<size_t>(kind)] = button;
            grid->addWidget(button, row, 1);
            connect(button, &QPushButton::clicked, this, [this, kind] { openSettings(kind); });
        }
        ++row;
    }
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);
    layout->addStretch();
}

void ScheduleContent::load() {
    working_ = task().schedule;
    if (mode() == PageMode::View) {
        const ScheduleViewText view = scheduleViewText(working_, context().options);
        kind_view_->setText(QString::fromStdString(view.kind));
        settings_view_->setPlainText(QString::fromStdString(view.settings));
        return;
    }
    // scheduleChoiceFor() maps the stored schedule to a kind; choose() then syncs the buttons and
    // working_.kind with it.
    const int kind = scheduleChoiceFor(working_);
    radios_[static_cast<size_t>(kind)]->setChecked(true);
    choose(kind);
}

void ScheduleContent::choose(int kind) {
    // The range from kScheduleEveryDay to kScheduleTimeInterval must cover exactly the kinds with
    // a button, since Manual's slot is null.
    for (int k = kScheduleEveryDay; k <= kScheduleTimeInterval; ++k)
        settings_[static_cast<size_t>(k)]->setEnabled(k == kind);
    // Only the kind changes; the other settings in working_ are kept, so switching kinds back and
    // forth does not lose them.
    working_.kind = static_cast<uint8_t>(kind);
}

void ScheduleContent::openSettings(int kind) {
    std::unique_ptr<ScheduleSettingsDialog> dialog;
    switch (kind) {
        case kScheduleTimeInterval:
            dialog = std::make_unique<IntervalSettingsDialog>(working_, prompter(), window());
            break;
        case kScheduleEveryDay:
            dialog = std::make_unique<EveryDaySettingsDialog>(working_, prompter(), window());
            break;
        case kScheduleEveryWeek:
            dialog = std::make_unique<DaysSettingsDialog>(false, working_, prompter(), window());
            break;
        case kScheduleEveryMonth:
            dialog = std::make_unique<DaysSettingsDialog>(true, working_, prompter(), window());
            break;
        // Any remaining kind gets the special-date dialog; Manual has no button, so it never
        // arrives here.
        default:
            dialog = std::make_unique<SpecialDateSettingsDialog>(working_, context().options, prompter(), window());
            break;
    }
    // The dialog's schedule is taken only when it is accepted on an editable page, and the kind is
    // forced to the button's kind.
    if (prompter().runDialog(*dialog) == QDialog::Accepted && editable()) {
        working_ = dialog->schedule();
        working_.kind = static_cast<uint8_t>(kind);
    }
}

bool ScheduleContent::accept() {
    std::optional<uint8_t> chosen;
    // The radios share the group box as parent, so Qt keeps at most one checked; with none
    // checked, chosen stays empty.
    for (int k = 0; k < 6; ++k) {
        if (radios_[static_cast<size_t>(k)]->isChecked()) chosen = static_cast<uint8_t>(k);
    }
    const ScheduleResult result = checkSchedulePage(working_, chosen);
    if (!result) {
        // A choice failure or no choice focuses the Manual radio; otherwise focus goes to the
        // chosen kind's Settings button.
        QWidget* focus = result.failure().focus == ScheduleField::Choice || !chosen
                             ? static_cast<QWidget*>(radios_[0])
                             : static_cast<QWidget*>(settings_[*chosen]);
        return refuseWith(result.failure().message, focus);
    }
    // The task's schedule is replaced only by a checked result.
    task().schedule = result.value();
    return true;
}

}  // namespace keelvault::ui
