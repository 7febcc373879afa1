// Servers that stop answering, stops while connecting, connections that
// break in the middle of a run: every run ends, with one line that says why.

#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/engines.h"
#include "core/engine/execute_script_engine.h"
#include "core/engine/restore_engine.h"
#include "script_engine_harness.h"
#include "support/own_server.h"
#include "support/silent_port.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::EngineHarness;
using test::restoreEntry;

void writeSettings(EngineHarness& h, const std::string& text) {
    test::writeFile(h.dir / kSettingsFileName, text);
}

unsigned int timeoutOption(MYSQL* mysql, mysql_option option) {
    unsigned int seconds = 0;
    mysql_get_option(mysql, option, &seconds);
    return seconds;
}

TEST(ConnectionTimeouts, EveryRunConnectionTakesTheRunsTimeOuts) {
    KEELVAULT_REQUIRE_SERVER(1);
    struct Case {
        std::string settings;
        unsigned int connect, read, write;
    };
    for (const Case& c : std::vector<Case>{{"", 10, 3600, 600},
                                           {"connect_timeout = 3\nread_timeout = 4\nwrite_timeout = 5\n", 3, 4, 5}}) {
        EngineHarness h;
        writeSettings(h, c.settings);
        h.run([&](RunContext& context) {
            MySqlSession session;
            session.registerWith(context);
            EXPECT_TRUE(session.open(test::testServerSettings(1))) << session.error().text;
            EXPECT_EQ(timeoutOption(session.native(), MYSQL_OPT_CONNECT_TIMEOUT), c.connect) << c.settings;
            EXPECT_EQ(timeoutOption(session.native(), MYSQL_OPT_READ_TIMEOUT), c.read) << c.settings;
            EXPECT_EQ(timeoutOption(session.native(), MYSQL_OPT_WRITE_TIMEOUT), c.write) << c.settings;
            return EngineResult::Finished;
        });
    }
}

// A task of `type` whose first connection goes to `server`.
void prepareTask(EngineHarness& h, int type, const CServerSettings& server) {
    h.task.task_type = static_cast<uint8_t>(type);
    h.task.source = server;
    h.task.destination = server;
    CDatabaseItem database;
    database.selected = 2;
    database.name = "kv_cf_any";
    h.task.databases = {database};
    h.task.backup_options.backup_directory = (h.dir / "backups").string();
    h.task.export_options.directory = (h.dir / "export").string();
    h.task.export_tables = {CTableItem{1, kKindTable, "kv_cf_any", "t"}};
    h.task.script = {"SELECT 1;"};
    h.task.restore_files = {restoreEntry(0, h.dir / "never.sql")};
}

EngineResult runType(EngineHarness& h) {
    registerBuiltinEngines(h.env);
    const Engine engine = h.env.findEngine(h.task.task_type);
    EXPECT_TRUE(engine) << int(h.task.task_type);
    return engine ? h.run(engine) : EngineResult::Failed;
}

// The worker's way of stopping a run that does not return: a stop request,
// then every registered connection cancelled, again and again until the run
// is over (the worker does it once; more often finds more races).
std::jthread stopAfter(EngineHarness& h, std::chrono::milliseconds delay) {
    return std::jthread([&h, delay](std::stop_token done) {
        std::this_thread::sleep_for(delay);
        h.stop.request_stop();
        while (!done.stop_requested()) {
            h.connections.cancelAll();
            std::this_thread::yield();
        }
    });
}

// A server that takes the connection and never answers: a stop while
// connecting makes the run canceled, not failed, in every engine; the
// connect time-out bounds the connect.
TEST(ConnectionStops, StopWhileConnectingIsACancelInEveryEngine) {
    test::SilentPort silent;
    CServerSettings server = test::testServerSettings(1);
    server.host = "127.0.0.1";
    server.port = silent.port();
    for (const int type :
         {kTypeBackupToFiles, kTypeBackupToServer, kTypeExport, kTypeExecuteScript, kTypeRestoreFromFiles}) {
        SCOPED_TRACE("task type " + std::to_string(type));
        EngineHarness h;
        writeSettings(h, "connect_timeout = 1\n");
        prepareTask(h, type, server);
        std::jthread stopper = stopAfter(h, std::chrono::milliseconds(200));
        EXPECT_EQ(runType(h), EngineResult::Canceled);
        EXPECT_EQ(h.texts(kLogError), std::vector<std::string>{});
    }
}

