/*
 * Validates and tidies a task's schedule for the schedule page and its settings dialogs. Each
 * apply*Settings function checks one dialog's inputs against a copy of the working schedule and,
 * on success, clears the fields of the other kinds; none of them sets kind. checkSchedulePage acts
 * as the page's Next. It checks that the fields of the chosen kind are set, clears the rest in the
 * same way and only then stores the kind.
 */
#include "core/editing/schedule_rules.h"

#include <algorithm>
#include <limits>

#include "core/editing/number_text.h"
#include "core/model/task_time.h"

namespace keelvault {

namespace {

constexpr const char* kChooseHour = "Please choose the hour of run time!";
constexpr const char* kChooseMinute = "Please choose the minute of run time!";

// Hours run from 0 to 23, so a negative value stands for no hour chosen.
bool hourSet(int32_t hour) {
    return hour >= 0 && hour <= 23;
}
bool minuteSet(int32_t minute) {
    return minute >= 0 && minute <= 59;
}
// Serves for both the 7 week days and the 31 month days; any nonzero entry counts as chosen.
bool anySet(const auto& flags) {
    return std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; });
}
// A year of 0 or less means no date; isValidDate then rejects days that the month does not have.
bool specialDateSet(const CSchedule& s) {
    return s.year > 0 && isValidDate(s.year, s.month, s.day);
}

void clearDays(CSchedule& s) {
    s.week_days.fill(0);
    s.month_days.fill(0);
}
void clearSpecialDate(CSchedule& s) {
    s.year = 0;
    s.month = 0;
    s.day = 0;
    s.every_n_days = 0;
}

// The time of a dialog's lists, or the failure naming the empty list.
std::optional<CheckFailure<ScheduleField>> takeTime(CSchedule& s, const RunTimeChoice& time) {
    // The hour is checked first, so when both lists are empty the failure names the hour.
    if (!time.hour || !hourSet(*time.hour)) return refuse(kChooseHour, ScheduleField::Hour);
    if (!time.minute || !minuteSet(*time.minute)) return refuse(kChooseMinute, ScheduleField::Minute);
    s.hour = *time.hour;
    s.minute = *time.minute;
    return std::nullopt;
}

// The leading digits of a text as a number; a huge count cannot overflow.
int32_t leadingNumber(const std::string& text) {
    // Only the digits before the first other character count, so "7 days" gives 7.
    const size_t digits = text.find_first_not_of("0123456789");
    const int64_t value = numberTextValue(text.substr(0, digits)).value_or(0);
    // The cap keeps a value above int32_t max from wrapping when it is narrowed.
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The time fields of the working copy, or the failure of a page's Next.
std::optional<CheckFailure<ScheduleField>> timeFailure(const CSchedule& s, const char* message) {
    if (!hourSet(s.hour)) return refuse(message, ScheduleField::Hour);
    if (!minuteSet(s.minute)) return refuse(message, ScheduleField::Minute);
    return std::nullopt;
}

}  // namespace

ScheduleResult applyIntervalSettings(const CSchedule& working, const std::string& minutes) {
    // The text is validated here before numberTextValue is dereferenced below.
    if (!numberTextInRange(minutes, 1, 99999)) {
        return refuse("Please input a number between 1 and 99999!", ScheduleField::Minutes);
    }
    CSchedule s = working;
    s.interval_minutes = static_cast<int32_t>(*numberTextValue(minutes));
    // Interval schedules keep no run time, so hour and minute are set to 0 rather than to an unset
    // value.
    s.hour = 0;
    s.minute = 0;
    clearDays(s);
    clearSpecialDate(s);
    return s;
}

ScheduleResult applyEveryDaySettings(const CSchedule& working, const RunTimeChoice& time) {
    CSchedule s = working;
    if (auto failure = takeTime(s, time)) return *failure;
    clearDays(s);
    clearSpecialDate(s);
    s.interval_minutes = 0;
    return s;
}

ScheduleResult applyEveryWeekSettings(const CSchedule& working, const RunTimeChoice& time,
                                      const std::array<uint8_t, 7>& week_days) {
    CSchedule s = working;
    if (auto failure = takeTime(s, time)) return *failure;
    if (!anySet(week_days)) return refuse("Please choose the days of the week!", ScheduleField::WeekDays);
    clearDays(s);
    clearSpecialDate(s);
    s.interval_minutes = 0;
    s.week_days = week_days;
    return s;
}

