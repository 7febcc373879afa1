/*
 * Turns a task's stored settings for its server, schedule, backup file, buffer, export and restore
 * files into the texts of the task views, with parts separated by CR LF. A schedule gives two
 * texts, the kind's name and its settings. The settings are built per kind, with the week and
 * month day lists joined from flag arrays through weekDayName and monthDayName. Dates and times go
 * through formatTaskTime with the user's date and time formats.
 */
#include "core/editing/view_texts.h"

#include <array>
#include <cstdio>

#include "core/model/task_time.h"
#include "core/scheduler/schedule.h"

namespace keelvault {

namespace {

constexpr const char* kNewLine = "\r\n";

// For example, 7 gives "07" and 12 gives "12".
std::string twoDigits(int32_t value) {
    return value > 9 ? std::to_string(value) : "0" + std::to_string(value);
}

// Adds name(i + first) for every nonzero flag, separated by ", ", and gives an empty text when no
// flag is set. `first` shifts the index: week days start at 0 and month days at 1, so month flag 0
// reads "1st". For example, week flags set at 1 and 3 give "Monday, Wednesday".
std::string joinedNames(const uint8_t* flags, int count, std::string (*name)(int), int first) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!flags[i]) continue;
        if (!text.empty()) text += ", ";
        text += name(i + first);
    }
    return text;
}

}  // namespace

// With both set: "Use compression protocol", CR LF, then "Use SSL protocol". Compression alone
// keeps its trailing CR LF, and neither gives "None".
std::string protocolsViewText(const CServerSettings& server) {
    std::string text;
    if (server.use_compression) text += std::string("Use compression protocol") + kNewLine;
    if (server.use_ssl) text += "Use SSL protocol";
    return text.empty() ? "None" : text;
}

// Any other kind shows the bare name.
std::string tableItemText(const std::string& name, uint8_t kind) {
    if (kind == kKindTable) return name + " (Table)";
    if (kind == kKindView) return name + " (View)";
    return name;
}

// Index 0 is Sunday; an index outside 0..6 gives an empty text.
std::string weekDayName(int index) {
    static const std::array<const char*, 7> kNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
    return index >= 0 && index < 7 ? kNames[static_cast<size_t>(index)] : "";
}

// 11, 12 and 13 keep "th" whatever their last digit is: 21 gives "21st", 12 gives "12th" and 23
// gives "23rd". A day outside 1..31 gives an empty text.
std::string monthDayName(int day) {
    if (day < 1 || day > 31) return {};
    const int last = day % 10;
    const char* suffix = "th";
    if (day < 11 || day > 13) {
        if (last == 1) suffix = "st";
        if (last == 2) suffix = "nd";
        if (last == 3) suffix = "rd";
    }
    return std::to_string(day) + suffix;
}

// Any format other than kTime12Hour gives 24-hour "HH:MM". In 12-hour form, hours above 11 lose 12
// and get " P.M": 13:05 gives "01:05 P.M", 0:30 gives "00:30 A.M", and 12:00 gives "00:00 P.M".
std::string runTimeText(int32_t hour, int32_t minute, int time_format) {
    if (time_format != kTime12Hour) return twoDigits(hour) + ":" + twoDigits(minute);
    const bool after_noon = hour > 11;
    return twoDigits(after_noon ? hour - 12 : hour) + ":" + twoDigits(minute) + (after_noon ? " P.M" : " A.M");
}

namespace {

std::string scheduleSettingsText(const CSchedule& s, const CSystemOptions& options) {
    const std::string run_time = "Run Time: " + runTimeText(s.hour, s.minute, options.time_format);
    switch (s.kind) {
        case kScheduleEveryDay:
            return run_time;
        case kScheduleEveryWeek:
            return run_time + "\r\n\r\nDays of the week:\r\n" + joinedNames(s.week_days.data(), 7, weekDayName, 0);
        case kScheduleEveryMonth:
            return run_time + "\r\n\r\nDays of the month:\r\n" + joinedNames(s.month_days.data(), 31, monthDayName, 1);
        case kScheduleSpecialDate: {
            // A date that is not valid passes weekday -1 to formatTaskTime instead of computing a
            // day.
            const int weekday = isValidDate(s.year, s.month, s.day) ? dayOfWeek(s.year, s.month, s.day) : -1;
            std::string text =
                "Run Date and Time:\r\n" + formatTaskTime(s.year, s.month, s.day, s.hour, s.minute, 0, weekday,
                                                          options.date_format, options.time_format, false);
            // every_n_days of 0 or less adds no line.
            if (s.every_n_days > 0) text += "\r\n\r\nRun the task every " + std::to_string(s.every_n_days) + " day(s)";
            return text;
        }
        case kScheduleTimeInterval:
            return "Time Interval: " + std::to_string(s.interval_minutes) + " Minute(s)";
        default:
            return "None";
    }
}

}  // namespace

