/*
 * Creates files without ever opening through a name that already exists, and moves a finished
 * temporary file to its final name. The usual order is createTempBeside, writing the returned
 * descriptor, then placeFile with the temporary path it set. placeFile either renames over the
 * final path or, without replacing, tries the final path and then numbered variants of it until
 * one is free. Paths are plain strings split at the last '/'.
 */
#include "core/platform/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace keelvault {

namespace {

// rename() that fails with EEXIST rather than replace an existing name.
bool renameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE fails with EEXIST when `to` exists; EINVAL or ENOSYS means the file system
    // or kernel lacks the flag, so link() is used, which also fails with EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// "dir/a.sql" gives 4, "a.sql" gives 0, and "dir/" gives its size, leaving an empty name.
size_t nameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

int createNewFile(const std::string& path, unsigned mode) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_EXCL fails on any existing name and O_NOFOLLOW on a final link; O_CLOEXEC keeps the
    // descriptor out of spawned programs.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int createTempBeside(const std::string& final_path, unsigned mode, std::string& temp_path) {
    const size_t start = nameStart(final_path);
    const std::string folder = final_path.substr(0, start);
    const std::string name = final_path.substr(start);
    if (name.empty()) {
        errno = EISDIR;
        return -1;
    }
    // For "/b/x.sql" and pid 42 the first try is "/b/.x.sql.42-0.part"; only EEXIST moves on to
    // the next number.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp =
            folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
        const int fd = createNewFile(temp, mode);
        if (fd >= 0) {
            temp_path = temp;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

std::string numberedPath(const std::string& path, int number) {
    const size_t start = nameStart(path);
    size_t end = path.size();
    // "d/x.gz": end stops before ".gz", the search from end - 1 finds no dot in "x", and the
    // result is "d/x_2.gz".
    if (end - start > 3 && path.compare(end - 3, 3, ".gz") == 0) end -= 3;
    size_t dot = path.rfind('.', end == 0 ? 0 : end - 1);
    // A dot that begins the name, or none in the name, is no extension.
    if (dot == std::string::npos || dot <= start) dot = end;
    return path.substr(0, dot) + "_" + std::to_string(number) + path.substr(dot);
}

std::string placeFile(const std::string& temp_path, const std::string& final_path, bool replace) {
    // rename() replaces whatever stands at final_path in one step, a link included.
    if (replace) return ::rename(temp_path.c_str(), final_path.c_str()) == 0 ? final_path : std::string();
    std::string candidate = final_path;
    // The plain name is tried first, then "_2" up to "_9999"; any error but EEXIST stops at once.
    for (int number = 2; number < 10000; ++number) {
        if (renameNoReplace(temp_path, candidate)) return candidate;
        if (errno != EEXIST) return {};
        candidate = numberedPath(final_path, number);
    }
    errno = EEXIST;
    return {};
}

}  // namespace keelvault
