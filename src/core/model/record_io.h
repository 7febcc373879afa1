#pragma once

#include <filesystem>
#include <string>

#include "core/model/binary_io.h"
#include "core/model/task.h"
#include "core/model/task_time.h"
#include "core/platform/status.h"

namespace keelvault {

// Layouts shared by several stored files, for FieldWriter and FieldReader.

// Six 32-bit fields, year first: a date and a time of day. Any record with
// fields of these names (a task time, a backup record, a restore file).
template <typename Io, typename Time>
void dateTimeFields(Io& io, Time& t) {
    io.i32(t.year);
    io.i32(t.month);
    io.i32(t.day);
    io.i32(t.hour);
    io.i32(t.minute);
    io.i32(t.second);
}

// The same with the day of week after them.
template <typename Io, typename Time>
void taskTimeFields(Io& io, Time& t) {
    dateTimeFields(io, t);
    io.i32(t.day_of_week);
}

// A server record; the earlier server list layout lacks the last byte
// (reserved flag 2).
template <typename Io, typename Settings>
void serverSettingsFields(Io& io, Settings& s, bool with_reserved = true) {
    io.text(s.connection_name);
    io.text(s.host);
    io.i32(s.port);
    io.text(s.user);
    io.text(s.password);
    io.text(s.database);
    io.text(s.comment);
    io.u8(s.save_password);
    io.u8(s.use_compression);
    io.u8(s.use_ssl);
    if (with_reserved) io.u8(s.reserved2);
}

// The whole bytes of a stored file. An empty path (no file of that kind
// here) fails like a file that cannot be read.
Status readStoredFile(const std::filesystem::path& path, std::string& bytes);

// Reads a stored file and parses it into `out` with `parse(bytes, out)`.
template <typename Value, typename Parse>
Status loadStoredFile(const std::filesystem::path& path, Value& out, Parse parse) {
    std::string bytes;
    Status read = readStoredFile(path, bytes);
    return read ? parse(bytes, out) : read;
}
// Replaces a stored file whole (see writeFileAtomically), readable by its
// owner only: the stored files hold passwords.
Status saveStoredFile(const std::filesystem::path& path, const std::string& bytes);

// The same layouts on the byte level, for files that frame them themselves.
void writeTaskTime(ByteWriter& w, const TaskTime& t);
TaskTime readTaskTime(ByteReader& r);
void writeServerSettings(ByteWriter& w, const CServerSettings& s, uint8_t key);
void readServerSettings(ByteReader& r, CServerSettings& s, uint8_t key, bool with_reserved = true);

}  // namespace keelvault
