#include "core/engine/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/safe_files.h"

namespace keelvault {

StagedFile::~StagedFile() {
    abandon(false);
}

bool StagedFile::create(const std::string& path, int gzip_level, unsigned mode) {
    abandon(false);
    path_ = path;
    temp_path_.clear();
    failed_ = false;
    if (path.empty()) return false;
    int fd = -1;
    struct stat st {};
    // Only the path itself may be a device or a pipe: a link is never
    // followed to one, but replaced like any other name.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd = createTempBeside(path, mode, temp_path_);
    }
    if (fd < 0) return false;
    out_.open(fd, gzip_level);
    // The file is synced before it is put in place; written behind, little
    // is left to wait for then.
    if (!temp_path_.empty()) out_.writeBehind();
    if (out_.failed()) {
        abandon(false);
        return false;
    }
    return true;
}

bool StagedFile::closeStream() {
    if (!out_.isOpen()) return !failed_;
    // The data must be on the disk before the name says the file is whole.
    bool ok = !failed_ && (temp_path_.empty() ? out_.flush() : out_.sync());
    if (!out_.close()) ok = false;
    if (!ok) failed_ = true;
    return !failed_;
}

bool StagedFile::close(bool replace) {
    const bool was_open = out_.isOpen();
    const bool ok = closeStream();
    if (temp_path_.empty()) return ok;
    std::string placed;
    if (ok && was_open) placed = placeFile(temp_path_, path_, replace);
    if (placed.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        failed_ = true;
        return false;
    }
    path_ = placed;
    temp_path_.clear();
    return true;
}

bool StagedFile::detach(std::string& temp_path) {
    const bool ok = closeStream();
    temp_path = std::move(temp_path_);
    temp_path_.clear();
    return ok;
}

std::string StagedFile::abandon(bool keep) {
    closeStream();
    if (temp_path_.empty()) return {};
    std::string kept;
    if (keep) {
        kept = placeFile(temp_path_, path_ + ".incomplete", true);
    }
    if (kept.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    failed_ = true;
    return kept;
}

}  // namespace keelvault
