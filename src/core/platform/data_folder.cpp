/*
 * Finds the program's data folder and gives whole-file reading and atomic replacement of files in
 * it. dataFolder prefers an absolute XDG_DATA_HOME, then HOME, then /tmp, and ensureDataFolders
 * creates the Data and Logs folders beneath it. writeFileAtomically writes to a hidden temporary
 * file beside the target, flushes it, renames it over the target and then flushes the folder.
 */
#include "core/platform/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/platform/fd_io.h"

namespace keelvault {

namespace fs = std::filesystem;

namespace {

// "<what> <path>: <the system's reason>".
Status failedOn(const char* what, const fs::path& path) {
    return Status::failure(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

fs::path dataFolder() {
    // A relative XDG_DATA_HOME such as "data" is ignored and falls through to HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        return fs::path(xdg) / "keelvault";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "keelvault";
}

bool ensureDataFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / "Data", ec);
    if (ec) return false;
    fs::create_directories(folder / "Logs", ec);
    return !ec;
}

Status readWholeFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failedOn("cannot open", path);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return failedOn("cannot read", path);
    return {};
}

Status writeFileAtomically(const fs::path& path, const std::string& bytes, fs::perms perms) {
    // The temporary file sits in the target's own folder so that the rename replaces the file in
    // one step: "Data/tasks.tsk" becomes "Data/.tasks.tsk.XXXXXX", and mkstemp fills in the X's.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string tmpl = (folder / name).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return failedOn("cannot create a temporary file for", path);
    ::fchmod(fd, static_cast<mode_t>(perms));
    Status status = writeAll(fd, bytes);
    if (!status) status = Status::failure("cannot write " + path.string() + ": " + status.error());
    if (status && ::fsync(fd) != 0) status = failedOn("cannot flush", path);
    if (::close(fd) != 0 && status) status = failedOn("cannot close", path);
    // The rename comes only after the data is flushed, so the target holds either the old content
    // or all of the new.
    if (status && ::rename(tmpl.c_str(), path.c_str()) != 0) status = failedOn("cannot put in place", path);
    // On any failure the temporary file is removed, and the target keeps its old content.
    if (!status) {
        ::unlink(tmpl.c_str());
        return status;
    }
    // Make the rename itself durable.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace keelvault