// A kind with no name entry shows "None", and scheduleSettingsText also gives "None" for a kind it
// does not handle.
ScheduleViewText scheduleViewText(const CSchedule& s, const CSystemOptions& options) {
    const ScheduleKindNames* names = scheduleKindNames(s.kind);
    return {names ? names->name : "None", scheduleSettingsText(s, options)};
}

BackupFileViewText backupFileViewText(const CBackupOptions& o) {
    BackupFileViewText view;
    // Any file type other than kFileTypePhp is shown as SQL.
    view.file_type = o.fileType() == kFileTypePhp ? "PHP File" : "SQL File";
    // Unlike the run, the view reads any other code as new files.
    const bool same_file = o.flag(kOptFileMode) == kSameFileEachTime;
    view.backup_type = same_file ? "Backup to a same file each time" : "Backup to the new file(s) each time";
    if (same_file) {
        view.settings = "Backup to file:\r\n" + o.same_file_path;
    } else {
        view.settings = "Backup to folder:\r\n" + o.backup_directory;
        // Any grouping other than per database or per table reads as all in one file.
        switch (o.grouping()) {
            case kFilePerDatabase:
                view.settings += "\r\n\r\nEvery file include a selected database\r\n\r\n";
                break;
            case kFilePerTable:
                view.settings += "\r\n\r\nEvery file include a selected table\r\n\r\n";
                break;
            default:
                view.settings += "\r\n\r\nAll selected databases and tables in a file\r\n\r\n";
                break;
        }
        view.settings += "File Name Format:\r\n" + o.file_name_format;
        if (o.date_time_subdir) {
            view.settings +=
                "\r\n\r\nCreate a new subdirectory that named DATE_TIME each time for store the backup files";
        }
        // retention_limit counts days for kRetainByAge and copies for kRetainByCount; any other
        // retention adds no line.
        if (o.retention() == kRetainByAge) {
            view.settings +=
                "\r\n\r\nAuto delete this task's backup data older than " + std::to_string(o.retention_limit) + " days";
        } else if (o.retention() == kRetainByCount) {
            view.settings += "\r\n\r\nAuto delete the oldest backup files when more than " +
                             std::to_string(o.retention_limit) + " backup copies";
        }
    }
    // This line is added in both file modes.
    if (o.unix_newlines) view.settings += "\r\n\r\nUse the '\\n' instead of '\\r\\n' in the backup files";
    return view;
}

std::string bufferViewText(const CBufferOptions& options) {
    switch (options.bufferMode()) {
        case kBufferRecords:
            return "Store " + std::to_string(options.records) +
                   " records in the buffer (Be applicable to the large database)";
        case kBufferAll:
            return "Store all records in the buffer (Be applicable to the small database)";
        default:
            return "None";
    }
}

std::string exportTypeViewText(uint8_t format) {
    const char* name = exportFormatName(format);
    return name ? std::string(name) + " File  (Table Export)" : std::string();
}

// Integer division rounds down: 1500 bytes give "1 KB", and anything under 1024 gives "0 KB".
std::string restoreFileSizeText(int32_t size) {
    return std::to_string(size / 1024) + " KB";
}

// Uses the file's stored day of the week and seconds, unlike the schedule's run time, which has
// neither.
std::string restoreFileTimeText(const CRestoreFile& f, const CSystemOptions& options) {
    return formatTaskTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.day_of_week, options.date_format,
                          options.time_format, true);
}

}  // namespace keelvault