// Cancels that keep coming from the first moment of a connect to a real
// server land at every stage of it; nothing breaks. (Cancelling a handle
// whose connect is in progress crashed the client library.)
TEST(ConnectionStops, CancelsAtEveryStageOfAConnectAreSafe) {
    KEELVAULT_REQUIRE_SERVER(1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        EngineHarness h;
        std::jthread stopper = stopAfter(h, std::chrono::milliseconds(0));
        const EngineResult result = h.run([&](RunContext& context) {
            MySqlSession session;
            session.registerWith(context);
            if (!session.open(test::testServerSettings(1))) return connectFailed(context, session);
            // Connected before the stop came: it still comes.
            while (!context.stopRequested()) std::this_thread::yield();
            return EngineResult::Canceled;
        });
        stopper.request_stop();
        stopper.join();
        EXPECT_EQ(result, EngineResult::Canceled) << attempt;
        EXPECT_EQ(h.texts(kLogError), std::vector<std::string>{}) << attempt;
    }
}

TEST(ConnectionTimeouts, PausedServerFailsTheConnectAtItsTimeOut) {
    test::OwnServer server;
    KEELVAULT_REQUIRE(server.started(), "a server of the test's own: " + server.startOutput());
    server.pause();
    for (const int type : {kTypeExecuteScript, kTypeRestoreFromFiles}) {
        EngineHarness h;
        writeSettings(h, "connect_timeout = 1\n");
        prepareTask(h, type, server.settings());
        EXPECT_EQ(runType(h), EngineResult::Failed);
        const std::vector<std::string> errors = h.texts(kLogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("Failed to connect to the MySQL server!  Error NO. ")) << errors[0];
    }
}

// A run whose server stops answering in the middle (paused) or goes away
// (killed) ends with one error line, whatever its continue options say.
TEST(ConnectionFaults, ServerGoneMidRunEndsTheRunWithOneLine) {
    std::string rows;
    for (int id = 1; id <= 3000; ++id) {
        // Row 5 repeats row 1: its failure is where the server goes.
        rows += "INSERT INTO kv_cf.t VALUES (" + std::to_string(id == 5 ? 1 : id) + ");\n";
    }
    const std::vector<std::string> script = cutScriptText(rows);

    enum Fault { Kill, Pause };
    struct Case {
        Fault fault;
        int type;
        CBufferOptions buffer;
    };
    const std::vector<Case> cases = {
        {Pause, kTypeRestoreFromFiles, {0, 0}}, {Pause, kTypeRestoreFromFiles, {2, 0}},
        {Pause, kTypeExecuteScript, {0, 0}},    {Kill, kTypeRestoreFromFiles, {1, 100}},
        {Kill, kTypeExecuteScript, {0, 0}},
    };
    // A paused server is resumed and serves the next case; each kill needs a new one.
    std::unique_ptr<test::OwnServer> server;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault == Kill ? "kill" : "pause") + " type " + std::to_string(c.type) + " mode " +
                     std::to_string(c.buffer.mode));
        if (!server || c.fault == Kill) server = std::make_unique<test::OwnServer>();
        KEELVAULT_REQUIRE(server->started(), "a server of the test's own: " + server->startOutput());
        {
            MySqlSession admin;
            ASSERT_TRUE(admin.open(server->settings()));
            ASSERT_TRUE(admin.execute("DROP DATABASE IF EXISTS kv_cf"));
            ASSERT_TRUE(admin.execute("CREATE DATABASE kv_cf"));
            ASSERT_TRUE(admin.execute("CREATE TABLE kv_cf.t (id INT PRIMARY KEY)"));
        }
        EngineHarness h;
        writeSettings(h, "read_timeout = 2\n");
        prepareTask(h, c.type, server->settings());
        test::writeFile(h.dir / "rows.sql", rows);
        h.task.restore_files = {restoreEntry(0, h.dir / "rows.sql"), restoreEntry(0, h.dir / "rows.sql")};
        h.task.restore_options = {1, 1};
        h.task.buffer_options = c.buffer;
        h.task.script = script;
        h.env.log_listener = [&](const CTask&, const LogRecord& record) {
            if (!record.text.starts_with("Failed to execute")) return;
            if (c.fault == Kill) server->kill();
            if (c.fault == Pause) server->pause();
        };
        EXPECT_EQ(runType(h), EngineResult::Failed);
        server->resume();

        const std::vector<std::string> errors = h.texts(kLogError);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(errors[0].starts_with("Failed to execute the SQL statement")) << errors[0];
        EXPECT_TRUE(errors[0].ends_with("INSERT INTO kv_cf.t VALUES (1)")) << errors[0];
        EXPECT_EQ(errors[1], kConnectionLostLogText);
        // The second file is never begun.
        const std::vector<std::string> lines = h.texts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Restoring...  " + (h.dir / "rows.sql").string()),
                  c.type == kTypeRestoreFromFiles ? 1 : 0);
        EXPECT_LT(h.texts().size(), 20u);
        EXPECT_FALSE(h.logged("Finished"));
    }
}

}  // namespace
}  // namespace keelvault
