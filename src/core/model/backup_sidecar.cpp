/*
 * Names the digests file beside a backup's first file, and checks for it or deletes it.
 */
#include "core/model/backup_sidecar.h"

#include <filesystem>
#include <system_error>

namespace keelvault {

std::string backupDigestsPath(const std::vector<std::string>& files) {
    // An empty path means no digests file to the functions below.
    if (files.empty() || files.front().empty()) return {};
    return files.front() + ".digests";
}

std::string backupDigestsPath(const CBackupRecord& record) {
    return backupDigestsPath(record.files);
}

bool hasBackupDigests(const CBackupRecord& record) {
    const std::string path = backupDigestsPath(record);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

Status removeBackupDigests(const CBackupRecord& record) {
    const std::string path = backupDigestsPath(record);
    if (path.empty()) return {};
    std::error_code ec;
    // A path that does not exist makes remove return false without setting ec, so only a real
    // failure is reported.
    std::filesystem::remove(path, ec);
    if (ec) return Status::failure("cannot remove " + path + ": " + ec.message());
    return {};
}

}  // namespace keelvault