ScheduleResult applyEveryMonthSettings(const CSchedule& working, const RunTimeChoice& time,
                                       const std::array<uint8_t, 31>& month_days) {
    CSchedule s = working;
    if (auto failure = takeTime(s, time)) return *failure;
    if (!anySet(month_days)) return refuse("Please choose the days of the month!", ScheduleField::MonthDays);
    clearDays(s);
    clearSpecialDate(s);
    s.interval_minutes = 0;
    s.month_days = month_days;
    return s;
}

// The date is stored here as given; checkSchedulePage is what checks it.
ScheduleResult applySpecialDateSettings(const CSchedule& working, const RunTimeChoice& time, int32_t year,
                                        int32_t month, int32_t day, const std::string& repeat_days) {
    CSchedule s = working;
    if (auto failure = takeTime(s, time)) return *failure;
    clearDays(s);
    s.interval_minutes = 0;
    s.year = year;
    s.month = month;
    s.day = day;
    s.every_n_days = leadingNumber(repeat_days);
    return s;
}

uint8_t scheduleChoiceFor(const CSchedule& schedule) {
    // A kind with no entry in scheduleKindNames is shown as manual.
    return scheduleKindNames(schedule.kind) ? schedule.kind : uint8_t{kScheduleManual};
}

ScheduleResult checkSchedulePage(const CSchedule& working, std::optional<uint8_t> chosen_kind) {
    if (!chosen_kind) return refuse("Please choose task schedule options!", ScheduleField::Choice);
    CSchedule s = working;
    switch (*chosen_kind) {
        case kScheduleManual:
            // Manual discards every stored field and returns before the kind assignment at the
            // end, so the kind stays as a default CSchedule has it.
            s = CSchedule{};
            s.interval_minutes = 0;
            return s;
        case kScheduleTimeInterval:
            // This range matches the one in applyIntervalSettings, so a schedule made by that
            // dialog passes.
            if (s.interval_minutes < 1 || s.interval_minutes > 99999) {
                return refuse("Please set the Time Interval Settings!", ScheduleField::Minutes);
            }
            s.hour = 0;
            s.minute = 0;
            clearDays(s);
            clearSpecialDate(s);
            break;
        case kScheduleEveryDay:
            if (auto failure = timeFailure(s, "Please set the Every Day Settings!")) return *failure;
            clearDays(s);
            clearSpecialDate(s);
            s.interval_minutes = 0;
            break;
        case kScheduleEveryWeek: {
            constexpr const char* message = "Please set the Every Week Settings!";
            if (auto failure = timeFailure(s, message)) return *failure;
            if (!anySet(s.week_days)) return refuse(message, ScheduleField::WeekDays);
            // Only the other day list is cleared; the chosen week days stay.
            s.month_days.fill(0);
            clearSpecialDate(s);
            s.interval_minutes = 0;
            break;
        }
        case kScheduleEveryMonth: {
            constexpr const char* message = "Please set the Every Month Settings!";
            if (auto failure = timeFailure(s, message)) return *failure;
            if (!anySet(s.month_days)) return refuse(message, ScheduleField::MonthDays);
            s.week_days.fill(0);
            clearSpecialDate(s);
            s.interval_minutes = 0;
            break;
        }
        case kScheduleSpecialDate: {
            constexpr const char* message = "Please set the Special Date Settings!";
            if (auto failure = timeFailure(s, message)) return *failure;
            // A date the calendar cannot show (the 30th of February) would never come.
            if (!specialDateSet(s)) return refuse(message, ScheduleField::Date);
            // A special date keeps its date and repeat count, while the day lists and the interval
            // are cleared.
            clearDays(s);
            s.interval_minutes = 0;
            break;
        }
        // Any kind outside the six handled here is treated like no choice at all.
        default:
            return refuse("Please choose task schedule options!", ScheduleField::Choice);
    }
    // The kind is set last, after the fields it relies on have been checked and cleared.
    s.kind = *chosen_kind;
    return s;
}

}  // namespace keelvault
