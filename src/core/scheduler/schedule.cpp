/*
 * Decides whether a task is due in the current minute, works out its next run, and renders task
 * times as text. isDue checks the task's status and run-now flag, copies last_run and started_at
 * under the task's mutex, and then applies the check for the schedule's kind. computeNextRun holds
 * the same mutex for its whole body while it writes next_run. Both work to the minute, and isDue
 * rejects the minute that last_run already holds, so a matching minute starts at most one
 * scheduled run. The formatting half builds a date part and an optional time part from the chosen
 * formats.
 */
#include "core/scheduler/schedule.h"

#include <cmath>
#include <mutex>

#include "core/model/options_file.h"

namespace keelvault {

namespace {

// The current minute still counts as not yet passed.
bool runTimeNotPassed(const TaskTime& now, const CSchedule& s) {
    // Example: at 09:30, schedules of 09:30 or 10:05 have not passed, and one of 09:29 has.
    return now.hour < s.hour || (now.hour == s.hour && now.minute <= s.minute);
}

// Seconds are ignored, so this holds for the whole matching minute.
bool timeMatches(const TaskTime& now, const CSchedule& s) { return now.hour == s.hour && now.minute == s.minute; }

bool sameMinute(const TaskTime& a, const TaskTime& b) {
    // Seconds and day_of_week play no part.
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

bool isSpecialDateToday(const TaskTime& now, const CSchedule& s) {
    return now.year == s.year && now.month == s.month && now.day == s.day;
}

// Compares year, then month, then day; an equal date gives false and is left to
// isSpecialDateToday.
bool isSpecialDateLater(const TaskTime& now, const CSchedule& s) {
    if (s.year != now.year) return s.year > now.year;
    if (s.month != now.month) return s.month > now.month;
    return s.day > now.day;
}

// Midnight of the special date; the fields that are not set keep TaskTime's defaults.
TaskTime specialDateStart(const CSchedule& s) {
    TaskTime t;
    t.year = s.year;
    t.month = s.month;
    t.day = s.day;
    return t;
}

// Whole days from the special date's midnight to `t`, truncated toward zero.
int64_t elapsedDays(const CSchedule& s, const TaskTime& t) {
    // trunc rounds toward zero, so half a day before the special date gives 0, not -1.
    return static_cast<int64_t>(std::trunc(daysBetween(specialDateStart(s), t)));
}

// The given day at the schedule's time of day.
TaskTime atRunTime(int32_t year, int32_t month, int32_t day, const CSchedule& s) {
    TaskTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = s.hour;
    t.minute = s.minute;
    t.second = 0;
    // day_of_week is recomputed because the date may differ from the one it was built from.
    t.day_of_week = dayOfWeek(year, month, day);
    return t;
}

TaskTime dayAtRunTime(const TaskTime& day, const CSchedule& s) { return atRunTime(day.year, day.month, day.day, s); }

TaskTime dropSeconds(TaskTime t) {
    t.second = 0;
    return t;
}

// A positive year is the test for a stamp that has been set, which is how last_run is judged.
bool isValidDateTime(const TaskTime& t) {
    return t.year > 0 && isValidDate(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

bool monthDayMarked(const CSchedule& s, int32_t day) {
    // The range check comes before the index into month_days. Only real dates arrive here, so a
    // marked 31 matches only in months that have a 31st.
    return day >= 1 && day <= 31 && s.month_days[static_cast<size_t>(day - 1)] == 1;
}

// True only within the exact minute the schedule names. started_at matters only for time
// intervals.
bool isDueBySchedule(const CSchedule& s, const TaskTime& now, const TaskTime& started_at) {
    switch (s.kind) {
    case kScheduleEveryDay:
        return timeMatches(now, s);
    case kScheduleEveryWeek: {
        const int32_t wd = dayOfWeek(now.year, now.month, now.day);
        // week_days is indexed by dayOfWeek minus one.
        return s.week_days[static_cast<size_t>(wd - 1)] == 1 && timeMatches(now, s);
    }
    case kScheduleEveryMonth:
        return monthDayMarked(s, now.day) && timeMatches(now, s);
    case kScheduleSpecialDate:
        // An every_n_days of zero is a one-off run on the special date, and a negative value never
        // runs.
        if (s.every_n_days == 0) return isSpecialDateToday(now, s) && timeMatches(now, s);
        if (s.every_n_days < 0) return false;
        if (isSpecialDateToday(now, s)) return timeMatches(now, s);
        if (isSpecialDateLater(now, s)) return false;
        // Example: special date the 1st and N = 3. At 09:00 on the 4th, elapsedDays is
        // trunc(3.375) = 3, and 3 % 3 == 0, so the task is due if 09:00 is the run time.
        return elapsedDays(s, now) % s.every_n_days == 0 && timeMatches(now, s);
    case kScheduleTimeInterval: {
        // A stored period below one minute would divide by zero; such a task never runs.
        if (started_at.year <= 0 || s.interval_minutes <= 0) return false;
        const double days = daysBetween(dropSeconds(started_at), now);
        // The small addend keeps a whole minute that floating point puts just below it.
        const int64_t m = static_cast<int64_t>(std::trunc(days * 1440.0 + 5.787037037037037e-6));
        // Example: interval 30 and started 08:00:40, so the base is 08:00. At 09:00 m = 60 and 60
        // % 30 == 0, so the task is due. m == 0 in the start minute is excluded, so starting does
        // not trigger a run.
        return m > 0 && m % s.interval_minutes == 0;
    }
    default:
        return false;
    }
}

// Today counts only when it is marked and its run time has not passed; otherwise the next 1 to 7
// days are scanned. At i = 7 the index wraps to today's weekday, so a single marked day that has
// passed today gives the same day next week. With no marked day, next is cleared.
void nextRunEveryWeek(const CSchedule& s, const TaskTime& now, TaskTime& next) {
    const int32_t wd = dayOfWeek(now.year, now.month, now.day);
    int64_t found = -1;
    if (s.week_days[static_cast<size_t>(wd - 1)] == 1 && runTimeNotPassed(now, s)) {
        found = 0;
    } else {
        for (int i = 1; i <= 7; ++i) {
            if (s.week_days[static_cast<size_t>((wd - 1 + i) % 7)] == 1) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        next.clear();
        return;
    }
    next = dayAtRunTime(addDays(now, found), s);
}

// Walks the calendar one day at a time, for up to 100 days, with y/m/d kept in step with
// addDays(now, i). Example: only 31 is marked and today is 10 Feb, so the scan skips February and
// finds 31 March. If no marked day falls within 100 days, next is cleared.
void nextRunEveryMonth(const CSchedule& s, const TaskTime& now, TaskTime& next) {
    if (monthDayMarked(s, now.day) && runTimeNotPassed(now, s)) {
        next = dayAtRunTime(now, s);
        return;
    }
    int32_t y = now.year;
    int32_t m = now.month;
    int32_t d = now.day;
    for (int i = 1; i <= 100; ++i) {
        if (isValidDate(y, m, d + 1)) {
            ++d;
        } else {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        if (monthDayMarked(s, d)) {
            next = dayAtRunTime(addDays(now, i), s);
            return;
        }
    }
    next.clear();
}

void nextRunSpecialDate(const CSchedule& s, const TaskTime& now, TaskTime& next) {
    const bool today = isSpecialDateToday(now, s);
    // Upcoming means the special date is later, or it is today and its run time has not passed;
    // the first run is then the date itself.
    const bool upcoming = isSpecialDateLater(now, s) || (today && runTimeNotPassed(now, s));
    if (s.every_n_days <= 0) {
        if (s.every_n_days == 0 && upcoming) {
            next = atRunTime(s.year, s.month, s.day, s);
        } else {
            next.clear();
        }
        return;
    }
    next.clear();
    if (upcoming) {
        next = atRunTime(s.year, s.month, s.day, s);
        return;
    }
    // The days from today to the next day whose distance from the special date is a multiple of
    // N, found directly: a loop over the days would take N steps for a large N.
    const int64_t elapsed = elapsedDays(s, now);
    if (elapsed < 0) return;  // only for a malformed special date
    const int64_t rest = elapsed % s.every_n_days;
    // Example: N = 7 and elapsed = 10 give rest 3, so the next run is 4 days ahead. When rest is 0
    // but today's time has passed, the next run is a full N days ahead.
    int64_t ahead = rest == 0 ? 0 : s.every_n_days - rest;
    if (ahead == 0 && !runTimeNotPassed(now, s)) ahead = s.every_n_days;
    next = dayAtRunTime(addDays(now, ahead), s);
}

void nextRunTimeInterval(const CSchedule& s, const TaskTime& started_at, const TaskTime& last_run,
                         TaskTime& next) {
    // With no usable interval or no start stamp, next is left as it was, not cleared.
    if (s.interval_minutes <= 0) return;
    const TaskTime start = dropSeconds(started_at);
    const TaskTime last = dropSeconds(last_run);
    // Counts from last_run only when it is a valid stamp later than the start; otherwise counts
    // from started_at.
    const TaskTime base = isValidDateTime(last) && daysBetween(start, last) > 0 ? last : start;
    if (base.year <= 0) return;
    next = dropSeconds(addMinutes(base, s.interval_minutes));
}

}  // namespace

bool isDue(const CTask& task, const TaskTime& now) {
    // A Running task is never due. An Idle task is due only when asked to run now. A Waiting task
    // is due on run-now even with a Manual schedule. Any other status is never due.
    switch (task.status.load()) {
    case kStatusRunning:
        return false;
    case kStatusIdle:
        return task.run_now.load() == 1;
    case kStatusWaiting:
        break;
    default:
        return false;
    }
    if (task.run_now.load() == 1) return true;
    if (task.schedule.kind == kScheduleManual) return false;

    TaskTime last_run;
    TaskTime started_at;
    {
        // Workers write these stamps, so they are copied under the task's mutex and checked after
        // it is released.
        std::lock_guard lock(task.mutex());
        last_run = task.last_run;
        started_at = task.started_at;
    }
    // A scheduled run stamps last_run with its start, so the same minute cannot start a second
    // scheduled run.
    if (sameMinute(last_run, now)) return false;
    return isDueBySchedule(task.schedule, now, started_at);
}

void computeNextRun(CTask& task, const TaskTime& now) {
    const CSchedule& s = task.schedule;
    // The lock covers next_run and the reads of started_at and last_run. An unknown kind leaves
    // next_run unchanged.
    std::lock_guard lock(task.mutex());
    switch (s.kind) {
    case kScheduleManual:
        task.next_run.clear();
        break;
    case kScheduleEveryDay:
        task.next_run = dayAtRunTime(runTimeNotPassed(now, s) ? now : addDays(now, 1), s);
        break;
    case kScheduleEveryWeek:
        nextRunEveryWeek(s, now, task.next_run);
        break;
    case kScheduleEveryMonth:
        nextRunEveryMonth(s, now, task.next_run);
        break;
    case kScheduleSpecialDate:
        nextRunSpecialDate(s, now, task.next_run);
        break;
    case kScheduleTimeInterval:
        nextRunTimeInterval(s, task.started_at, task.last_run, task.next_run);
        break;
    default:
        break;
    }
}

namespace {

// Pads single digits, so 7 becomes "07".
std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

const char* monthName(int month) {
    static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 1 to 12 shows as "Unknown".
    return month >= 1 && month <= 12 ? kNames[month - 1] : "Unknown";
}

const char* dayName(int day_of_week) {
    static const char* const kNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return day_of_week >= 1 && day_of_week <= 7 ? kNames[day_of_week - 1] : "Unknown";
}

}  // namespace

std::string formatTaskTime(int year, int month, int day, int hour, int minute, int second, int day_of_week,
                           int date_format, int time_format, bool show_seconds) {
    std::string date;
    switch (date_format) {
    case kDateDayFirst:
        date = twoDigits(day) + " " + monthName(month) + ", " + std::to_string(year);
        break;
    case kDateYearFirst:
        date = std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
        break;
    default:
        date = std::string(monthName(month)) + " " + twoDigits(day) + ", " + std::to_string(year);
        break;
    }

    std::string time;
    // Any other time format leaves the time part empty, so the result ends with the separating
    // space.
    if (time_format == kTime24Hour || time_format == kTime12Hour) {
        // Hours 12 to 23 lose 12: 12:30 shows as 00:30 P.M, and 00:30 shows as 00:30 A.M.
        const int shown_hour = time_format == kTime12Hour && hour > 11 ? hour - 12 : hour;
        time = twoDigits(shown_hour) + ":" + twoDigits(minute);
        if (show_seconds) time += ":" + twoDigits(second);
        if (time_format == kTime12Hour) time += hour > 11 ? " P.M" : " A.M";
    }

    // A negative day_of_week leaves out the weekday name; a positive value outside 1 to 7 prints
    // "Unknown".
    if (day_of_week < 0) return date + " " + time;
    return std::string(dayName(day_of_week)) + ", " + date + " " + time;
}

std::string formatTaskTime(const TaskTime& t, int date_format, int time_format, bool show_seconds) {
    // An unset stamp ("never") shows as nothing.
    if (!t.isSet()) return {};
    return formatTaskTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.day_of_week, date_format,
                          time_format, show_seconds);
}

}  // namespace keelvault
