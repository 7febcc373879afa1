/*
 * Drives an engine function against a throwaway data folder, reads its task log back, and gives
 * tests small helpers for the two test servers. EngineHarness owns the task, environment, stop
 * source and connection registry. run builds a RunContext from them, hands it to the engine and
 * checks afterwards that the registry is empty. log, texts and logged then read back the records
 * the engine wrote to the task's log file. The free functions open sessions, run statements and
 * queries, checksum tables, build mariadb tool commands, load the Sakila sample, and write gzip
 * files or restore entries for restore tests.
 */
#pragma once

// Runs the script and restore engines outside a worker and reads back what
// they logged, plus small helpers to look at the test servers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/mysql_session.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"
#include "core/scheduler/task_environment.h"
#include "support/sample_database.h"
#include "support/test_support.h"

namespace keelvault::test {

class EngineHarness {
public:
    // Points the data folder at the temporary directory, so everything a run writes lands under
    // dir and goes away with it; log_name is the file that log() reads back.
    EngineHarness() {
        env.data_folder = dir.path();
        task.name = "script run";
        task.log_name = "script_run.log";
    }

    EngineResult run(const std::function<EngineResult(RunContext&)>& engine) {
        // A fresh context for each call, sharing the harness's registry and the token of its stop
        // source; calling stop.request_stop() before run shows how an engine meets a stop.
        RunContext context(task, env, stop.get_token(), connections);
        const EngineResult result = engine(context);
        // Every connection an engine registers must be gone from the registry by the time it
        // returns, whatever the result.
        EXPECT_EQ(connections.size(), 0u) << "a connection was left registered";
        return result;
    }

    std::vector<LogRecord> log() const { return readAllLog(env.logsFolder(), task.log_name); }

    // A negative level keeps every record, any other value only records of exactly that level; the
    // log file is read again on every call.
    std::vector<std::string> texts(int level = -1) const {
        std::vector<std::string> out;
        for (const LogRecord& record : log()) {
            if (level < 0 || record.level == level) out.push_back(record.text);
        }
        return out;
    }

    // Compares whole record texts; a line that only contains text does not count.
    bool logged(const std::string& text) const {
        for (const std::string& line : texts()) {
            if (line == text) return true;
        }
        return false;
    }

    // Deletes the log file, so the next log() sees only what later runs write.
    void clearLog() { std::filesystem::remove(env.logsFolder() / task.log_name); }

    TempDir dir;
    TaskEnvironment env;
    CTask task;
    ConnectionRegistry connections;
    std::stop_source stop;
};

// A session on test server 1 or 2; fails the test when it cannot connect.
inline std::unique_ptr<MySqlSession> connectTo(int which) {
    auto session = std::make_unique<MySqlSession>();
    EXPECT_TRUE(session->open(testServerSettings(which))) << session->error().text;
    return session;
}

inline void execOrFail(MySqlSession& session, const std::string& sql) {
    EXPECT_TRUE(session.execute(sql)) << sql << ": " << session.error().text;
}

// Every row of a query, its columns joined by '|'.
inline std::vector<std::string> queryRows(MySqlSession& session, const std::string& sql) {
    std::vector<std::string> rows;
    StoredResult result = session.storeQuery(sql);
    EXPECT_TRUE(result) << sql << ": " << session.error().text;
    if (!result) return rows;
    RowView row;
    while (result.next(row)) {
        std::string line;
        for (unsigned i = 0; i < row.count; ++i) {
            if (i) line += '|';
            // NULL columns come out as the word NULL, and columns are joined with '|', so a row
            // (1, NULL) gives "1|NULL".
            line += row[i] ? std::string(row.view(i)) : "NULL";
        }
        rows.push_back(line);
    }
    return rows;
}

// CHECKSUM TABLE of every base table of a database, by table name.
inline std::map<std::string, std::string> tableChecksums(int which, const std::string& database) {
    auto session = connectTo(which);
    std::map<std::string, std::string> sums;
    for (const std::string& table :
         queryRows(*session, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + database +
                                 "' AND TABLE_TYPE='BASE TABLE'")) {
        const auto rows = queryRows(*session, "CHECKSUM TABLE `" + database + "`.`" + table + "`");
        // CHECKSUM TABLE returns the table name and its checksum; the text after the last '|' is
        // the checksum, so "db.t|123456" gives "123456". A query that returns no row gives "?".
        sums[table] = rows.empty() ? "?" : rows.front().substr(rows.front().rfind('|') + 1);
    }
    return sums;
}

// The mariadb command-line tools against test server 1 or 2.
inline std::string toolCommand(const std::string& tool, int which) {
    const TestServers servers = testServers();
    // A which of 1 selects port1 and any other value port2; --no-defaults keeps the machine's
    // option files out of the command.
    return tool + " --no-defaults -h" + servers.host + " -P" +
           std::to_string(which == 1 ? servers.port1 : servers.port2) + " -u" + servers.user;
}

inline int shell(const std::string& command) {
    // Returns std::system's status unchanged: 0 when the shell command succeeded, anything else
    // otherwise.
    return std::system(command.c_str());
}

// Loads the Sakila sample into `database` on a server (the sample's own name replaced).
inline bool loadSakila(int which, const std::string& database) {
    for (const char* part : {"schema", "data"}) {
        // The schema part goes first, so the data part finds its tables. sed turns every whole
        // word sakila into the target name. A failing part returns false before the next part
        // runs.
        const std::string command =
            sakilaCatCommand(part) + " | sed 's/\\bsakila\\b/" + database + "/g' | " + toolCommand("mariadb", which);
        if (shell(command) != 0) return false;
    }
    return true;
}

inline void writeGzipFile(const std::filesystem::path& path, const std::string& bytes) {
    // Mode "wb6" writes one gzip member at compression level 6. A failing ASSERT returns from this
    // helper only; the calling test goes on.
    gzFile gz = gzopen(path.c_str(), "wb6");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

// kind is stored as given, full_path holds the whole path and file_name only its last component.
inline CRestoreFile restoreEntry(uint8_t kind, const std::filesystem::path& path) {
    CRestoreFile file;
    file.kind = kind;
    file.full_path = path.string();
    file.file_name = path.filename().string();
    return file;
}

}  // namespace keelvault::test
