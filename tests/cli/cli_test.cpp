// The command-line program: show from a file built byte by byte, list, log,
// run through the worker cycle, and the service as a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/cli_common.h"
#include "cli/cli_harness.h"
#include "cli/host/test_engines.h"
#include "core/model/options_file.h"
#include "core/model/run_history.h"
#include "core/model/task_list_file.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/platform/service_probe.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::readFile;
using test::runCli;
using test::ScopedDataHome;
using test::TempDir;

// --- a writer of the task list layout, independent of the code under test ---
struct Bytes {
    // The bytes written so far, in file order.
    std::string s;
    void u8(int v) { s.push_back(static_cast<char>(v)); }
    // Writes the low 32 bits little-endian, lowest byte first, so 3310 becomes EE 0C 00 00; the
    // cast cuts wider or negative values to 32 bits.
    void i32(int64_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    // Writes a 4-byte length, then each byte XORed with 0x6B. The length counts bytes before
    // masking, so the UTF-8 "sécret" gives 7.
    void text(const std::string& t) {
        i32(static_cast<int64_t>(t.size()));
        for (char c : t) s.push_back(static_cast<char>(c ^ 0x6B));
    }
    // Each field becomes its own 4-byte value; task times pass seven fields, while the backup
    // entry's time passes six.
    void time(std::initializer_list<int> v) {
        for (int x : v) i32(x);
    }
    // Writes one connection in the layout's order: name, host, port, user, password, an empty
    // database, a fixed comment, then four one-byte flags. The flags have distinct values so a
    // swap between two of them would show in the output.
    void server(const std::string& name, const std::string& host, int port, const std::string& user,
                const std::string& password) {
        text(name);
        text(host);
        i32(port);
        text(user);
        text(password);
        text("");      // database
        text("note");  // comment
        u8(1);         // save password
        u8(0);         // compression
        u8(1);         // ssl
        u8(7);         // reserved flag 2
    }
};

// A task list with one type-4 task whose every part holds a distinctive value.
std::string handBuiltTaskList() {
    Bytes b;
    // The same 32-bit value comes before and after the task count of 1 and is written again at the
    // very end, bracketing the single task.
    b.i32(0xDABDFE90);
    b.i32(1);
    b.i32(0xDABDFE90);
    b.text("2024357890");                   // ref_text
    b.u8(1);                                // run_now
    b.text("Nightly \"sales\"");            // name
    b.text("line1\r\nline2");               // comment
    b.u8(4);                                // type
    b.u8(1);                                // status
    b.time({2024, 3, 5, 7, 8, 9, 3});       // created_at
    b.time({2024, 3, 6, 1, 2, 3, 4});       // started_at
    b.time({0, 0, 0, 0, 0, 0, 0});          // last_run
    b.time({2025, 12, 31, 23, 59, 0, 4});   // next_run
    b.text("Nightly sales_202435789.log");  // log_name
    // The password's UTF-8 bytes are split into two literals because a hex escape keeps taking hex
    // digits, so \xa9cret would swallow the c. The printed value must read sécret.
    b.server("prod", "db.example", 3310, "backup",
             "s\xc3\xa9"
             "cret");
    // A second connection whose empty name and password each write only a zero length.
    b.server("", "localhost", 3306, "root", "");
    b.u8(2);  // export format XML
    // The export directory, then four separators; three of them must be escaped in JSON, so the
    // expected output also checks escaping.
    b.text("/srv/export");
    b.text(",");
    b.text("\"");
    b.text("\\");
    b.text("\n");
    b.u8(1);
    b.i32(1);  // export tables
    b.u8(2);
    b.u8(1);
    b.text("sakila");
    b.text("actor");
    // The values cycle 0, 1, 2, so the last byte (i = 28) is 1, which is how the expected flags
    // list ends.
    for (int i = 0; i < 29; ++i) b.u8(i % 3);  // option bytes
    b.text("/srv/same.sql");
    b.text("/srv/backups");
    b.text("%HOST%_%DATE%");
    b.u8(2);  // retention kind
    b.i32(5);
    b.u8(1);
    b.u8(0);
    b.u8(9);
    b.u8(1);
    b.text("bk_%DATABASE%");
    b.u8(1);  // gzip
    b.i32(9);
    b.i32(1);  // databases
    b.u8(1);
    b.text("sakila");
    // Two tables in the one database, film with kind 1 and film_list with kind 2, both with
    // selected 2.
    b.i32(2);
    b.u8(2);
    b.u8(1);
    b.text("sakila");
    b.text("film");
    b.u8(2);
    b.u8(2);
    b.text("sakila");
    b.text("film_list");
    b.u8(2);  // schedule: every week
    b.i32(23);
    b.i32(45);
    // Only indexes 1 and 5 are set, giving week_days [0,1,0,0,0,1,0].
    for (int i = 0; i < 7; ++i) b.u8(i == 1 || i == 5);
    // Only the last of the 31 month days is set.
    for (int i = 0; i < 31; ++i) b.u8(i == 30);
    // Year, month and day, then 3 for every_n_days and 15 for interval_minutes, in the order the
    // expected schedule object lists them.
    b.i32(2026);
    b.i32(2);
    b.i32(28);
    b.i32(3);
    b.i32(15);
    b.i32(2);  // script
    b.text("SELECT 1");
    b.text("DELETE FROM t WHERE a='x'");
    b.i32(1);  // backups
    // This time has six fields and no day of week, matching the six time keys in the expected
    // backup object.
    b.time({2024, 1, 2, 3, 4, 5});
    b.u8(2);
    b.u8(1);
    b.u8(0);
    b.text("/srv/backups/20240102_030405");
    b.i32(2);
    b.text("/srv/backups/a.sql.gz");
    b.text("/srv/backups/b.sql.gz");
    b.u8(0);
    b.u8(1);   // restore options
    b.i32(1);  // restore files
    b.u8(1);
    b.text("a.sql.gz");
    b.text("/srv/a.sql.gz");
    // The restore file's size, 12345, followed by a seven-field time.
    b.i32(12345);
    b.time({2024, 1, 2, 3, 4, 5, 3});
    b.u8(1);
    b.i32(500);  // buffer
    b.i32(0xDABDFE90);
    return b.s;
}

// JSON text without the white space outside strings, for exact matching.
std::string compact(const std::string& json) {
    std::string out;
    bool in_string = false;
    // Outside strings it drops spaces, tabs, CR and LF. Inside a string a backslash copies the
    // next character too, so an escaped quote as in "a \"b\"" does not end the string early.
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) {
                out += json[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Makes a manual script task unless a schedule kind is given. applyScheduleStatus runs after the
// kind is set so the status fits it: the list tests read Waiting... for a daily task and Stop for
// a manual one.
CTask scriptTask(const std::string& name, std::vector<std::string> script, uint8_t schedule_kind = kScheduleManual) {
    CTask t;
    t.name = name;
    t.task_type = kTypeExecuteScript;
    t.log_name = name + "_2024111.log";
    t.script = std::move(script);
    t.schedule.kind = schedule_kind;
    t.schedule.hour = 3;
    t.applyScheduleStatus();
    return t;
}

// The show command must print every stored field of the one task; each field is checked as a
// fragment of the compacted JSON.
TEST(CliShow, PrintsEveryStoredValueOfAHandBuiltFile) {
    TempDir dir;
    const fs::path file = dir / "other.tsk";
    test::writeFile(file, handBuiltTaskList());
    const Outcome o = runCli({"show", "--tasks", file.string(), "--show-passwords"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string j = compact(o.out);
    // Without the option the passwords are masked.
    const std::string masked = compact(runCli({"show", "--tasks", file.string()}).out);
    EXPECT_EQ(masked.find("sécret"), std::string::npos) << masked;
    // The user is shown, but the password is replaced by four asterisks.
    EXPECT_NE(masked.find(R"("user":"backup","password":"****","database")"), std::string::npos) << masked;
    // Each fragment spans neighbouring keys, so it also checks their order and that no other key
    // sits between them.
    for (
        const char* expected : {
            R"("ref_text":"2024357890","run_now":1,"name":"Nightly \"sales\"","comment":"line1\r\nline2")",
            R"("task_type":4,"status":1,"created_at":[2024,3,5,7,8,9,3],"started_at":[2024,3,6,1,2,3,4])",
            R"("last_run":[0,0,0,0,0,0,0],"next_run":[2025,12,31,23,59,0,4])",
            R"("source":{"connection_name":"prod","host":"db.example","port":3310,"user":"backup",)"
            R"("password":"sécret","database":"","comment":"note","save_password":1,"use_compression":0,)"
            R"("use_ssl":1,"reserved_flag_2":7})",
            R"("export_options":{"format":2,"directory":"/srv/export","fields_terminated_by":",",)"
            R"("fields_enclosed_by":"\"","fields_escaped_by":"\\","lines_terminated_by":"\n","column_names_on_top":1})",
            R"("export_tables":[{"selected":2,"kind":1,"database":"sakila","table":"actor"}])",
            R"("flags":[0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0,1],"same_file_path":"/srv/same.sql")",
            R"("file_name_format":"%HOST%_%DATE%","retention_kind":2,"retention_limit":5,"date_time_subdirectory":1,)"
            R"("unix_newlines":0,"reserved_36":9,"new_database":1,"destination_database":"bk_%DATABASE%","gzip":1,)"
            R"("compression_level":9})",
            R"("databases":[{"selected":1,"name":"sakila","tables":[{"selected":2,"kind":1,"database":"sakila",)"
            R"("table":"film"},{"selected":2,"kind":2,"database":"sakila","table":"film_list"}]}])",
            R"("schedule":{"kind":2,"hour":23,"minute":45,"week_days":[0,1,0,0,0,1,0],"month_days":[0,0,0,0,0,0,)"
            R"(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1],"year":2026,"month":2,"day":28,"every_n_days":3,)"
            R"("interval_minutes":15})",
            R"("script":["SELECT 1","DELETE FROM t WHERE a='x'"])",
            R"("backups":[{"year":2024,"month":1,"day":2,"hour":3,"minute":4,"second":5,"file_mode":2,"file_type":1,)"
            R"("reserved":0,"subdirectory":"/srv/backups/20240102_030405","files":["/srv/backups/a.sql.gz",)"
            R"("/srv/backups/b.sql.gz"]}])",
            R"("restore_options":{"continue_on_sql_error":0,"continue_on_file_error":1})",
            R"("restore_files":[{"kind":1,"file_name":"a.sql.gz","full_path":"/srv/a.sql.gz","size":12345,)"
            R"("year":2024,"month":1,"day":2,"hour":3,"minute":4,"second":5,"day_of_week":3}])",
            R"("buffer_options":{"mode":1,"records":500}}])",
        }) {
        EXPECT_NE(j.find(expected), std::string::npos) << "missing: " << expected << "\nin: " << j;
    }
}

TEST(CliShow, BadInputsFailWithAMessage) {
    TempDir dir;
    std::string damaged = handBuiltTaskList();
    // Dropping the last 7 bytes removes the closing 4-byte value and 3 of the 4 bytes of the
    // buffer record count, so loading has to fail partway through the task.
    damaged.resize(damaged.size() - 7);
    test::writeFile(dir / "damaged.tsk", damaged);
    test::writeFile(dir / "foreign.tsk", "PK\x03\x04 not a task list");
    const struct {
        std::vector<std::string> words;
        const char* error_part;
    } cases[] = {
        {{"show", "--tasks", (dir / "missing.tsk").string()}, "does not exist"},
        {{"show", "--tasks", (dir / "damaged.tsk").string()}, "failed to load"},
        {{"show", "--tasks", (dir / "foreign.tsk").string()}, "failed to load"},
        {{"show", "--tasks"}, "--tasks: 1 required FILE missing"},
        {{"show", "--bogus"}, "unknown option"},
        {{"frobnicate"}, "unknown command"},
    };
    // Every failure must exit with 1, name the problem on stderr and print nothing on stdout.
    for (const auto& c : cases) {
        const Outcome o = runCli(c.words);
        EXPECT_EQ(o.status, 1) << c.words[0];
        EXPECT_NE(o.err.find(c.error_part), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
}

// list prints one tab-separated row per task, with the last run written in the date and time
// formats from the saved options. With these values, 2006-01-02 15:04:05 prints as Mon, 2006-01-02
// 03:04 P.M, and a task that never ran leaves that column empty.
TEST(CliList, PrintsRowsInTheOptionsFormats) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CSystemOptions options;
    options.date_format = 3;
    options.time_format = 2;
    ASSERT_TRUE(saveOptions(optionsFilePath(home.dataFolder()), options));
    CTaskList list;
    CTask daily = scriptTask("Daily", {"say hi"}, kScheduleEveryDay);
    daily.last_run = {2006, 1, 2, 15, 4, 5, 2};
    list.append(daily);
    list.append(scriptTask("Adhoc", {}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));

    const Outcome o = runCli({"list"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "Daily\tWaiting...\tMon, 2006-01-02 03:04 P.M\t\tExecute SQL script\tEvery Day\n"
              "Adhoc\tStop\t\t\tExecute SQL script\tManual\n");
}

TEST(CliList, SaysWhatTheDesktopShowsForTheTasksItRuns) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CTaskList list;
    list.append(scriptTask("Daily", {"say hi"}, kScheduleEveryDay));
    list.append(scriptTask("Adhoc", {}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));
    // Both names plus their tab take 6 characters, so the tab found from index 6 ends the status
    // column, and each entry is name, tab, status.
    const auto statuses = [] {
        std::vector<std::string> out;
        std::istringstream lines(runCli({"list"}).out);
        for (std::string line; std::getline(lines, line);) out.push_back(line.substr(0, line.find('\t', 6)));
        return out;
    };
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Daily\tWaiting...", "Adhoc\tStop"}));
    // While the desktop lock file is held, list shows the scheduled task as run by the desktop;
    // the manual task still reads Stop.
    ServiceLock desktop;
    ASSERT_TRUE(desktop.acquireFile(home.dataFolder() / kDesktopLockFileName));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Daily\tWaiting (desktop)", "Adhoc\tStop"}));
}

// The exit status is 0 for a clean run and 2 when the log recorded an error, whether or not the
// script went on. It is 1 when the run cannot start at all.
TEST(CliRunAndLog, ExitStatusFollowsWhatTheRunLogged) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    const fs::path file = tasksFilePath(home.dataFolder());
    CTaskList list;
    list.append(scriptTask("clean", {"say step one", "say step two"}));
    list.append(scriptTask("warned", {"error table t is damaged", "say went on"}));
    list.append(scriptTask("broken", {"fail"}));
    list.append(scriptTask("daily", {"say scheduled"}, kScheduleEveryDay));
    CTask other = scriptTask("no engine", {});
    // Export has no test engine, so run must refuse this task with status 1.
    other.task_type = kTypeExport;
    list.append(other);
    ASSERT_TRUE(saveTaskList(file, list));

    const struct {
        const char* name;
        int status;
        std::vector<std::string> lines;  // texts in order, after "Running..."
    } cases[] = {
        {"clean", 0, {"General Info\tstep one", "General Info\tstep two", "General Info\tFinished"}},
        {"warned", 2, {"Error Info\ttable t is damaged", "General Info\twent on", "General Info\tFinished"}},
        {"broken", 2, {"Error Info\tScripted failure"}},
        {"daily", 0, {"General Info\tscheduled", "General Info\tFinished"}},
    };
    for (const auto& c : cases) {
        const Outcome o = runCli({"run", c.name});
        EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.out << o.err;
        size_t pos = o.out.find("General Info\tRunning...");
        ASSERT_NE(pos, std::string::npos) << o.out;
        // Each search starts from the previous match, so the lines must also appear in this order.
        for (const std::string& line : c.lines) {
            pos = o.out.find(line, pos);
            EXPECT_NE(pos, std::string::npos) << c.name << ": missing " << line << " in\n" << o.out;
        }
        // The same lines are in the task's log, in the text export form.
        const Outcome log = runCli({"log", c.name});
        // The log command prints each record with a tab before the level and CR LF at the end.
        EXPECT_EQ(log.status, 0);
        EXPECT_NE(log.out.find("\tGeneral Info\tRunning...\r\n"), std::string::npos) << log.out;
        EXPECT_NE(log.out.find(c.lines.front() + "\r\n"), std::string::npos) << log.out;
    }

    // The runs were saved back: last_run is set, the scheduled task keeps its status.
    CTaskList saved;
    ASSERT_TRUE(loadTaskList(file, saved));
    ASSERT_EQ(saved.count(), 5);
    // Only the four tasks that ran get last_run, while the export task was refused. After its run
    // the daily task is back to waiting and the manual one is idle, and ref_text is unchanged.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(saved.at(i).last_run.isSet()) << saved.at(i).name;
    EXPECT_EQ(saved.at(3).status.load(), kStatusWaiting);
    EXPECT_EQ(saved.at(0).status.load(), kStatusIdle);
    EXPECT_EQ(saved.at(0).ref_text, list.at(0).ref_text);

    EXPECT_EQ(runCli({"run", "no engine"}).status, 1);
    EXPECT_EQ(runCli({"run", "nobody"}).status, 1);
    EXPECT_EQ(runCli({"run"}).status, 1);
    EXPECT_EQ(runCli({"log", "nobody"}).status, 1);
}

TEST(CliLog, LastTwoHundredOrAll) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CTaskList list;
    list.append(scriptTask("chatty", {}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));
    const fs::path logs = logsFolderPath(home.dataFolder());
    // 250 records with levels cycling through i % 3: level 0 prints as General Info and level 1 as
    // Warning Info.
    for (int i = 1; i <= 250; ++i) {
        ASSERT_TRUE(appendLog(logs, list.at(0).log_name, static_cast<uint8_t>(i % 3), "line " + std::to_string(i),
                              TaskTime{2024, 2, 29, 13, 5, 9, 5}));
    }
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        // getline splits on LF only, so each line keeps the CR of its CR LF ending, hence the
        // trailing \r in the expectations.
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const auto last = lines(runCli({"log", "chatty"}).out);
    // Without --all only the last 200 records are printed, starting at 250 - 200 + 1 = 51; since
    // 51 % 3 is 0, that line reads General Info.
    ASSERT_EQ(last.size(), 200u);
    EXPECT_EQ(last.front(), "[Thu, Feb 29, 2024 13:05:09]\tGeneral Info\tline 51\r");
    const auto all = lines(runCli({"log", "chatty", "--all"}).out);
    ASSERT_EQ(all.size(), 250u);
    EXPECT_EQ(all.front(), "[Thu, Feb 29, 2024 13:05:09]\tWarning Info\tline 1\r");
    EXPECT_EQ(all.back(), "[Thu, Feb 29, 2024 13:05:09]\tWarning Info\tline 250\r");
}

TEST(CliHistory, PrintsEachRunAsTextOrJson) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CTaskList list;
    list.append(scriptTask("clean", {"say step one"}));
    // broken logs one error and then fails, which counts as 2 errors; history gives the first one
    // as the reason.
    list.append(scriptTask("broken", {"error table t is damaged", "fail"}));
    list.append(scriptTask("idle", {}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));
    EXPECT_EQ(runCli({"run", "clean"}).status, 0);
    EXPECT_EQ(runCli({"run", "broken"}).status, 2);

