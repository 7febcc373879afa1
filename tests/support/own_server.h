#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/model/task.h"
#include "support/test_support.h"

namespace keelvault::test {

// A MariaDB server of the test's own, started by scripts/mariadb-server.sh in
// a temporary folder, for the faults a shared server must not suffer: killed
// mid-run, stopped (SIGSTOP) so that it hangs, restarted. Starting one takes
// a few seconds. Stopped and removed with the object.
class OwnServer {
public:
    // `server_arguments` go to the server after the usual ones (for
    // example "--log-bin=mysql-bin --server-id=1"); each word is passed as it is.
    explicit OwnServer(const std::string& server_arguments = "") {
        // A start that fails (a port taken between its choice and its use,
        // a busy machine) is tried once more in a fresh folder.
        for (int attempt = 0; attempt < 2 && port_ == 0; ++attempt) {
            if (attempt > 0) stopScript();
            std::error_code ec;
            std::filesystem::remove_all(dir_.path() / "server", ec);
            const std::string command = std::string(KEELVAULT_SOURCE_DIR) + "/scripts/mariadb-server.sh start '" +
                                        dir_.path().string() + "/server' '' " + server_arguments + " 2>&1";
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char line[256];
                std::string out;
                while (std::fgets(line, sizeof line, pipe)) out += line;
                if (::pclose(pipe) == 0) port_ = std::atoi(out.c_str());
                output_ = out;
            }
        }
    }
    ~OwnServer() {
        resume();
        stopScript();
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool started() const { return port_ > 0; }
    // What the start script printed (its error log when the start failed).
    const std::string& startOutput() const { return output_; }
    int port() const { return port_; }
    CServerSettings settings() const {
        CServerSettings s = testServerSettings(1);
        s.connection_name = "own-server";
        s.host = "127.0.0.1";
        s.port = port_;
        s.user = "root";
        s.password.clear();
        return s;
    }
    pid_t pid() const {
        const std::string text = readFile(dir_.path() / "server" / "server.pid");
        return static_cast<pid_t>(std::atoi(text.c_str()));
    }
    // The server dies at once, as in a crash or an out-of-memory kill.
    void kill() {
        const pid_t p = pid();
        if (p > 0) {
            ::kill(p, SIGKILL);
            for (int i = 0; i < 200 && ::kill(p, 0) == 0; ++i) ::usleep(10000);
        }
    }
    // The server stops answering but keeps its connections open. A stop
    // signal takes effect a moment after it is sent; on a busy machine the
    // server could still answer a query sent right after, so this waits
    // until every thread of it is stopped.
    void pause() {
        signal(SIGSTOP);
        const pid_t p = pid();
        if (p <= 0) return;
        const std::filesystem::path tasks = "/proc/" + std::to_string(p) + "/task";
        for (int i = 0; i < 500; ++i) {
            bool all = true;
            std::error_code ec;
            for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
                std::FILE* f = std::fopen((task.path() / "stat").c_str(), "r");
                if (!f) continue;
                char line[512] = {};
                const size_t n = std::fread(line, 1, sizeof line - 1, f);
                std::fclose(f);
                // The state follows the parenthesised command name.
                const char* close = std::strrchr(line, ')');
                if (n == 0 || !close || close[1] != ' ' || (close[2] != 'T' && close[2] != 't')) all = false;
            }
            if (all) return;
            ::usleep(2000);
        }
    }
    void resume() { signal(SIGCONT); }

private:
    void stopScript() {
        std::system((std::string(KEELVAULT_SOURCE_DIR) + "/scripts/mariadb-server.sh stop '" + dir_.path().string() +
                     "/server' >/dev/null 2>&1")
                        .c_str());
    }
    void signal(int sig) {
        const pid_t p = pid();
        if (p > 0) ::kill(p, sig);
    }

    TempDir dir_;
    int port_ = 0;
    std::string output_;
};

// A small file system of its own (tmpfs) for full-disk faults; needs root.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace keelvault::test

// A test that needs a server of its own or a small disk: with CI=true a
// missing one is a failure, elsewhere the test is skipped.
#define KEELVAULT_REQUIRE(condition, what)                                \
    do {                                                                  \
        if (!(condition)) {                                               \
            if (::keelvault::test::serversRequired()) {                   \
                FAIL() << (what) << " is not available (CI requires it)"; \
            } else {                                                      \
                GTEST_SKIP() << (what) << " is not available";            \
            }                                                             \
        }                                                                 \
    } while (0)
