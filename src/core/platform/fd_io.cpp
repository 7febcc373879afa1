#include "core/platform/fd_io.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace keelvault {

namespace {

// The system's reason for a failed call; errno is kept for the caller.
Status systemFailure() {
    const int error = errno;
    Status status = Status::failure(std::strerror(error));
    errno = error;
    return status;
}

// Moves `size` bytes in calls of `step(done)`, each returning what it moved.
template <typename Step>
Status transferAll(size_t size, const char* ended, size_t& done, Step step) {
    done = 0;
    while (done < size) {
        const ssize_t n = retryInterrupted([&] { return step(done); });
        if (n < 0) return systemFailure();
        // Nothing moved: the end of the file, or a device that takes no more.
        if (n == 0) return Status::failure(ended);
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Status writeAll(int fd, std::string_view bytes, size_t* written) {
    size_t done = 0;
    Status status = transferAll(bytes.size(), "no bytes were taken", done,
                                [&](size_t at) { return ::write(fd, bytes.data() + at, bytes.size() - at); });
    if (written) *written = done;
    return status;
}

Status pwriteAll(int fd, std::string_view bytes, off_t offset) {
    size_t done = 0;
    return transferAll(bytes.size(), "no bytes were taken", done, [&](size_t at) {
        return ::pwrite(fd, bytes.data() + at, bytes.size() - at, offset + static_cast<off_t>(at));
    });
}

Status preadAll(int fd, char* data, size_t size, off_t offset) {
    size_t done = 0;
    return transferAll(size, "the file ended early", done,
                       [&](size_t at) { return ::pread(fd, data + at, size - at, offset + static_cast<off_t>(at)); });
}

}  // namespace keelvault
