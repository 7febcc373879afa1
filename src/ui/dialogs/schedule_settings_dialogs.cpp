/*
 * Builds the schedule page's settings dialogs on a shared base class. Each subclass constructor
 * builds its own fields, optionally adds the run-time editor with addTimeEditor, and then calls
 * finish(), which places the fields above O&K and Cancel. On O&K, the subclass's check() passes
 * the widget values with the working copy to a core apply function. A failure shows its message
 * and focuses the field it names, leaving the dialog open. A success replaces schedule_ and
 * accepts. schedule_ starts as a copy of the working schedule, so after Cancel it is unchanged.
 */
#include "ui/dialogs/schedule_settings_dialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/editing/view_texts.h"
#include "core/model/task_time.h"
#include "core/scheduler/schedule.h"
#include "ui/prompter.h"
#include "ui/wizard/number_spin.h"

namespace keelvault::ui {

ScheduleSettingsDialog::ScheduleSettingsDialog(const CSchedule& working, Prompter& prompter, QWidget* parent)
    : QDialog(parent), working_(working), prompter_(prompter), schedule_(working) {}

// This must run last in each constructor. It creates the dialog's outer layout and wraps whatever
// fields were built before it.
void ScheduleSettingsDialog::finish(QLayout* fields) {
    ok_ = new QPushButton(tr("O&K"), this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Wide enough for the title bar to show the whole caption.
    setMinimumWidth(340);
    connect(ok_, &QPushButton::clicked, this, &ScheduleSettingsDialog::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ScheduleSettingsDialog::addTimeEditor(QLayout* into) {
    // Hours and minutes are typed or stepped with the arrows, 24-hour; a
    // stored time out of range starts at midnight.
    time_ = new QTimeEdit(this);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    time_->setWrapping(true);
    // Any hour outside 0 to 23 or minute outside 0 to 59, for example hour 24, shows as 00:00
    // rather than being clamped.
    const bool stored = working_.hour >= 0 && working_.hour <= 23 && working_.minute >= 0 && working_.minute <= 59;
    time_->setTime(stored ? QTime(working_.hour, working_.minute) : QTime(0, 0));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("&Time:"), this);
    label->setBuddy(time_);
    row->addWidget(label);
    row->addWidget(time_);
    row->addStretch();
    // The row is added only when `into` is a box layout; every caller here passes a QVBoxLayout.
    if (auto* box = qobject_cast<QBoxLayout*>(into)) box->addLayout(row);
}

RunTimeChoice ScheduleSettingsDialog::runTime() const {
    const QTime time = time_->time();
    return {time.hour(), time.minute()};
}

// Only hour and minute failures have a widget to focus. In the interval dialog time_ is null, so
// onOk's null check skips the focus.
QWidget* ScheduleSettingsDialog::focusFor(ScheduleField field) const {
    switch (field) {
        case ScheduleField::Hour:
        case ScheduleField::Minute:
            return time_;
        default:
            return nullptr;
    }
}

// check() works from working_, not from schedule_, so repeated O&K attempts after a failure always
// start from the original schedule.
void ScheduleSettingsDialog::onOk() {
    const ScheduleResult result = check();
    if (!result) {
        prompter_.warn(QString::fromStdString(result.failure().message));
        if (QWidget* focus = focusFor(result.failure().focus)) focus->setFocus();
        return;
    }
    schedule_ = result.value();
    accept();
}

IntervalSettingsDialog::IntervalSettingsDialog(const CSchedule& working, Prompter& prompter, QWidget* parent)
    : ScheduleSettingsDialog(working, prompter, parent) {
    setObjectName(QStringLiteral("IntervalSettingsDialog"));
    setWindowTitle(tr("Time Interval Settings"));
    minutes_ = new NumberSpin(1, 99999, 5, this);
    minutes_->setNumber(working.interval_minutes);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Minutes:"), this));
    row->addWidget(minutes_);
    row->addStretch();
    finish(row);
}

// The spin's raw text is passed on, so parsing and range checks belong to applyIntervalSettings.
ScheduleResult IntervalSettingsDialog::check() const {
    return applyIntervalSettings(working_, minutes_->text().toStdString());
}

EveryDaySettingsDialog::EveryDaySettingsDialog(const CSchedule& working, Prompter& prompter, QWidget* parent)
    : ScheduleSettingsDialog(working, prompter, parent) {
    setObjectName(QStringLiteral("EveryDaySettingsDialog"));
    setWindowTitle(tr("Every Day Settings"));
    auto* fields = new QVBoxLayout;
    addTimeEditor(fields);
    finish(fields);
}

ScheduleResult EveryDaySettingsDialog::check() const {
    return applyEveryDaySettings(working_, runTime());
}

DaysSettingsDialog::DaysSettingsDialog(bool month, const CSchedule& working, Prompter& prompter, QWidget* parent)
    : ScheduleSettingsDialog(working, prompter, parent), month_(month) {
    setObjectName(month ? QStringLiteral("EveryMonthSettingsDialog") : QStringLiteral("EveryWeekSettingsDialog"));
    setWindowTitle(month ? tr("Every Month Settings") : tr("Every Week Settings"));
    auto* fields = new QVBoxLayout;
    addTimeEditor(fields);
    auto* grid = new QGridLayout;
    // Months lay out as 31 boxes in 7 columns, giving rows of 7, 7, 7, 7 and 3. Weeks use 4
    // columns, giving 4 then 3. For example, month box 10 lands at row 1, column 3.
    const int count = month ? 31 : 7;
    const int columns = month ? 7 : 4;
    for (int i = 0; i < count; ++i) {
        // Box index i stands for month day i + 1 or week day i, and boxes_ keeps that order so
        // check() can read it back by index.
        auto* box = new QCheckBox(QString::fromStdString(month ? monthDayName(i + 1) : weekDayName(i)), this);
        box->setChecked(month ? working.month_days[static_cast<size_t>(i)] : working.week_days[static_cast<size_t>(i)]);
        grid->addWidget(box, i / columns, i % columns);
        boxes_.push_back(box);
    }
    fields->addLayout(grid);
    select_all_ = new QPushButton(tr("Select All"), this);
    deselect_all_ = new QPushButton(tr("Deselect All"), this);
    invert_ = new QPushButton(tr("Invert"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(select_all_);
    buttons->addWidget(deselect_all_);
    buttons->addWidget(invert_);
    buttons->addStretch();
    fields->addLayout(buttons);
    connect(select_all_, &QPushButton::clicked, this, [this] {
        for (QCheckBox* b : boxes_) b->setChecked(true);
    });
    connect(deselect_all_, &QPushButton::clicked, this, [this] {
        for (QCheckBox* b : boxes_) b->setChecked(false);
    });
    connect(invert_, &QPushButton::clicked, this, [this] {
        for (QCheckBox* b : boxes_) b->setChecked(!b->isChecked());
    });
    finish(fields);
}

// Each box becomes 1 or 0 in a fixed-size array in box order, so boxes_ must hold exactly 31 or 7
// entries to match month_.
ScheduleResult DaysSettingsDialog::check() const {
    if (month_) {
        std::array<uint8_t, 31> days{};
        for (size_t i = 0; i < 31; ++i) days[i] = boxes_[i]->isChecked() ? 1 : 0;
        return applyEveryMonthSettings(working_, runTime(), days);
    }
    std::array<uint8_t, 7> days{};
    for (size_t i = 0; i < 7; ++i) days[i] = boxes_[i]->isChecked() ? 1 : 0;
    return applyEveryWeekSettings(working_, runTime(), days);
}

SpecialDateSettingsDialog::SpecialDateSettingsDialog(const CSchedule& working, const CSystemOptions& options,
                                                     Prompter& prompter, QWidget* parent)
    : ScheduleSettingsDialog(working, prompter, parent), options_(options) {
    setObjectName(QStringLiteral("SpecialDateSettingsDialog"));
    setWindowTitle(tr("Special Date Settings"));
    calendar_ = new QCalendarWidget(this);
    calendar_->setGridVisible(true);
    // An invalid stored date leaves the calendar on its own default selection, which
    // QCalendarWidget sets to today.
    if (isValidDate(working.year, working.month, working.day)) {
        calendar_->setSelectedDate(QDate(working.year, working.month, working.day));
    }
    date_text_ = new QLabel(this);
    date_text_->setAlignment(Qt::AlignCenter);
    auto* fields = new QVBoxLayout;
    fields->addWidget(calendar_);
    fields->addWidget(date_text_);
    addTimeEditor(fields);
    repeat_ = new NumberSpin(0, 1000, 4, this);
    repeat_->setNumber(working.every_n_days);
    auto* repeat_row = new QHBoxLayout;
    repeat_row->addWidget(new QLabel(tr("Run the task every"), this));
    repeat_row->addWidget(repeat_);
    repeat_row->addWidget(new QLabel(tr("day(s)"), this));
    repeat_row->addStretch();
    fields->addLayout(repeat_row);
    connect(calendar_, &QCalendarWidget::selectionChanged, this, &SpecialDateSettingsDialog::showDate);
    // This is called once here because selectionChanged fires only on later changes, and the label
    // would otherwise start empty.
    showDate();
    finish(fields);
}

void SpecialDateSettingsDialog::showDate() {
    const QDate date = calendar_->selectedDate();
    // The date alone: the options' date format with the day name.
    std::string text = formatTaskTime(date.year(), date.month(), date.day(), 0, 0, 0,
                                      dayOfWeek(date.year(), date.month(), date.day()), options_.date_format, 0, false);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    date_text_->setText(QString::fromStdString(text));
}

// The date comes from the calendar as selected, while the repeat count goes on as raw text for
// applySpecialDateSettings to validate.
ScheduleResult SpecialDateSettingsDialog::check() const {
    const QDate date = calendar_->selectedDate();
    return applySpecialDateSettings(working_, runTime(), date.year(), date.month(), date.day(),
                                    repeat_->text().toStdString());
}

}  // namespace keelvault::ui
