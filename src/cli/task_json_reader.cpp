// JSON to task records: every field checked for its kind and its stored range.
#include <functional>
#include <limits>
#include <utility>

#include "cli/task_json.h"

namespace keelvault::cli {

namespace {

// The int32 bounds are widened to int64 so number() can compare every range in one signed type.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Far above any real text of a task (a script's statement included), far
// below what a stored text's 32-bit length allows.
constexpr size_t kMaxTextBytes = 16 << 20;

using FieldReader = std::function<bool(const Json&, const std::string&)>;
using Fields = std::vector<std::pair<const char*, FieldReader>>;

// Holds the one error message and the masked password paths of a single read. Every helper returns
// false right after fail(), so the first failure stops the whole read.
class Reader {
public:
    std::string error;
    std::vector<std::string> masked_passwords;

    // Always returns false, so callers can write return fail(...). A later call would overwrite
    // the message, but reads stop at the first failure.
    bool fail(const std::string& path, const std::string& what) {
        error = "field \"" + path + "\": " + what;
        return false;
    }

    // Walks the keys in the object's own order. Fields not present in j are never touched, which
    // is how a partial object replaces only what it names. Paths join with dots, e.g.
    // "schedule.hour". The top level has the empty path and is called "(task)" in messages.
    bool object(const Json& j, const std::string& path, const Fields& fields) {
        if (!j.is_object()) return fail(path.empty() ? "(task)" : path, "expected an object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string child = path.empty() ? it.key() : path + "." + it.key();
            const FieldReader* reader = nullptr;
            for (const auto& field : fields) {
                // If a name were listed twice in fields, the last entry would win.
                if (it.key() == field.first) reader = &field.second;
            }
            if (reader == nullptr) return fail(child, "unknown field");
            // A failing child ends the walk at once, and fields read before it are already written
            // into the target.
            if (!(*reader)(it.value(), child)) return false;
        }
        return true;
    }

    bool text(const Json& j, const std::string& path, std::string& out) {
        if (!j.is_string()) return fail(path, "expected a string");
        // get_ref avoids a copy before the checks; the only copy is out = value.
        const std::string& value = j.get_ref<const std::string&>();
        // A NUL would cut the text short wherever it becomes a path, a name or an argument.
        if (value.find('\0') != std::string::npos) return fail(path, "a NUL character is not allowed");
        // The limit counts bytes, not characters.
        if (value.size() > kMaxTextBytes) return fail(path, "longer than 16 MiB");
        out = value;
        return true;
    }

    // The mask stands for the password already held, which stays.
    bool password(const Json& j, const std::string& path, std::string& out) {
        // Only an exact match with the mask keeps the password. Any other string, an empty one
        // included, replaces it, and a non-string fails in text().
        if (j.is_string() && j.get_ref<const std::string&>() == kMaskedPassword) {
            // The path, e.g. "source.password", tells the caller which password was kept.
            masked_passwords.push_back(path);
            return true;
        }
        return text(j, path, out);
    }

