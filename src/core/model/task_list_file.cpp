#include "core/model/task_list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "core/model/binary_io.h"
#include "core/model/record_io.h"
#include "core/platform/fd_io.h"

namespace keelvault {

namespace {

constexpr uint8_t kKey = kTaskTextKey;

// Smallest encoded sizes, used to reject counts that cannot fit in what is
// left of the file before anything is allocated for them.
constexpr size_t kMinTableItemSize = 1 + 1 + 4 + 4;
constexpr size_t kMinDatabaseItemSize = 1 + 4 + 4;
constexpr size_t kMinTextSize = 4;
constexpr size_t kMinBackupRecordSize = 6 * 4 + 3 + 4 + 4;
constexpr size_t kMinRestoreFileSize = 1 + 4 + 4 + 4 + 7 * 4;
// Every text empty and every list empty: 378 bytes.
constexpr size_t kMinTaskRecordSize = 4 + 4 + 1 + 4 + 4 + 1 + 1 + 4 * 28 + 4 + 2 * (7 * 4 + 4) + (1 + 5 * 4 + 1) + 4 +
                                      (kBackupFlagCount + 3 * 4 + 1 + 4 + 4 + 4 + 1 + 4) + 4 +
                                      (1 + 4 + 4 + 7 + 31 + 5 * 4) + 4 + 4 + 2 + 4 + (1 + 4) + 4;

// Saves of the task list come from the interface thread and from backup
// workers; one lock keeps them (and appends to the new-tasks file) apart.
std::mutex& saveMutex() {
    static std::mutex m;
    return m;
}

// Each layout below serves saving and loading alike (see FieldWriter).

template <typename Io, typename Table>
void tableFields(Io& io, Table& t) {
    io.u8(t.selected);
    io.u8(t.kind);
    io.text(t.database);
    io.text(t.table);
}

template <typename Io, typename Tables>
void tableList(Io& io, Tables& tables) {
    io.list(tables, kMinTableItemSize, [](auto& each, auto& t) { tableFields(each, t); });
}

template <typename Io, typename Texts>
void textList(Io& io, Texts& texts) {
    io.list(texts, kMinTextSize, [](auto& each, auto& text) { each.text(text); });
}

template <typename Io, typename Options>
void exportOptionsFields(Io& io, Options& e) {
    io.u8(e.format);
    io.text(e.directory);
    io.text(e.fields_terminated_by);
    io.text(e.fields_enclosed_by);
    io.text(e.fields_escaped_by);
    io.text(e.lines_terminated_by);
    io.u8(e.column_names_on_top);
}

template <typename Io, typename Options>
void backupOptionsFields(Io& io, Options& b) {
    for (auto& f : b.flags) io.u8(f);
    io.text(b.same_file_path);
    io.text(b.backup_directory);
    io.text(b.file_name_format);
    io.u8(b.retention_kind);
    io.i32(b.retention_limit);
    io.u8(b.date_time_subdir);
    io.u8(b.unix_newlines);
    io.u8(b.reserved36);
    io.u8(b.new_database);
    io.text(b.destination_database);
    io.u8(b.gzip);
    io.i32(b.compression_level);
}

template <typename Io, typename Database>
void databaseFields(Io& io, Database& d) {
    io.u8(d.selected);
    io.text(d.name);
    tableList(io, d.tables);
}

template <typename Io, typename Schedule>
void scheduleFields(Io& io, Schedule& s) {
    io.u8(s.kind);
    io.i32(s.hour);
    io.i32(s.minute);
    for (auto& d : s.week_days) io.u8(d);
    for (auto& d : s.month_days) io.u8(d);
    io.i32(s.year);
    io.i32(s.month);
    io.i32(s.day);
    io.i32(s.every_n_days);
    io.i32(s.interval_minutes);
}

template <typename Io, typename Record>
void backupRecordFields(Io& io, Record& b) {
    dateTimeFields(io, b);
    io.u8(b.file_mode);
    io.u8(b.file_type);
    io.u8(b.reserved);
    io.text(b.subdirectory);
    textList(io, b.files);
}

template <typename Io, typename File>
void restoreFileFields(Io& io, File& f) {
    io.u8(f.kind);
    io.text(f.file_name);
    io.text(f.full_path);
    io.i32(f.size);
    taskTimeFields(io, f);
}

// One task record, framed by the magic at both ends.
template <typename Io, typename Task>
void taskFields(Io& io, Task& task) {
    io.magic(kTaskListMagic);
    io.text(task.ref_text);
    io.u8(task.run_now);
    io.text(task.name);
    io.text(task.comment);
    io.u8(task.task_type);
    io.u8(task.status);
    taskTimeFields(io, task.created_at);
    taskTimeFields(io, task.started_at);
    taskTimeFields(io, task.last_run);
    taskTimeFields(io, task.next_run);
    io.text(task.log_name);
    serverSettingsFields(io, task.source);
    serverSettingsFields(io, task.destination);
    exportOptionsFields(io, task.export_options);
    tableList(io, task.export_tables);
    backupOptionsFields(io, task.backup_options);
    io.list(task.databases, kMinDatabaseItemSize, [](auto& each, auto& d) { databaseFields(each, d); });
    scheduleFields(io, task.schedule);
    textList(io, task.script);
    io.list(task.backups, kMinBackupRecordSize, [](auto& each, auto& b) { backupRecordFields(each, b); });
    io.u8(task.restore_options.continue_on_sql_error);
    io.u8(task.restore_options.continue_on_file_error);
    io.list(task.restore_files, kMinRestoreFileSize, [](auto& each, auto& f) { restoreFileFields(each, f); });
    io.u8(task.buffer_options.mode);
    io.i32(task.buffer_options.records);
    io.magic(kTaskListMagic);
}

void writeTask(ByteWriter& w, const CTask& live) {
    // Serialise a copy taken under the task's lock, so neither a worker
    // updating its task nor the interface renaming or editing it races a save
    // made on another thread.
    const CTask task(live);
    FieldWriter io(w, kKey);
    taskFields(io, task);
}

// Reads one framed record into a task that no other thread sees yet.
bool readTask(ByteReader& r, CTask& task) {
    FieldReader io(r, kKey);
    taskFields(io, task);
    return r.ok();
}

Status appendLocked(int fd, const std::string& record) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0) return Status::failure(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Status::failure("not a regular file");
    const off_t size = st.st_size;

    int32_t count = 0;
    if (size > 0) {
        // A file that is not a new-tasks list of ours is left alone: it is not
        // ours to overwrite.
        if (size < 8) return Status::failure("not a new-tasks list");
        char head[8];
        if (Status read = preadAll(fd, head, sizeof head, 0); !read) return read;
        ByteReader r(std::string_view(head, sizeof head));
        const uint32_t magic = r.u32();
        count = r.i32();
        if (magic != kTaskListMagic || count < 0) return Status::failure("not a new-tasks list");
        if (count == INT32_MAX) return Status::failure("the new-tasks list is full");
    }

    // The record goes first and the count after it, so a failure part-way
    // never leaves a count that promises a record that is not there.
    Status written = pwriteAll(fd, record, size > 0 ? size : 8);
    if (written && ::fsync(fd) != 0) written = Status::failure(std::strerror(errno));
    if (!written) {
        if (::ftruncate(fd, size) != 0) {
            // Nothing more can be done; the count still matches the old records.
        }
        return written;
    }
    ByteWriter head;
    head.u32(kTaskListMagic);
    head.i32(count + 1);
    if (Status counted = pwriteAll(fd, head.bytes(), 0); !counted) {
        // Drop the record again; a header that failed part-way on a file we
        // just started would otherwise make it unusable.
        if (::ftruncate(fd, size) != 0) {
            // The old records are still intact up to the old size.
        }
        return counted;
    }
    if (::fsync(fd) != 0) return Status::failure(std::strerror(errno));
    return {};
}

}  // namespace

