// Descriptor reads and writes that finish what they were asked, and the
// failure texts of the whole-file helpers.
#include "core/platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/data_folder.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

// Both ends of a pipe, closed with the object.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        if (fds[end] >= 0) ::close(fds[end]);
        fds[end] = -1;
    }
};

// Sets a signal's handling for the life of the object.
class ScopedSignal {
public:
    ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
        ::sigaction(signal_, &action, &old_);
    }
    ~ScopedSignal() { ::sigaction(signal_, &old_, nullptr); }

private:
    int signal_;
    struct sigaction old_ = {};
};

std::atomic<int> g_signals{0};
void countSignal(int) {
    g_signals.fetch_add(1);
}

TEST(RetryInterrupted, MakesTheCallAgainOnlyWhileASignalInterruptsIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> answers;  // result, errno
        int result;
        size_t calls;
    };
    const Case cases[] = {
        {"at once", {{7, 0}}, 7, 1},
        {"after two signals", {{-1, EINTR}, {-1, EINTR}, {5, 0}}, 5, 3},
        {"another error ends it", {{-1, EINTR}, {-1, EIO}, {9, 0}}, -1, 2},
        {"the end of a file is an answer", {{0, 0}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t calls = 0;
        const int result = retryInterrupted([&] {
            const auto [value, error] = c.answers[calls++];
            errno = error;
            return value;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

// The writer blocks on a full pipe while signals keep arriving: every
// interrupted or short write must go on where it stopped.
TEST(WriteAll, SignalsAndShortWritesLoseNothing) {
    ScopedSignal usr1(SIGUSR1, countSignal);
    Pipe pipe;
    const std::string sent = pattern(4 << 20);
    g_signals = 0;
    std::atomic<bool> done{false};
    Status status = Status::failure("not run");
    size_t written = 0;
    std::thread writer([&] {
        status = writeAll(pipe.fds[1], sent, &written);
        done = true;
        pipe.closeEnd(1);
    });
    const pthread_t writer_id = writer.native_handle();
    std::string received;
    char buffer[8192];
    int rounds = 0;
    for (bool open = true; open; ++rounds) {
        // Signals first, while the writer waits on the full pipe; then some reading.
        for (int i = 0; i < 5 && !done; ++i) {
            ::pthread_kill(writer_id, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int i = 0; i < 16 && open; ++i) {
            const ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
            open = n > 0;  // 0: the writer is done and closed its end
            if (open) received.append(buffer, static_cast<size_t>(n));
        }
    }
    writer.join();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_GT(g_signals.load(), 0);
    EXPECT_GT(rounds, 1);
}

TEST(WriteAll, FailureSaysWhyAndHowFarItGot) {
    // A full device takes nothing.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    size_t written = 99;
    errno = 0;
    const Status status = writeAll(full, "abc", &written);
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.error(), "No space left on device");
    EXPECT_EQ(written, 0u);

    // A reader that goes away part-way: what went into the pipe is counted.
    ScopedSignal no_sigpipe(SIGPIPE, SIG_IGN);
    Pipe pipe;
    const std::string sent = pattern(1 << 20);
    std::thread reader([&] {
        char buffer[4096];
        size_t got = 0;
        while (got < 100000) got += static_cast<size_t>(::read(pipe.fds[0], buffer, sizeof buffer));
        pipe.closeEnd(0);
    });
    const Status cut = writeAll(pipe.fds[1], sent, &written);
    reader.join();
    EXPECT_FALSE(cut);
    EXPECT_EQ(cut.error(), "Broken pipe");
    EXPECT_GE(written, 100000u);
    EXPECT_LT(written, sent.size());
}

TEST(PositionedIo, WritesAndReadsExactlyAtTheirOffset) {
    test::TempDir dir;
    const fs::path path = dir / "file";
    test::writeFile(path, "0123456789");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pwriteAll(fd, "abc", 4));
    ASSERT_TRUE(pwriteAll(fd, "XY", 12));  // past the end: the gap reads as zeros
    char got[6] = {};
    ASSERT_TRUE(preadAll(fd, got, 6, 2));
    EXPECT_EQ(std::string(got, 6), "23abc7");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);  // the file position is not moved

    const Status past_end = preadAll(fd, got, 4, 12);
    EXPECT_FALSE(past_end);
    EXPECT_EQ(past_end.error(), "the file ended early");
    ::close(fd);
    EXPECT_EQ(test::readFile(path), std::string("0123abc789\0\0XY", 14));

    const Status closed = preadAll(fd, got, 1, 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(closed.error(), "Bad file descriptor");
}

TEST(WholeFiles, FailuresNameTheFileAndTheReason) {
    test::TempDir dir;
    std::string bytes = "kept";
    const Status missing = readWholeFile(dir / "none", bytes);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot open " + (dir / "none").string() + ": No such file or directory");
    EXPECT_EQ(bytes, "kept");

    const fs::path nowhere = dir / "no" / "file";
    const Status unwritable = writeFileAtomically(nowhere, "data");
    EXPECT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(),
              "cannot create a temporary file for " + nowhere.string() + ": No such file or directory");

    // A folder in the file's place: the temporary is written and then cannot be put there.
    fs::create_directories(dir / "folder" / "inner");
    const Status blocked = writeFileAtomically(dir / "folder", "data");
    EXPECT_EQ(blocked.error(), "cannot put in place " + (dir / "folder").string() + ": Is a directory");

    ASSERT_TRUE(writeFileAtomically(dir / "file", "data"));
    EXPECT_TRUE(readWholeFile(dir / "file", bytes).error().empty());
    EXPECT_EQ(bytes, "data");
}

}  // namespace
}  // namespace keelvault