    const Outcome clean = runCli({"history", "clean"});
    EXPECT_EQ(clean.status, 0);
    // A position of 0 from rfind means the text output starts with Start.
    EXPECT_EQ(clean.out.rfind("Start", 0), 0u) << clean.out;
    EXPECT_NE(clean.out.find(" Success "), std::string::npos) << clean.out;
    const Outcome broken = runCli({"history", "broken"});
    // The first error says why it failed.
    EXPECT_NE(broken.out.find(" Failed (2 errors) "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("  table t is damaged\n"), std::string::npos) << broken.out;

    const Outcome json = runCli({"history", "broken", "--json"});
    EXPECT_EQ(json.status, 0);
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["task"], "broken");
    ASSERT_EQ(parsed["runs"].size(), 1u);
    EXPECT_EQ(parsed["runs"][0]["result"], "failed");
    EXPECT_EQ(parsed["runs"][0]["errors"], 2);
    EXPECT_EQ(parsed["runs"][0]["first_error"], "table t is damaged");

    EXPECT_EQ(runCli({"history", "idle"}).out, "No runs recorded for idle.\n");
    EXPECT_EQ(nlohmann::json::parse(runCli({"history", "idle", "--json"}).out)["runs"], nlohmann::json::array());
    EXPECT_EQ(runCli({"history", "nobody"}).status, 1);