    template <typename T>
    bool number(const Json& j, const std::string& path, T& out, int64_t lo, int64_t hi) {
        // Floats and booleans fail here, so neither 3.0 nor true is accepted as a number.
        if (!j.is_number_integer()) return fail(path, "expected a whole number");
        int64_t value = 0;
        bool fits = true;
        // A value above INT64_MAX arrives as unsigned. Comparing it with hi in unsigned form
        // before the cast keeps it from wrapping to a negative int64 that could pass the range
        // check: 18446744073709551615 would otherwise become -1.
        if (j.is_number_unsigned()) {
            const uint64_t u = j.get<uint64_t>();
            fits = u <= static_cast<uint64_t>(hi);
            value = fits ? static_cast<int64_t>(u) : 0;
        } else {
            value = j.get<int64_t>();
        }
        if (!fits || value < lo || value > hi) {
            return fail(path, "out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
        }
        // The cast keeps the value whenever lo..hi lies within T's range, as 0..255 does for
        // bytes.
        out = static_cast<T>(value);
        return true;
    }

    bool int32(const Json& j, const std::string& path, int32_t& out) { return number(j, path, out, kInt32Min, kInt32Max); }
    bool byte(const Json& j, const std::string& path, uint8_t& out, int64_t lo = 0, int64_t hi = 255) {
        return number(j, path, out, lo, hi);
    }
    // Flags accept only 0 or 1.
    bool flag(const Json& j, const std::string& path, uint8_t& out) { return byte(j, path, out, 0, 1); }

    // The value is checked in a plain byte first, so the atomic is written once and only with a
    // value in range.
    bool atomicByte(const Json& j, const std::string& path, std::atomic<uint8_t>& out, int64_t lo, int64_t hi) {
        uint8_t value = 0;
        if (!byte(j, path, value, lo, hi)) return false;
        out = value;
        return true;
    }

    // The byte range 0..255 is checked first, then membership in allowed. With allowed {1, 2, 4},
    // the value 3 fails with "out of range (one of 1, 2, 4)".
    bool code(const Json& j, const std::string& path, uint8_t& out, std::initializer_list<int> allowed) {
        uint8_t value = 0;
        if (!byte(j, path, value)) return false;
        for (int a : allowed) {
            if (a == value) {
                out = value;
                return true;
            }
        }
        std::string list;
        for (int a : allowed) list += (list.empty() ? "" : ", ") + std::to_string(a);
        return fail(path, "out of range (one of " + list + ")");
    }

    template <typename T, typename Element>
    bool list(const Json& j, const std::string& path, std::vector<T>& out, Element element) {
        if (!j.is_array()) return fail(path, "expected an array");
        // Elements are read into a new vector of default-built T, which is moved into out only
        // when all succeed. A list therefore replaces the old one whole: an element's missing
        // fields take T's defaults, not those of the old element at that index. A failed list
        // leaves out as it was.
        std::vector<T> values(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            if (!element(j[i], path + "[" + std::to_string(i) + "]", values[i])) return false;
        }
        out = std::move(values);
        return true;
    }

    template <size_t N, typename Element>
    bool fixed(const Json& j, const std::string& path, std::array<uint8_t, N>& out, Element element) {
        // The array must have exactly N entries. Unlike list(), elements are written straight into
        // out, so a failure midway leaves earlier entries changed. The element reader also gets
        // the index, so each position can have its own range.
        if (!j.is_array() || j.size() != N) return fail(path, "expected an array of " + std::to_string(N) + " numbers");
        for (size_t i = 0; i < N; ++i) {
            if (!element(j[i], path + "[" + std::to_string(i) + "]", out[i], i)) return false;
        }
        return true;
    }

    bool time(const Json& j, const std::string& path, TaskTime& out) {
        if (!j.is_array() || j.size() != 7) {
            return fail(path, "expected [year, month, day, hour, minute, second, day of week]");
        }
        // The pointers name the seven members in the order timeJson writes them, so index i lands
        // in the matching member; each is checked only as an int32.
        int32_t* parts[] = {&out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second, &out.day_of_week};
        for (size_t i = 0; i < 7; ++i) {
            if (!int32(j[i], path + "[" + std::to_string(i) + "]", *parts[i])) return false;
        }
        return true;
    }

    bool table(const Json& j, const std::string& path, CTableItem& t) {
        return object(j, path,
                      {{"selected", [&](const Json& v, const std::string& p) { return byte(v, p, t.selected); }},
                       {"kind",
                        [&](const Json& v, const std::string& p) { return byte(v, p, t.kind, kKindUnknown, kKindView); }},
                       {"database", [&](const Json& v, const std::string& p) { return text(v, p, t.database); }},
                       {"table", [&](const Json& v, const std::string& p) { return text(v, p, t.table); }}});
    }

    bool tables(const Json& j, const std::string& path, std::vector<CTableItem>& out) {
        // Each table of the list is read into a fresh CTableItem.
        return list(j, path, out, [this](const Json& v, const std::string& p, CTableItem& t) { return table(v, p, t); });
    }

    bool texts(const Json& j, const std::string& path, std::vector<std::string>& out) {
        return list(j, path, out, [this](const Json& v, const std::string& p, std::string& t) { return text(v, p, t); });
    }

    bool server(const Json& j, const std::string& path, CServerSettings& s);
    bool task(const Json& j, CTask& t);
};

bool Reader::server(const Json& j, const std::string& path, CServerSettings& s) {
    // txt and flg build a field reader bound to one member of s by reference. s outlives the
    // object() call that uses them.
    auto txt = [this](std::string& out) {
        return [this, &out](const Json& v, const std::string& p) { return text(v, p, out); };
    };
    auto flg = [this](uint8_t& out) { return [this, &out](const Json& v, const std::string& p) { return flag(v, p, out); }; };
    return object(j, path,
                  {{"connection_name", txt(s.connection_name)},
                   {"host", txt(s.host)},
                   {"port", [&](const Json& v, const std::string& p) { return int32(v, p, s.port); }},
                   {"user", txt(s.user)},
                   {"password", [&](const Json& v, const std::string& p) { return password(v, p, s.password); }},
                   {"database", txt(s.database)},
                   {"comment", txt(s.comment)},
                   {"save_password", flg(s.save_password)},
                   {"use_compression", flg(s.use_compression)},
                   {"use_ssl", flg(s.use_ssl)},
                   {"reserved_flag_2", [&](const Json& v, const std::string& p) { return byte(v, p, s.reserved2); }}});
}

// The stored range of each backup option byte.
std::pair<int, int> backupFlagRange(size_t index) {
    // The positions kOptFileType, kOptFileMode and kOptGrouping have their own code ranges; every
    // other position of the flags array is a 0/1 switch.
    switch (index) {
        case kOptFileType: return {kFileTypeSql, kFileTypePhp};
        case kOptFileMode: return {kSameFileEachTime, kNewFilesEachTime};
        case kOptGrouping: return {kOneFile, kFilePerTable};
        default: return {0, 1};
    }
}

bool Reader::task(const Json& j, CTask& t) {
    auto txt = [this](std::string& out) {
        return [this, &out](const Json& v, const std::string& p) { return text(v, p, out); };
    };
    auto i32 = [this](int32_t& out) { return [this, &out](const Json& v, const std::string& p) { return int32(v, p, out); }; };
    auto flg = [this](uint8_t& out) { return [this, &out](const Json& v, const std::string& p) { return flag(v, p, out); }; };
    // A stored code between the first and the last of its names.
    auto codeIn = [this](uint8_t& out, int lo, int hi) {
        return [this, &out, lo, hi](const Json& v, const std::string& p) { return byte(v, p, out, lo, hi); };
    };
    auto tm = [this](TaskTime& out) { return [this, &out](const Json& v, const std::string& p) { return time(v, p, out); }; };
    // flagArray ignores the index, so every week day and month day is a 0/1 switch.
    auto flagArray = [this](const Json& v, const std::string& p, uint8_t& out, size_t) { return flag(v, p, out); };

    CExportOptions& e = t.export_options;
    CBackupOptions& b = t.backup_options;
    CSchedule& s = t.schedule;
    // The Fields tables are built up front and hold references into t. They live until this
    // function returns, after the final object() call has used them.
    const Fields export_fields = {
        {"format", codeIn(e.format, kExportCsv, kExportText)},
        {"directory", txt(e.directory)},
        {"fields_terminated_by", txt(e.fields_terminated_by)},
        {"fields_enclosed_by", txt(e.fields_enclosed_by)},
        {"fields_escaped_by", txt(e.fields_escaped_by)},
        {"lines_terminated_by", txt(e.lines_terminated_by)},
        {"column_names_on_top", flg(e.column_names_on_top)}};
    const Fields backup_fields = {
        {"flags",
         [&](const Json& v, const std::string& p) {
             // Each position of flags gets the range that backupFlagRange gives for its index.
             return fixed(v, p, b.flags, [this](const Json& x, const std::string& q, uint8_t& out, size_t i) {
                 const auto [lo, hi] = backupFlagRange(i);
                 return byte(x, q, out, lo, hi);
             });
         }},
        {"same_file_path", txt(b.same_file_path)},
        {"backup_directory", txt(b.backup_directory)},
        {"file_name_format", txt(b.file_name_format)},
        {"retention_kind", codeIn(b.retention_kind, kKeepEverything, kRetainByCount)},
        {"retention_limit", i32(b.retention_limit)},
        {"date_time_subdirectory", flg(b.date_time_subdir)},
        {"unix_newlines", flg(b.unix_newlines)},
        {"reserved_36", [&](const Json& v, const std::string& p) { return byte(v, p, b.reserved36); }},
        {"new_database", flg(b.new_database)},
        {"destination_database", txt(b.destination_database)},
        {"gzip", flg(b.gzip)},
        {"compression_level", [&](const Json& v, const std::string& p) { return number(v, p, b.compression_level, 0, 9); }}};
    // Only hour (0 to 23) and minute (0 to 59) get tight ranges here; year, month, day and the
    // counts are checked only as int32.
    const Fields schedule_fields = {
        {"kind", codeIn(s.kind, kScheduleManual, kScheduleTimeInterval)},
        {"hour", [&](const Json& v, const std::string& p) { return number(v, p, s.hour, 0, 23); }},
        {"minute", [&](const Json& v, const std::string& p) { return number(v, p, s.minute, 0, 59); }},
        {"week_days", [&](const Json& v, const std::string& p) { return fixed(v, p, s.week_days, flagArray); }},
        {"month_days", [&](const Json& v, const std::string& p) { return fixed(v, p, s.month_days, flagArray); }},
        {"year", i32(s.year)},
        {"month", i32(s.month)},
        {"day", i32(s.day)},
        {"every_n_days", i32(s.every_n_days)},
        {"interval_minutes", i32(s.interval_minutes)}};

    // database, backup and restore_file each fill one fresh element for list(), so keys an element
    // leaves out keep that element's default values.
    const auto database = [&](const Json& v, const std::string& p, CDatabaseItem& d) {
        return object(v, p,
                      {{"selected", codeIn(d.selected, kNotSelected, kWholeDatabase)},
                       {"name", txt(d.name)},
                       {"tables", [&](const Json& x, const std::string& q) { return tables(x, q, d.tables); }}});
    };
    // file_mode and file_type also accept 0 below their stored codes.
    const auto backup = [&](const Json& v, const std::string& p, CBackupRecord& r) {
        return object(v, p,
                      {{"year", i32(r.year)},
                       {"month", i32(r.month)},
                       {"day", i32(r.day)},
                       {"hour", i32(r.hour)},
                       {"minute", i32(r.minute)},
                       {"second", i32(r.second)},
                       {"file_mode", codeIn(r.file_mode, 0, kNewFilesEachTime)},
                       {"file_type", codeIn(r.file_type, 0, kFileTypePhp)},
                       {"reserved", [&](const Json& x, const std::string& q) { return byte(x, q, r.reserved); }},
                       {"subdirectory", txt(r.subdirectory)},
                       {"files", [&](const Json& x, const std::string& q) { return texts(x, q, r.files); }}});
    };
    const auto restore_file = [&](const Json& v, const std::string& p, CRestoreFile& f) {
        return object(v, p,
                      {{"kind",
                        [&](const Json& x, const std::string& q) {
                            // The kind must be one of three exact codes, not a span.
                            return code(x, q, f.kind, {kRestoreSqlFile, kRestoreGzipFile, kRestoreOtherFile});
                        }},
                       {"file_name", txt(f.file_name)},
                       {"full_path", txt(f.full_path)},
                       {"size", [&](const Json& x, const std::string& q) { return number(x, q, f.size, 0, kInt32Max); }},
                       {"year", i32(f.year)},
                       {"month", i32(f.month)},
                       {"day", i32(f.day)},
                       {"hour", i32(f.hour)},
                       {"minute", i32(f.minute)},
                       {"second", i32(f.second)},
                       {"day_of_week", i32(f.day_of_week)}});
    };

    // The top level has the empty path, so children are named "name", "source.host" and so on, and
    // a non-object is reported as "(task)".
    return object(
        j, "",
        {{"ref_text", txt(t.ref_text)},
         {"run_now", [&](const Json& v, const std::string& p) { return atomicByte(v, p, t.run_now, 0, 1); }},
         {"name", txt(t.name)},
         {"comment", txt(t.comment)},
         {"task_type", codeIn(t.task_type, kTypeBackupToFiles, kTypeRestoreFromDatabase)},
         {"status",
          [&](const Json& v, const std::string& p) {
              // status is read through code() into a plain byte, so a refused value never reaches
              // the atomic t.status.
              uint8_t status = 0;
              if (!code(v, p, status, {kStatusWaiting, kStatusIdle, kStatusRunning, kStatusService})) return false;
              t.status = status;
              return true;
          }},
         {"created_at", tm(t.created_at)},
         {"started_at", tm(t.started_at)},
         {"last_run", tm(t.last_run)},
         {"next_run", tm(t.next_run)},
         {"log_name", txt(t.log_name)},
         {"source", [&](const Json& v, const std::string& p) { return server(v, p, t.source); }},
         {"destination", [&](const Json& v, const std::string& p) { return server(v, p, t.destination); }},
         {"export_options", [&](const Json& v, const std::string& p) { return object(v, p, export_fields); }},
         {"export_tables", [&](const Json& v, const std::string& p) { return tables(v, p, t.export_tables); }},
         {"backup_options", [&](const Json& v, const std::string& p) { return object(v, p, backup_fields); }},
         {"databases", [&](const Json& v, const std::string& p) { return list(v, p, t.databases, database); }},
         {"schedule", [&](const Json& v, const std::string& p) { return object(v, p, schedule_fields); }},
         {"script", [&](const Json& v, const std::string& p) { return texts(v, p, t.script); }},
         {"backups", [&](const Json& v, const std::string& p) { return list(v, p, t.backups, backup); }},
         {"restore_options",
          [&](const Json& v, const std::string& p) {
              return object(v, p,
                            {{"continue_on_sql_error", flg(t.restore_options.continue_on_sql_error)},
                             {"continue_on_file_error", flg(t.restore_options.continue_on_file_error)}});
          }},
         {"restore_files", [&](const Json& v, const std::string& p) { return list(v, p, t.restore_files, restore_file); }},
         {"buffer_options", [&](const Json& v, const std::string& p) {
              return object(v, p,
                            {{"mode", codeIn(t.buffer_options.mode, kBufferNone, kBufferAll)},
                             {"records", i32(t.buffer_options.records)}});
          }}});
}

}  // namespace

// Each call uses a fresh Reader, so error and masked_passwords are replaced, not appended to, and
// error is empty on success. On failure task may already hold some of the new fields.
bool taskFromJson(const Json& json, CTask& task, std::string& error, std::vector<std::string>& masked_passwords) {
    Reader reader;
    const bool read = reader.task(json, task);
    error = reader.error;
    masked_passwords = std::move(reader.masked_passwords);
    return read;
}

bool serverFromJson(const Json& json, CServerSettings& server, std::string& error,
                    std::vector<std::string>& masked_passwords) {
    Reader reader;
    // The server is read at the top level with the empty path, so its fields are named "host",
    // "password" and so on, and a kept password is listed as "password".
    const bool read = reader.server(json, "", server);
    error = reader.error;
    masked_passwords = std::move(reader.masked_passwords);
    return read;
}

}  // namespace keelvault::cli