std::string serializeTask(const CTask& task) {
    ByteWriter w;
    writeTask(w, task);
    return w.take();
}

Status saveTasks(const std::filesystem::path& path, const std::vector<const CTask*>& tasks) {
    if (path.empty()) return Status::failure("no file name given");
    std::lock_guard lock(saveMutex());

    std::vector<const CTask*> present;
    for (const CTask* t : tasks) {
        if (t) present.push_back(t);
    }
    if (present.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return Status::failure("cannot remove " + path.string() + ": " + ec.message());
        return {};
    }

    ByteWriter w;
    w.u32(kTaskListMagic);
    w.i32(static_cast<int32_t>(present.size()));
    for (const CTask* t : present) writeTask(w, *t);
    return saveStoredFile(path, w.bytes());
}

Status saveTaskList(const std::filesystem::path& path, const CTaskList& list) {
    std::vector<const CTask*> tasks;
    tasks.reserve(static_cast<size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) tasks.push_back(&list.at(i));
    return saveTasks(path, tasks);
}

Status parseTaskList(const std::string& bytes, CTaskList& out) {
    ByteReader r(bytes);
    FieldReader io(r, kKey);
    io.magic(kTaskListMagic);
    const int32_t count = r.count(kMinTaskRecordSize);

    CTaskList loaded;
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        CTask task;
        if (readTask(r, task)) loaded.append(task);
    }
    if (r.ok() && !r.atEnd()) r.fail("bytes after the last task");
    if (!r.ok()) return Status::failure("not a task list: " + r.failure());
    out = std::move(loaded);
    return {};
}

Status loadTaskList(const std::filesystem::path& path, CTaskList& out) {
    return loadStoredFile(path, out, parseTaskList);
}

Status appendNewTask(const std::filesystem::path& path, const CTask& task) {
    if (path.empty()) return Status::failure("no file name given");
    const std::string record = serializeTask(task);

    std::lock_guard lock(saveMutex());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Status::failure("cannot open " + path.string() + ": " + std::strerror(errno));
    // The service that consumes the file runs in another process.
    Status status = ::flock(fd, LOCK_EX) == 0 ? appendLocked(fd, record) : Status::failure(std::strerror(errno));
    if (::close(fd) != 0 && status) status = Status::failure(std::strerror(errno));
    if (!status) return Status::failure("cannot add to " + path.string() + ": " + status.error());
    return {};
}

}  // namespace keelvault
