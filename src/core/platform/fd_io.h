#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "core/platform/status.h"

namespace keelvault {

// Reads and writes on a file descriptor that finish what they were asked:
// a call a signal interrupts is made again, and a short transfer goes on from
// where it stopped. On failure errno still holds the cause.

// Makes `call` (a system call returning -1 with errno) again for as long as a
// signal interrupts it; returns its last result.
template <typename Call>
auto retryInterrupted(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Writes all of `bytes` at the file position. `written`, when given, says how
// many bytes went out, also when the write failed part-way.
Status writeAll(int fd, std::string_view bytes, size_t* written = nullptr);
// Writes all of `bytes` at `offset`, leaving the file position alone.
Status pwriteAll(int fd, std::string_view bytes, off_t offset);
// Reads exactly `size` bytes from `offset`; the file ending first is a failure.
Status preadAll(int fd, char* data, size_t size, off_t offset);

}  // namespace keelvault
