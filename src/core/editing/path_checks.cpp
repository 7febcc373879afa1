/*
 * Checks files and folders before a task uses them, using std::filesystem for folders and POSIX
 * open and fstat for files. ensureFolder creates whatever levels are missing.
 * fileReadableOrCreatable probes a path without leaving anything behind.
 */
#include "core/editing/path_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace keelvault {

namespace fs = std::filesystem;

std::string ensureFolder(const std::string& folder) {
    if (folder.empty()) return "No folder was given.";
    fs::path path = folder;
    // Only one '/' is trimmed, and "/" itself is kept so that it still names the root.
    if (folder.size() > 1 && folder.back() == '/') path = folder.substr(0, folder.size() - 1);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return {};
    // Up to the nearest part that exists, then each missing level down from it.
    std::vector<fs::path> missing;
    fs::path part = path;
    while (!part.empty() && !fs::exists(part, ec)) {
        if (ec) return "The folder \"" + part.string() + "\" cannot be reached: " + ec.message() + ".";
        missing.push_back(part);
        // The root is its own parent, so this ends the walk there. For a relative path, the walk
        // ends instead when parent_path() becomes empty.
        if (part == part.parent_path()) break;
        part = part.parent_path();
    }
    if (!part.empty() && fs::exists(part, ec) && !fs::is_directory(part, ec)) {
        return "\"" + part.string() + "\" is a file, not a folder.";
    }
    // Example: for "/a/b/c" with only "/a" present, missing is {/a/b/c, /a/b}, and the reverse
    // walk makes /a/b before /a/b/c.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        // create_directory returning false without an error means the level already exists, which
        // is accepted.
        if (!fs::create_directory(*level, ec) && ec) {
            return "The folder \"" + level->string() + "\" cannot be created: " + ec.message() + ".";
        }
    }
    return {};
}

bool fileReadableOrCreatable(const std::string& path) {
    if (path.empty()) return false;
    // Non-blocking, so a named pipe is refused at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        return regular;
    }
    // Any failure other than "no such file", such as a lack of permission, means the path is
    // refused.
    if (errno != ENOENT) return false;
    // O_EXCL makes creation fail rather than open a file that appeared after the first open.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

std::string withTrailingSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

}  // namespace keelvault
