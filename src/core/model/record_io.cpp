/*
 * Checks for an empty path before reading or writing a whole stored file, and runs the shared
 * layouts from record_io.h through FieldWriter and FieldReader for callers that frame their own
 * bytes.
 */
#include "core/model/record_io.h"

#include "core/platform/data_folder.h"

namespace keelvault {

Status readStoredFile(const std::filesystem::path& path, std::string& bytes) {
    if (path.empty()) return Status::failure("no file name given");
    return readWholeFile(path, bytes);
}

Status saveStoredFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.empty()) return Status::failure("no file name given");
    return writeFileAtomically(path, bytes);
}

void writeTaskTime(ByteWriter& w, const TaskTime& t) {
    // The time layout has only 32-bit fields, so its text key is never used.
    FieldWriter io(w, 0);
    taskTimeFields(io, t);
}

TaskTime readTaskTime(ByteReader& r) {
    FieldReader io(r, 0);
    TaskTime t;
    // After a short read every field reads as 0; the caller learns of it from r.ok().
    taskTimeFields(io, t);
    return t;
}

void writeServerSettings(ByteWriter& w, const CServerSettings& s, uint8_t key) {
    FieldWriter io(w, key);
    serverSettingsFields(io, s);
}

void readServerSettings(ByteReader& r, CServerSettings& s, uint8_t key, bool with_reserved) {
    FieldReader io(r, key);
    serverSettingsFields(io, s, with_reserved);
}

}  // namespace keelvault