    // A run half the usual size is marked.
    const fs::path runs = runHistoryPath(home.dataFolder());
    // Four successful runs are recorded under idle's log name. 400 bytes is under half of the 900
    // to 1100 before it, so only the fourth run, index 3, carries the trend.
    for (int64_t bytes : {1000, 1100, 900, 400}) {
        RunRecord r;
        r.started = TaskTime{2024, 2, 29, 13, 5, 9, 5};
        r.result = kRunSuccess;
        r.bytes = bytes;
        ASSERT_TRUE(recordRun(runs, list.at(2).log_name, "idle", r));
    }
    EXPECT_NE(runCli({"history", "idle"}).out.find("at most half the usual size"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(runCli({"history", "idle", "--json"}).out)["runs"][3]["trend"],
              "at most half the usual size");

    // A damaged history is said once and shows nothing.
    test::writeFile(runs, "{");
    const Outcome damaged = runCli({"history", "clean"});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.out, "No runs recorded for clean.\n");
    EXPECT_NE(damaged.err.find("not a run history"), std::string::npos) << damaged.err;
}

TEST(CliRun, RefusedWhileTheServiceRuns) {
    ScopedDataHome home;
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CTaskList list;
    list.append(scriptTask("job", {"say hi"}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));
    ServiceLock lock;
    // With the service lock on the data folder held, run must refuse before writing a single log
    // record.
    ASSERT_TRUE(lock.acquire(home.dataFolder()));
    const Outcome o = runCli({"run", "job"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Keelvault Service is running now."), std::string::npos) << o.err;
    const auto records = readAllLog(logsFolderPath(home.dataFolder()), list.at(0).log_name);
    EXPECT_TRUE(records.empty());
}

// --- the service as a real process ---

pid_t spawnCli(const fs::path& data_home, const fs::path& out_file, std::vector<std::string> words) {
    // Runs the test host in a child process with XDG_DATA_HOME set to data_home; callers pass the
    // folder that holds keelvault. argv points into this copy of words, is built before fork and
    // ends with the null pointer that execv needs.
    words.insert(words.begin(), "keelvault-cli");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        FILE* out = std::freopen(out_file.c_str(), "w", stdout);
        (void)out;
        // stderr goes to the same file as stdout, so error messages appear next to the normal
        // output.
        dup2(fileno(stdout), STDERR_FILENO);
        execv(KEELVAULT_CLI_TESTHOST_PATH, argv.data());
        // Reached only if execv fails. _exit avoids running exit handlers or flushing stdio
        // buffers inherited from the test process.
        _exit(127);
    }
    return pid;
}

pid_t spawnService(const fs::path& data_home, const fs::path& out_file) {
    return spawnCli(data_home, out_file, {"service"});
}

// Polls every 20 ms until the limit. Returns the exit code, 128 when the child ended by a signal,
// or -1 after killing and reaping a child that ran past the limit.
int waitExit(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Whether the task's log says "Running..." within 20 s.
bool waitForRunning(const fs::path& data, const CTask& task) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Reads the whole log again on each pass, so a Running... record anywhere in it counts.
        for (const LogRecord& r : readAllLog(logsFolderPath(data), task.log_name)) {
            if (r.text == "Running...") return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The run_now task must run and log Finished within 20 s, while the service holds its lock and the
// probe sees it.
TEST(CliService, RunsRequestedTaskAndEndsInOrderOnSigterm) {
    TempDir home;
    const fs::path data = home / "keelvault";
    ASSERT_TRUE(ensureDataFolders(data));
    CTaskList list;
    CTask now_task = scriptTask("now", {"say served by the service"});
    now_task.run_now = 1;
    list.append(now_task);
    list.append(scriptTask("later", {"say never"}, kScheduleEveryDay));  // 03:00, not due in this test
    // Changes the copy stored in the list. Moving the hour 12 hours away from now, for example
    // from 15 to 3, keeps the daily task from coming due during the test whatever the clock reads.
    list.at(1).schedule.hour = (currentLocalTime().hour + 12) % 24;
    list.append(scriptTask("long", {"sleep 60000"}, kScheduleTimeInterval));
    ASSERT_TRUE(saveTaskList(tasksFilePath(data), list));

    const pid_t pid = spawnService(home.path(), home / "service.out");
    ASSERT_GT(pid, 0);
    const fs::path log_path = logFilePath(logsFolderPath(data), list.at(0).log_name);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < until) {
        for (const LogRecord& r : readAllLog(logsFolderPath(data), list.at(0).log_name)) {
            finished = finished || r.text == "Finished";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(finished) << readFile(home / "service.out");
    EXPECT_TRUE(serviceLockHeld(data));
    EXPECT_TRUE(probeServiceRunning(data));

    // A second service on the same data folder refuses to start.
    const pid_t second = spawnService(home.path(), home / "second.out");
    EXPECT_EQ(waitExit(second, std::chrono::seconds(10)), 1);
    EXPECT_NE(readFile(home / "second.out").find("another Keelvault service is running"), std::string::npos);

    // SIGTERM must end the service with status 0 within 15 s and release the data folder lock.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitExit(pid, std::chrono::seconds(15)), 0) << readFile(home / "service.out");
    EXPECT_FALSE(serviceLockHeld(data));
    // One line per finished run for the journal: task, result, errors, duration.
    const std::string out = readFile(home / "service.out");
    EXPECT_NE(out.find("keelvault-cli service: task \"now\" success, 0 errors, "), std::string::npos) << out;
    EXPECT_EQ(out.find("keelvault-cli service: task \"later\""), std::string::npos) << out;

    CTaskList saved;
    ASSERT_TRUE(loadTaskList(tasksFilePath(data), saved));
    ASSERT_EQ(saved.count(), 3);
    EXPECT_TRUE(saved.at(0).last_run.isSet());
    // After the requested run, run_now is cleared and the task is idle. The later task never ran,
    // but the service gave it a start time and a next run time.
    EXPECT_EQ(saved.at(0).run_now.load(), 0);
    EXPECT_EQ(saved.at(0).status.load(), kStatusIdle);
    EXPECT_FALSE(saved.at(1).last_run.isSet());
    EXPECT_EQ(saved.at(1).status.load(), kStatusWaiting);
    EXPECT_TRUE(saved.at(1).next_run.isSet());
    EXPECT_TRUE(saved.at(1).started_at.isSet());
}

TEST(CliRun, ASignalCancelsTheRunWithStatusThree) {
    TempDir home;
    const fs::path data = home / "keelvault";
    ASSERT_TRUE(ensureDataFolders(data));
    CTaskList list;
    list.append(scriptTask("long", {"sleep 60000"}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(data), list));
    // Started as a separate process so the test can signal it once the log shows Running....
    // SIGTERM cancels the run, which gives exit status 3 and a logged cancel warning.
    const pid_t pid = spawnCli(home.path(), home / "run.out", {"run", "long"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForRunning(data, list.at(0)));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitExit(pid, std::chrono::seconds(15)), 3) << readFile(home / "run.out");
    EXPECT_NE(readFile(home / "run.out").find("Warning Info\tUser canceled!"), std::string::npos);
}

TEST(CliRun, ARunKeepsWhatAnotherProgramWroteMeanwhile) {
    ScopedDataHome home;
    const fs::path data = home.dataFolder();
    ASSERT_TRUE(ensureDataFolders(data));
    CTaskList list;
    list.append(scriptTask("long", {"sleep 1500"}));
    list.append(scriptTask("other", {"say other"}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(data), list));
    // The child gets the data folder that runCli uses, by passing that folder's parent, and writes
    // its output inside it.
    const pid_t pid = spawnCli(data.parent_path(), data / "run.out", {"run", "long"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForRunning(data, list.at(0)));
    // While the first run sleeps, another process changes a different task through edit, which
    // reads JSON from stdin. The run's final save must keep that change along with its own
    // last_run.
    const Outcome edit = runCli({"edit", "other", "-"}, R"({"comment": "edited meanwhile"})");
    ASSERT_EQ(edit.status, 0) << edit.err;
    ASSERT_EQ(waitExit(pid, std::chrono::seconds(20)), 0) << readFile(data / "run.out");

    CTaskList after;
    ASSERT_TRUE(loadTaskList(tasksFilePath(data), after));
    ASSERT_EQ(after.count(), 2);
    EXPECT_TRUE(after.at(0).last_run.isSet());
    EXPECT_EQ(after.at(1).comment, "edited meanwhile");
}

TEST(CliRun, RefusedForTheListAServiceRunsFromAnyDataFolder) {
    // The service runs a list of its own (--tasks) in one data folder; run,
    // and every change, given that list from another data folder refuse:
    // a run's record would be lost to the service's next save.
    TempDir service_home;
    ASSERT_TRUE(ensureDataFolders(service_home / "keelvault"));
    const fs::path tasks = service_home / "shared.tsk";
    CTaskList list;
    list.append(scriptTask("job", {"say ran"}));
    ASSERT_TRUE(saveTaskList(tasks, list));
    const pid_t service =
        spawnCli(service_home.path(), service_home / "service.out", {"service", "--tasks", tasks.string()});
    ASSERT_GT(service, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the service to report that it is running its one task before checking the lock
    // kept beside the task list.
    while (readFile(service_home / "service.out").find("running 1 task(s)") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(lockFileHeld(cli::taskListLockPath(tasks))) << readFile(service_home / "service.out");

    ScopedDataHome elsewhere;
    ASSERT_TRUE(ensureDataFolders(elsewhere.dataFolder()));
    const Outcome run = runCli({"run", "job", "--tasks", tasks.string()});
    EXPECT_EQ(run.status, 1);
    // A position of 0 from rfind means stderr starts with the refusal message.
    EXPECT_EQ(run.err.rfind("Keelvault Service is running now.", 0), 0u) << run.err;
    const Outcome edit = runCli({"edit", "job", "-", "--tasks", tasks.string()}, R"({"comment": "x"})");
    EXPECT_EQ(edit.status, 1);
    EXPECT_EQ(edit.err.rfind("Keelvault Service is running now.", 0), 0u) << edit.err;
    // Another service on the same list refuses to start, from any data folder.
    const pid_t second = spawnCli(elsewhere.dataFolder().parent_path(), service_home / "second.out",
                                  {"service", "--tasks", tasks.string()});
    EXPECT_EQ(waitExit(second, std::chrono::seconds(10)), 1);
    EXPECT_NE(readFile(service_home / "second.out").find("another Keelvault service is running the task list"),
              std::string::npos)
        << readFile(service_home / "second.out");
    // The refused run wrote nothing to the log in the other data folder.
    EXPECT_TRUE(readAllLog(logsFolderPath(elsewhere.dataFolder()), list.at(0).log_name).empty());

    ASSERT_EQ(kill(service, SIGTERM), 0);
    ASSERT_EQ(waitExit(service, std::chrono::seconds(15)), 0) << readFile(service_home / "service.out");
    // With the service gone the same run goes through.
    const Outcome after = runCli({"run", "job", "--tasks", tasks.string()});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("General Info\tran"), std::string::npos) << after.out;
}

TEST(CliLog, FollowPrintsNewLinesAndALogThatStartsAnew) {
    TempDir home;
    const fs::path data = home / "keelvault";
    ASSERT_TRUE(ensureDataFolders(data));
    CTaskList list;
    list.append(scriptTask("job", {}));
    ASSERT_TRUE(saveTaskList(tasksFilePath(data), list));
    const fs::path logs = logsFolderPath(data);
    const std::string& log_name = list.at(0).log_name;
    const TaskTime at{2024, 2, 29, 13, 5, 9, 5};
    // One record is written before following starts; it must be printed exactly once.
    ASSERT_TRUE(appendLog(logs, log_name, kLogInfo, "before", at));

    const fs::path out = home / "follow.out";
    const pid_t pid = spawnCli(home.path(), out, {"log", "job", "--follow"});
    ASSERT_GT(pid, 0);
    // Polls the output file for up to 20 s until it contains the text.
    const auto shows = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (readFile(out).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    EXPECT_TRUE(shows("\tbefore\r\n"));
    ASSERT_TRUE(appendLog(logs, log_name, kLogError, "first new", at));
    ASSERT_TRUE(appendLog(logs, log_name, kLogInfo, "second new", at));
    // New records appear in the order written, with each level printed in words.
    EXPECT_TRUE(shows("Error Info\tfirst new\r\n[Thu, Feb 29, 2024 13:05:09]\tGeneral Info\tsecond new\r\n"));
    // Deleted for its size, the log starts again with more lines than before.
    fs::remove(logFilePath(logs, log_name));
    // The four new records outnumber the three the removed file held, so the new log is longer
    // than what was already printed.
    for (const char* text : {"anew 1", "anew 2", "anew 3", "anew 4"}) {
        ASSERT_TRUE(appendLog(logs, log_name, kLogInfo, text, at));
    }
    EXPECT_TRUE(shows("anew 4"));
    // SIGINT ends following with exit status 0.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(waitExit(pid, std::chrono::seconds(10)), 0);
    const std::string text = readFile(out);
    EXPECT_NE(text.find("\tanew 1\r\n"), std::string::npos) << text;
    // find equal to rfind means "before" appears once and was not printed again when the log
    // started anew.
    EXPECT_EQ(text.find("before"), text.rfind("before")) << "printed twice:\n" << text;
}

}  // namespace
}  // namespace keelvault
