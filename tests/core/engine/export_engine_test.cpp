/*
 * Runs the export engine against real MariaDB servers and checks both its log lines and the files
 * it writes in CSV, XML, HTML and text. Each test builds a CTask from selected table entries and
 * export options. ExportHarness runs that task through runExportTask with a fresh RunContext and
 * collects every log record. Server tests derive from ExportServerTest, which feeds setup SQL to
 * the mariadb client and drops the listed databases afterwards. XML output is read back by an
 * embedded Python script, so a real parser checks it, and CSV output is loaded back with LOAD DATA
 * and compared by CHECKSUM TABLE.
 */
#include "core/engine/export_engine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/export_writers.h"
#include "core/engine/mysql_session.h"
#include "core/model/task_list_file.h"
#include "core/scheduler/run_context.h"
#include "export_test_texts.h"
#include "support/own_server.h"
#include "support/sample_database.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// ---- helpers -------------------------------------------------------------

std::string clientCommand(int which, const std::string& extra = "") {
    // Builds a mariadb client command line for test server `which`. --no-defaults keeps option
    // files from changing the host or the credentials. -p is added only when a password is set,
    // since a bare -p makes the client prompt for one. Extra flags such as --local-infile=1 go
    // last.
    const CServerSettings s = test::testServerSettings(which);
    std::string command = "mariadb --no-defaults -h" + s.host + " -P" + std::to_string(s.port) + " -u" + s.user;
    if (!s.password.empty()) command += " -p" + s.password;
    return command + (extra.empty() ? "" : " " + extra);
}

// Feeds SQL text to the mariadb client (it understands DELIMITER).
bool runSql(int which, const std::string& sql, const std::string& extra = "") {
    // The client's output is thrown away, so success rests only on its exit status; the SQL goes
    // in through its stdin.
    FILE* pipe = ::popen((clientCommand(which, extra) + " >/dev/null").c_str(), "w");
    if (!pipe) return false;
    const bool written = std::fwrite(sql.data(), 1, sql.size(), pipe) == sql.size();
    // Success needs both a zero wait status from pclose, meaning the client exited with 0, and
    // every byte of the SQL written.
    return ::pclose(pipe) == 0 && written;
}

// Output and exit status of a shell command.
std::string commandOutput(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    // Reads in 64 KiB chunks until EOF, so output of any length is kept whole.
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = ::pclose(pipe);
    // A command ended by a signal reports -1, the same status as a popen that failed.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// On failure it returns a marker text instead of a value, so a comparison shows the reason. Where
// the result goes to std::stoul, a marker throws instead.
std::string queryValue(int which, const std::string& sql) {
    MySqlSession session;
    if (!session.open(test::testServerSettings(which))) return "(no connection)";
    std::string value;
    if (!session.queryValue(sql, value)) return "(no value)";
    return value;
}

// CHECKSUM TABLE's figure for one table.
std::string checksum(int which, const std::string& table) {
    // CHECKSUM TABLE returns one row of (table, checksum), so column 1 holds the figure. A NULL
    // figure comes back as "(null)".
    MySqlSession session;
    if (!session.open(test::testServerSettings(which))) return "(no connection)";
    StoredResult result = session.storeQuery("CHECKSUM TABLE " + table);
    if (!result) return "(no result)";
    RowView row;
    return result.next(row) && row[1] ? row[1] : "(null)";
}

// Loads a CSV export (comma, double quote, CR LF, header line) into `copy`,
// a fresh copy of `table`.
bool loadCsvInto(int which, const fs::path& csv, const std::string& table, const std::string& copy) {
    // The options mirror exportOptions: comma, double quote, backslash escape and CR LF. IGNORE 1
    // LINES skips the header that column_names_on_top writes. The copy is made LIKE the source so
    // its column types match and the checksums compare. LOCAL INFILE only works with the client's
    // --local-infile=1.
    return runSql(which,
                  "DROP TABLE IF EXISTS " + copy + "; CREATE TABLE " + copy + " LIKE " + table +
                      "; LOAD DATA LOCAL INFILE '" + csv.string() + "' INTO TABLE " + copy +
                      " CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' ENCLOSED BY '\"' ESCAPED BY '\\\\'"
                      " LINES TERMINATED BY '\\r\\n' IGNORE 1 LINES;",
                  "--local-infile=1");
}

// ASCII letters, digits and underscore: the characters that can continue an unquoted identifier.
// With this test "sakila" inside "sakila_x" is not renamed.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// SQL text with whole-word database names replaced, so a test works on its own copy.
std::string withNames(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& renames) {
    // Applies the pairs in order, each to the result of the one before. A match is replaced only
    // when no word character touches it on either side. For example, renaming kv_hard to
    // kv_ex_hard in "USE kv_hard; kv_hard_x" changes only the first occurrence.
    std::string text = sql;
    for (const auto& [from, to] : renames) {
        std::string out;
        out.reserve(text.size());
        size_t done = 0;
        // The search resumes after the whole match, so overlapping occurrences are never
        // considered.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
            const bool starts = at == 0 || !isWordChar(text[at - 1]);
            const bool ends = at + from.size() == text.size() || !isWordChar(text[at + from.size()]);
            // A skipped match leaves `done` where it was, so the next append copies it unchanged.
            if (!starts || !ends) continue;
            out.append(text, done, at - done);
            out += to;
            done = at + from.size();
        }
        out.append(text, done, std::string::npos);
        text = std::move(out);
    }
    return text;
}

// A text as one single-quoted shell word.
std::string shellWord(const std::string& text) {
    // Nothing is special inside single quotes except the quote itself. Each embedded quote
    // therefore becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// An export document read back by a real XML parser: the FIELD names and
// types, then every ROW's attribute values. The parser also checks that each
// ROW names the fields in order, and that each FieldName decodes to its
// DisplayLabel. With `decode` the names are the decoded ones and each value
// comes as the hex of its bytes, its escapes undone.
struct XmlDocument {
    // Stays false when the script exits nonzero; `error` then holds its combined stdout and
    // stderr.
    bool parsed = false;
    std::string error;
    std::vector<std::string> fields;  // "name:Type"
    // One vector per ROW element, with its values in field order.
    std::vector<std::vector<std::string>> rows;
};

// argv[1] is the file, and any second argument turns on decode mode. name_of undoes _xHHHH_ and
// _xHHHHHHHH_ name escapes. bytes_of turns \xHH into one byte and other backslash pairs into bytes
// through ESCAPES, then gives uppercase hex, the same form as SQL HEX(). A failed assert or parse
// error ends the script nonzero. The output uses 0x1E between records and 0x1F between fields; XML
// 1.0 cannot carry these characters in a parsed value.
constexpr const char* kXmlReader = R"PY(
import re, sys, xml.etree.ElementTree as ET
def name_of(attribute):
    return re.sub(r'_x([0-9A-F]{8}|[0-9A-F]{4})_', lambda m: chr(int(m.group(1), 16)), attribute)
ESCAPES = {'0': b'\0', 'n': b'\n', 'r': b'\r', 'Z': b'\x1a', '\\': b'\\', "'": b"'", '"': b'"'}
def bytes_of(value):
    out, i, data = b'', 0, value.encode('utf-8', 'surrogateescape')
    while i < len(data):
        if data[i:i + 1] == b'\\' and data[i + 1:i + 2] == b'x':
            out += bytes([int(data[i + 2:i + 4], 16)]); i += 4
        elif data[i:i + 1] == b'\\':
            out += ESCAPES[chr(data[i + 1])]; i += 2
        else:
            out += data[i:i + 1]; i += 1
    return out.hex().upper()
decode = len(sys.argv) > 2
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'DATAPACKET' and root.get('Version') == '2.0', root.tag
meta, rowdata = list(root)
assert meta.tag == 'METADATA' and rowdata.tag == 'ROWDATA'
fields = list(meta.find('FIELDS'))
names = [f.get('FieldName') for f in fields]
labels = [f.get('DisplayLabel') for f in fields]
assert [name_of(n) for n in names] == labels, (names, labels)
out = ['\x1f'.join((l if decode else n) + ':' + f.get('FieldType') for n, l, f in zip(names, labels, fields))]
for row in rowdata:
    assert row.tag == 'ROW' and list(row.attrib.keys()) == names, (list(row.attrib.keys()), names)
    out.append('\x1f'.join(bytes_of(v) if decode else v for v in row.attrib.values()))
sys.stdout.buffer.write('\x1e'.join(out).encode('utf-8'))
)PY";

// Always returns at least one part. Empty text gives one empty part, and adjacent separators give
// empty parts between them.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The interpreter itself: a version-manager shim in front of it can cost seconds per start.
const std::string& pythonPath() {
    // The lambda runs once per process. It asks python3 for its real executable path and trims the
    // trailing line break. If that command fails it falls back to plain "python3".
    static const std::string path = [] {
        int status = 0;
        std::string out = commandOutput("python3 -c 'import sys; print(sys.executable)'", status);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return status == 0 && !out.empty() ? out : std::string("python3");
    }();
    return path;
}

XmlDocument parseXml(const fs::path& file, bool decode = false) {
    // The static TempDir lives for the whole process, so the script is written once on the first
    // call and reused after that.
    static const test::TempDir script_dir;
    const fs::path script = script_dir / "read_export.py";
    if (!fs::exists(script)) test::writeFile(script, kXmlReader);
    XmlDocument doc;
    int status = 0;
    // Every word is shell-quoted because the paths may contain spaces or quotes. 2>&1 brings any
    // traceback into the error text.
    const std::string out = commandOutput(shellWord(pythonPath()) + " " + shellWord(script.string()) + " " +
                                              shellWord(file.string()) + (decode ? " decode" : "") + " 2>&1",
                                          status);
    if (status != 0) {
        doc.error = out;
        return doc;
    }
    doc.parsed = true;
    const std::vector<std::string> parts = split(out, '\x1e');
    // With no columns the first record is empty, and splitting it would yield one empty field
    // name, so it is checked first.
    doc.fields = parts[0].empty() ? std::vector<std::string>{} : split(parts[0], '\x1f');
    for (size_t i = 1; i < parts.size(); ++i) doc.rows.push_back(split(parts[i], '\x1f'));
    return doc;
}

size_t countOf(const std::string& text, const std::string& part) {
    // Counts occurrences that do not overlap, since the search resumes after each match.
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// selected = 1 so the engine includes the entry; kind defaults to a table.
CTableItem entry(const std::string& database, const std::string& table, uint8_t kind = kKindTable) {
    CTableItem item;
    item.selected = 1;
    item.kind = kind;
    item.database = database;
    item.table = table;
    return item;
}

CExportOptions exportOptions(uint8_t format, const std::string& directory) {
    // The CSV settings match what loadCsvInto reads back. column_names_on_top adds a header line,
    // which is why the line counts below expect rows + 1.
    CExportOptions options;
    options.format = format;
    options.directory = directory;
    options.fields_terminated_by = ",";
    options.fields_enclosed_by = "\"";
    options.fields_escaped_by = "\\";
    options.lines_terminated_by = "\r\n";
    options.column_names_on_top = 1;
    return options;
}

// One export task run straight through the engine, its log lines kept.
struct ExportHarness {
    // A temporary folder that serves as the task's data folder.
    test::TempDir data;
    TaskEnvironment env;
    CTask task;
    ConnectionRegistry connections;
    std::stop_source stop;
    std::vector<LogRecord> lines;
    // Called after each record is stored. Tests use it to request a stop when a chosen line
    // appears.
    std::function<void(const LogRecord&)> on_line;

    explicit ExportHarness(int server = 1) {
        env.data_folder = data.path();
        // The listener refers to this harness, so the harness has to stay in place while env is in
        // use.
        env.log_listener = [this](const CTask&, const LogRecord& record) {
            lines.push_back(record);
            if (on_line) on_line(record);
        };
        task.name = "export";
        task.task_type = kTypeExport;
        task.log_name = "export.log";
        task.source = test::testServerSettings(server);
    }

    // A fresh stop_source keeps a stop from an earlier run on the same harness from cancelling
    // this one. `connections` is kept across runs, and the tests check it is empty after each run.
    EngineResult run(const ExportRunSettings& settings = {}) {
        lines.clear();
        stop = std::stop_source();
        RunContext context(task, env, stop.get_token(), connections);
        return runExportTask(context, settings);
    }

    // Each line becomes "level text", for example "2 Export directory name is empty!", so a whole
    // log compares as one vector.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogRecord& r : lines) out.push_back(std::to_string(r.level) + " " + r.text);
        return out;
    }

    // True only when both the level and the whole text match.
    bool logged(uint8_t level, const std::string& text) const {
        for (const LogRecord& r : lines) {
            if (r.level == level && r.text == text) return true;
        }
        return false;
    }
};

// ---- file path -----------------------------------------------------------

TEST(ExportFilePath, NamesTheFileInsideTheDirectory) {
    // The cases cover: a directory with or without a trailing slash gets one separator; each
    // format gets its own extension, and unknown format 0 falls back to .txt; '/', NUL and dots
    // become '_'. So ".." and "." give "__" + "_" + "_" = "____.csv". An empty directory gives an
    // empty path.
    struct Case {
        std::string directory, database, table;
        int format;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/exp/", "shop", "orders", kExportCsv, "/exp/shop_orders.csv"},
        {"/exp", "shop", "orders", kExportXml, "/exp/shop_orders.xml"},
        {"exp/", "shop", "orders", kExportHtml, "exp/shop_orders.html"},
        {"/exp/", "shop", "orders", kExportText, "/exp/shop_orders.txt"},
        {"/exp/", "shop", "orders", 0, "/exp/shop_orders.txt"},
        {"/exp/", "a/b", "../../etc/passwd", kExportCsv, "/exp/a_b_.._.._etc_passwd.csv"},
        {"/exp/", "..", ".", kExportCsv, "/exp/____.csv"},
        {"/exp/", std::string("n\0ul", 4), "t", kExportCsv, "/exp/n_ul_t.csv"},
        {"", "shop", "orders", kExportCsv, ""},
    };
    // Every non-empty path must have the normalised directory as its parent, so no database or
    // table name can place the file outside it.
    for (const Case& c : cases) {
        const std::string path = exportFilePath(c.directory, c.database, c.table, c.format);
        EXPECT_EQ(path, c.expected) << c.database << "." << c.table;
        if (!path.empty()) {
            EXPECT_EQ(fs::path(path).lexically_normal().parent_path(),
                      fs::path(c.directory + "/").lexically_normal().parent_path());
        }
    }
}

// ---- runs that end before any table --------------------------------------

TEST(ExportEngine, RunsThatEndEarly) {
    {
        // With no entries the run fails at once, and that single error is the only line; no
        // connection is tried.
        ExportHarness h;
        h.task.export_options = exportOptions(kExportCsv, (h.data / "out/").string());
        EXPECT_EQ(h.run(), EngineResult::Failed);
        EXPECT_EQ(h.texts(), std::vector<std::string>{"2 There are not any tables or views to export!"});
    }
    {
        // An empty directory is rejected before connecting, yet the Data folder under the data
        // folder already exists.
        ExportHarness h;
        h.task.export_tables = {entry("db", "t")};
        h.task.export_options = exportOptions(kExportCsv, "");
        EXPECT_EQ(h.run(), EngineResult::Failed);
        EXPECT_EQ(h.texts(), std::vector<std::string>{"2 Export directory name is empty!"});
        EXPECT_TRUE(fs::is_directory(h.data / "Data"));
    }
    {
        // A port nobody listens on: the connection is refused.
        ExportHarness h;
        // Port 1 on loopback has no listener, so the connection is refused straight away.
        h.task.source.host = "127.0.0.1";
        h.task.source.port = 1;
        h.task.export_tables = {entry("db", "t")};
        h.task.export_options = exportOptions(kExportCsv, (h.data / "out").string());
        EXPECT_EQ(h.run(), EngineResult::Failed);
        ASSERT_EQ(h.lines.size(), 2u);
        EXPECT_EQ(h.texts()[0], "0 Connecting to the source MySQL server (127.0.0.1)... ");
        EXPECT_EQ(h.lines[1].level, kLogError);
        EXPECT_TRUE(h.lines[1].text.starts_with("Failed to connect to the MySQL server!  Error NO. 2002  "))
            << h.lines[1].text;
        // The export directory is created before the connection attempt, and a failed connection
        // leaves nothing in the registry.
        EXPECT_TRUE(fs::is_directory(h.data / "out"));
        EXPECT_EQ(h.connections.size(), 0u);
    }
}

// ---- failures per entry --------------------------------------------------

class ExportServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Drops every database that prepare registered, even when the test failed part way.
        for (const auto& [which, database] : drop_) runSql(which, "DROP DATABASE IF EXISTS " + database + ";");
    }
    // Runs the setup SQL and drops the databases after the test.
    void prepare(int which, const std::vector<std::string>& databases, const std::string& sql) {
        // Names are registered before the SQL runs so that a partial setup is still dropped.
        // ASSERT_TRUE here only leaves prepare, so callers check HasFatalFailure before going on.
        for (const std::string& d : databases) drop_.emplace_back(which, d);
        ASSERT_TRUE(runSql(which, sql));
    }

private:
    std::vector<std::pair<int, std::string>> drop_;
};

TEST_F(ExportServerTest, FailedEntriesAreSkippedAndNotCounted) {
    KEELVAULT_REQUIRE_SERVER(1);
    prepare(1, {"kv_ex_fail"},
            "DROP DATABASE IF EXISTS kv_ex_fail; CREATE DATABASE kv_ex_fail; USE kv_ex_fail;"
            "CREATE TABLE full_disk (id INT, v VARCHAR(10)); INSERT INTO full_disk VALUES (1, 'a'), (2, 'b');"
            "CREATE TABLE `a/b` (id INT, v VARCHAR(10)); INSERT INTO `a/b` VALUES (1, 'x y'), (2, NULL);"
            "CREATE VIEW v AS SELECT v, id FROM `a/b`;");
    // There are six entries: a missing database, a missing table, a file name taken by a
    // directory, a file name taken by a symlink, a table name with '/', and a view. Only the last
    // three export, which gives "Exported 3".
    ExportHarness h;
    const fs::path dir = h.data / "exports";
    fs::create_directories(dir);
    // The file of one entry cannot be created; the name of another is a link
    // planted to make the export write elsewhere.
    fs::create_directory(dir / "kv_ex_fail_blocked.csv");
    const fs::path target = h.data / "not-an-export.txt";
    test::writeFile(target, "someone else's file");
    fs::create_symlink(target, dir / "kv_ex_fail_full_disk.csv");
    h.task.export_options = exportOptions(kExportCsv, dir.string());  // no trailing separator
    h.task.export_tables = {entry("kv_ex_nodb", "t"),       entry("kv_ex_fail", "missing"),
                            entry("kv_ex_fail", "blocked"), entry("kv_ex_fail", "full_disk"),
                            entry("kv_ex_fail", "a/b"),     entry("kv_ex_fail", "v", kKindView)};
    EXPECT_EQ(h.run(), EngineResult::Finished);

    // The directory was given without a trailing separator, yet the logged paths show exactly one
    // '/'.
    const std::string d = dir.string() + "/";
    std::vector<std::string> texts = h.texts();
    ASSERT_GE(texts.size(), 2u);
    // The server version in this line varies, so it is checked by its prefix and then removed
    // before the whole log is compared.
    EXPECT_TRUE(texts[1].starts_with("0 Connect to the MySQL server successfully!  MySQL version: ")) << texts[1];
    texts.erase(texts.begin() + 1);
    const std::vector<std::string> expected = {
        "0 Connecting to the source MySQL server (" + h.task.source.host + ")... ",
        "0 Exporting 6 selected tables and views...",
        "0 Exporting the table kv_ex_nodb.t to " + d + "kv_ex_nodb_t.csv ...",
        "2 Can't use database (kv_ex_nodb)!",
        "0 Exporting the table kv_ex_fail.missing to " + d + "kv_ex_fail_missing.csv ...",
        "1 Failed to list fields!",
        "0 Exporting the table kv_ex_fail.blocked to " + d + "kv_ex_fail_blocked.csv ...",
        "2 Failed to create the export file - " + d + "kv_ex_fail_blocked.csv!",
        "0 Exporting the table kv_ex_fail.full_disk to " + d + "kv_ex_fail_full_disk.csv ...",
        "0 Exported 2 records from the table kv_ex_fail.full_disk",
        "0 Exporting the table kv_ex_fail.a/b to " + d + "kv_ex_fail_a_b.csv ...",
        "0 Exported 2 records from the table kv_ex_fail.a/b",
        "0 Exporting the view kv_ex_fail.v to " + d + "kv_ex_fail_v.csv ...",
        "0 Exported 2 records from the view kv_ex_fail.v",
        "0 Exported 3 tables and views",
    };
    EXPECT_EQ(texts, expected);

    EXPECT_FALSE(fs::exists(dir / "kv_ex_nodb_t.csv"));
    // An entry given up leaves nothing behind, not even an empty file.
    EXPECT_FALSE(fs::exists(dir / "kv_ex_fail_missing.csv"));
    // Four entries remain: the blocking directory and the three exported files; no temporary file
    // is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    // The link was replaced by the export, never written through.
    EXPECT_EQ(test::readFile(target), "someone else's file");
    EXPECT_FALSE(fs::is_symlink(dir / "kv_ex_fail_full_disk.csv"));
    // Every field is quoted, and the header comes first with CR LF after each line.
    EXPECT_EQ(test::readFile(dir / "kv_ex_fail_full_disk.csv"), "\"id\",\"v\"\r\n\"1\",\"a\"\r\n\"2\",\"b\"\r\n");
    // The export is created with mode 0600, owner read and write only.
    EXPECT_EQ(fs::status(dir / "kv_ex_fail_full_disk.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A NULL is written as an empty quoted field, the same as an empty string.
    EXPECT_EQ(test::readFile(dir / "kv_ex_fail_a_b.csv"), "\"id\",\"v\"\r\n\"1\",\"x y\"\r\n\"2\",\"\"\r\n");
    EXPECT_EQ(test::readFile(dir / "kv_ex_fail_v.csv"), "\"v\",\"id\"\r\n\"x y\",\"1\"\r\n\"\",\"2\"\r\n");
    EXPECT_EQ(h.connections.size(), 0u);

    // Below 32306 the SELECT names a plain table bare; a name that cannot
    // stand bare is quoted all the same.
    h.task.export_tables = {entry("kv_ex_fail", "a/b"), entry("kv_ex_fail", "v")};
    EXPECT_EQ(h.run(ExportRunSettings{32305}), EngineResult::Finished);
    EXPECT_FALSE(h.logged(kLogWarning, "Failed to select all records!"));
    EXPECT_TRUE(h.logged(kLogInfo, "Exported 2 records from the table kv_ex_fail.a/b"));
    EXPECT_TRUE(h.logged(kLogInfo, "Exported 2 records from the table kv_ex_fail.v"));
    EXPECT_TRUE(h.logged(kLogInfo, "Exported 2 tables and views"));
}

TEST_F(ExportServerTest, StopIsHonouredBetweenEntriesAndRows) {
    KEELVAULT_REQUIRE_SERVER(1);
    prepare(1, {"kv_ex_stop"},
            "DROP DATABASE IF EXISTS kv_ex_stop; CREATE DATABASE kv_ex_stop; USE kv_ex_stop;"
            "CREATE TABLE kv_ex_stop.t (id INT, v VARCHAR(20));"
            "INSERT INTO kv_ex_stop.t SELECT seq, CONCAT('row ', seq) FROM seq_1_to_50000;");
    // Each case requests a stop at a different point; both runs must end as Canceled with no
    // summary line.
    struct Case {
        std::string stop_at;  // the stop is requested when this line is logged
        size_t lines;         // lines logged in all
    };
    // The first case stops after the third line, before any entry has started; the second stops as
    // the first table begins.
    const std::vector<Case> cases = {
        {"Exporting 2 selected tables and views...", 3},
        // A file cut short by the stop is not put in place.
        {"Exporting the table kv_ex_stop.t to ", 4},
    };
    for (const Case& c : cases) {
        ExportHarness h;
        const fs::path dir = h.data / "out";
        h.task.export_options = exportOptions(kExportCsv, dir.string() + "/");
        // The same 50000-row table is listed twice, so a stop during the first export still leaves
        // a second entry to skip.
        h.task.export_tables = {entry("kv_ex_stop", "t"), entry("kv_ex_stop", "t")};
        h.on_line = [&](const LogRecord& r) {
            // The listener runs while the engine is logging, so the stop is already requested when
            // the engine goes on from that line.
            if (r.text.starts_with(c.stop_at)) h.stop.request_stop();
        };
        EXPECT_EQ(h.run(), EngineResult::Canceled) << c.stop_at;
        EXPECT_EQ(h.lines.size(), c.lines) << c.stop_at;
        EXPECT_FALSE(h.logged(kLogInfo, "Exported 0 tables and views")) << c.stop_at;
        // Neither case may leave a file, complete or partial, in the folder.
        EXPECT_TRUE(fs::is_empty(dir)) << c.stop_at;
        EXPECT_EQ(h.connections.size(), 0u);
    }
}

// ---- faults: the last complete export survives ---------------------------

// The temporary files a run has left in a folder.
std::vector<std::string> partFiles(const fs::path& dir) {
    // Files ending in ".part" are the temporary files an export writes before putting its result
    // in place.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().ends_with(".part")) names.push_back(e.path().filename().string());
    }
    return names;
}

TEST(ExportFaults, ServerKilledMidTableFailsAndKeepsTheLastExport) {
    // The test starts a server of its own, so it can kill it without touching the shared test
    // servers.
    test::OwnServer server;
    KEELVAULT_REQUIRE(server.started(), "a server of the test's own: " + server.startOutput());
    {
        MySqlSession session;
        ASSERT_TRUE(session.open(server.settings()));
        ASSERT_TRUE(session.execute("CREATE DATABASE kv_kill"));
        ASSERT_TRUE(session.execute("CREATE TABLE kv_kill.t (id INT PRIMARY KEY, v VARCHAR(200))"));
        ASSERT_TRUE(session.selectDatabase("kv_kill"));
        // 300000 rows of 150 characters give a CSV of over 40 MiB (40u << 20), so the second run
        // is still writing when the killer fires.
        ASSERT_TRUE(session.execute("INSERT INTO t SELECT seq, REPEAT('x', 150) FROM seq_1_to_300000"));
    }
    ExportHarness h;
    h.task.source = server.settings();
    const fs::path dir = h.data / "out";
    h.task.export_options = exportOptions(kExportCsv, dir.string());
    h.task.export_tables = {entry("kv_kill", "t"), entry("kv_kill", "t")};
    ASSERT_EQ(h.run(), EngineResult::Finished);
    const fs::path csv = dir / "kv_kill_t.csv";
    const std::string complete = test::readFile(csv);
    ASSERT_GT(complete.size(), 40u << 20);

    // The server dies once a few megabytes of the next export are written.
    std::jthread killer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const std::string& name : partFiles(dir)) {
                std::error_code ec;
                // The error_code overload does not throw when a file disappears between listing
                // and sizing.
                if (fs::file_size(dir / name, ec) > (4u << 20)) {
                    server.kill();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    EXPECT_EQ(h.run(), EngineResult::Failed);
    // Stops the poller in case the threshold was never reached, so join cannot hang.
    killer.request_stop();
    killer.join();
    std::vector<std::string> texts = h.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2 Failed to select all records!"), texts.end());
    EXPECT_EQ(texts.back(), "2 The connection to the MySQL server was lost; the run ends here.");
    // One entry was tried: the run ended with the connection.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("0 Exporting the table"); }),
              1);
    // The earlier complete export must survive unchanged, with no .part file left behind.
    EXPECT_EQ(test::readFile(csv), complete);
    EXPECT_TRUE(partFiles(dir).empty());
}

TEST_F(ExportServerTest, FullDiskKeepsTheLastExport) {
    KEELVAULT_REQUIRE_SERVER(1);
    // A 1 MiB tmpfs. The first export of 1000 rows fits; the second, about 20000 rows of over 100
    // bytes each, roughly 2 MB, cannot.
    test::SmallDisk disk(1 << 20);
    KEELVAULT_REQUIRE(disk.mounted(), "a small tmpfs (root)");
    prepare(1, {"kv_ex_full"},
            "DROP DATABASE IF EXISTS kv_ex_full; CREATE DATABASE kv_ex_full; USE kv_ex_full;"
            "CREATE TABLE kv_ex_full.t (id INT PRIMARY KEY, v VARCHAR(200));"
            "INSERT INTO kv_ex_full.t SELECT seq, REPEAT('y', 100) FROM seq_1_to_1000;");
    ExportHarness h;
    const fs::path dir = disk / "out";
    h.task.export_options = exportOptions(kExportCsv, dir.string());
    h.task.export_tables = {entry("kv_ex_full", "t")};
    ASSERT_EQ(h.run(), EngineResult::Finished);
    const std::string complete = test::readFile(dir / "kv_ex_full_t.csv");
    ASSERT_GT(complete.size(), 100000u);

    ASSERT_TRUE(runSql(1, "USE kv_ex_full; INSERT INTO t SELECT seq, REPEAT('z', 100) FROM seq_1001_to_20000;"));
    // The run's result is not checked; what matters is the logged error, the missing summary and
    // the file left as it was.
    h.run();
    EXPECT_TRUE(h.logged(kLogError, "Failed to write records to the file!")) << ::testing::PrintToString(h.texts());
    EXPECT_FALSE(h.logged(kLogInfo, "Exported 1 tables and views"));
    EXPECT_EQ(test::readFile(dir / "kv_ex_full_t.csv"), complete);
    EXPECT_TRUE(partFiles(dir).empty());
}

// ---- the sample database in every format ---------------------------------

TEST_F(ExportServerTest, SakilaInEveryFormat) {
    KEELVAULT_REQUIRE_SERVER(2);
    // Whole-word renaming moves the sample schema into its own database, so it cannot clash with
    // an existing sakila.
    const std::vector<std::pair<std::string, std::string>> rename = {{"sakila", "kv_ex_sakila"}};
    prepare(2, {"kv_ex_sakila"},
            withNames(test::sakilaSql("schema"), rename) + withNames(test::sakilaSql("data"), rename));
    // A failed ASSERT inside prepare only left prepare, so the test has to stop here itself.
    if (HasFatalFailure()) return;

    const std::vector<CTableItem> tables = {
        entry("kv_ex_sakila", "actor"),
        entry("kv_ex_sakila", "category"),
        entry("kv_ex_sakila", "film"),
        entry("kv_ex_sakila", "film_actor"),
        entry("kv_ex_sakila", "film_text"),
        entry("kv_ex_sakila", "customer"),
        entry("kv_ex_sakila", "payment"),
        entry("kv_ex_sakila", "rental"),
        entry("kv_ex_sakila", "language"),
        entry("kv_ex_sakila", "customer_list", kKindView),
        entry("kv_ex_sakila", "film_list", kKindView),
    };
    // Row and column counts come from the server and serve as the expected values for every
    // format.
    std::map<std::string, size_t> rows;
    std::map<std::string, size_t> columns;
    for (const CTableItem& t : tables) {
        rows[t.table] = std::stoul(queryValue(2, "SELECT COUNT(*) FROM kv_ex_sakila." + t.table));
        columns[t.table] =
            std::stoul(queryValue(2,
                                  "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = 'kv_ex_sakila' "
                                  "AND table_name = '" +
                                      t.table + "'"));
    }

    ExportHarness h(2);
    h.task.export_tables = tables;
    for (uint8_t format : {kExportCsv, kExportXml, kExportHtml, kExportText}) {
        SCOPED_TRACE(static_cast<int>(format));
        // The empty last component gives the directory a trailing separator. The folders are named
        // out plus the format value, so out1 holds the CSV files read later on.
        const fs::path dir = h.data / ("out" + std::to_string(format)) / "";
        h.task.export_options = exportOptions(format, dir.string());
        ASSERT_EQ(h.run(), EngineResult::Finished);
        EXPECT_TRUE(h.logged(kLogInfo, "Exported 11 tables and views"));
        for (const CTableItem& t : tables) {
            SCOPED_TRACE(t.table);
            const std::string kind = t.kind == kKindView ? "view" : "table";
            EXPECT_TRUE(h.logged(kLogInfo, "Exported " + std::to_string(rows[t.table]) + " records from the " + kind +
                                               " kv_ex_sakila." + t.table));
            const fs::path file = exportFilePath(dir.string(), t.database, t.table, format);
            const std::string text = test::readFile(file);
            if (format == kExportXml && t.table == "customer_list") {
                // Its column "zip code" cannot be an attribute name, so no parser reads the file.
                EXPECT_EQ(countOf(text, "<ROW "), rows[t.table]);
            } else if (format == kExportXml) {
                const XmlDocument doc = parseXml(file);
                ASSERT_TRUE(doc.parsed) << doc.error;
                EXPECT_EQ(doc.rows.size(), rows[t.table]);
                EXPECT_EQ(doc.fields.size(), columns[t.table]);
                if (t.table == "actor") {
                    EXPECT_EQ(doc.fields, (std::vector<std::string>{"actor_id:SmallInt", "first_name:Varchar",
                                                                    "last_name:Varchar", "last_update:TimeStamp"}));
                    EXPECT_EQ(doc.rows[0],
                              (std::vector<std::string>{"1", "PENELOPE", "GUINESS", "2006-02-15 04:34:33"}));
                }
            } else if (format == kExportHtml) {
                // A header row plus one <tr> per record.
                EXPECT_EQ(countOf(text, "<tr>\r\n"), rows[t.table] + 1);
                EXPECT_TRUE(text.ends_with("</tr>\r\n</table></body></html>\r\n"));
            } else {
                // A header line plus one line terminator per record.
                EXPECT_EQ(countOf(text, "\r\n"), rows[t.table] + 1);
            }
        }
    }

    // Tables without NULLs or padded values come back whole from the CSV files.
    const fs::path csv_dir = h.data / "out1";
    // Each copy is loaded from its CSV and must give the same CHECKSUM TABLE figure as the source
    // table.
    for (const std::string table : {"actor", "category", "film_actor"}) {
        const std::string copy = "kv_ex_sakila." + table + "_copy";
        ASSERT_TRUE(loadCsvInto(2, exportFilePath(csv_dir.string(), "kv_ex_sakila", table, kExportCsv),
                                "kv_ex_sakila." + table, copy));
        EXPECT_EQ(checksum(2, copy), checksum(2, "kv_ex_sakila." + table)) << table;
    }
    const std::string actor_csv = test::readFile(csv_dir / "kv_ex_sakila_actor.csv");
    EXPECT_TRUE(
        actor_csv.starts_with("\"actor_id\",\"first_name\",\"last_name\",\"last_update\"\r\n"
                              "\"1\",\"PENELOPE\",\"GUINESS\",\"2006-02-15 04:34:33\"\r\n"));
}

// ---- hard values -------------------------------------------------------

const std::vector<std::pair<std::string, std::string>> kHardRenames = {{"kv_hard", "kv_ex_hard"},
                                                                       {"kv_latin1", "kv_ex_latin1"}};

TEST_F(ExportServerTest, HardValuesInEveryFormat) {
    KEELVAULT_REQUIRE_SERVER(1);
    const fs::path fixture = fs::path(KEELVAULT_SOURCE_DIR) / "tests/fixtures/hard_values.sql";
    ASSERT_TRUE(fs::exists(fixture));
    // The fixture's database names are renamed, and a roundtrip table with quotes, commas, line
    // breaks, tab, backslash, Ctrl-Z, multi-byte text and NUL bytes is added.
    prepare(
        1, {"kv_ex_hard", "kv_ex_latin1"},
        withNames(test::readFile(fixture), kHardRenames) +
            // Every character the escaping touches, in a table without NULLs or padding.
            "USE kv_ex_hard; CREATE TABLE roundtrip (id INT PRIMARY KEY, s VARCHAR(100) NOT NULL,"
            " t TEXT NOT NULL, b VARBINARY(20) NOT NULL, d DECIMAL(12,3) NOT NULL, dt DATETIME NOT NULL,"
            " e ENUM('x', 'y z') NOT NULL) DEFAULT CHARSET=utf8mb4;"
            "INSERT INTO roundtrip VALUES"
            " (1, 'O''Brien, \"quoted\"', 'line1\\nline2\\r\\ntab\\there \\\\ back \\Z end',"
            "  x'5C0027228041FF0A42', -12.5, '2024-02-29 23:59:59', 'y z'),"
            " (2, 'Emoji \xF0\x9F\x98\x80 \xE6\xBC\xA2\xE5\xAD\x97', 'a,b;c', x'41', 0, '1999-01-01 00:00:00', 'x'),"
            " (3, '&amp; <tag>', 'x\\0y', x'00', 1000000.001, '2000-01-01 12:00:00', 'x');");
    // A failed ASSERT inside prepare only left prepare, so the test has to stop here itself.
    if (HasFatalFailure()) return;

    const std::vector<std::string> hard_tables = {"nulls",    "integers", "numbers", "bits",        "temporals",
                                                  "binaries", "texts",    "shapes",  "odd name",    "back`quote",
                                                  "it's",     "pct%_x",   "rows25",  "empty_table", "roundtrip"};
    std::vector<CTableItem> list;
    for (const std::string& t : hard_tables) list.push_back(entry("kv_ex_hard", t));
    list.push_back(entry("kv_ex_hard", "v_base", kKindView));
    list.push_back(entry("kv_ex_hard", "v odd`view", kKindView));
    list.push_back(entry("kv_ex_latin1", "wide"));
    list.push_back(entry("kv_ex_latin1", "narrow"));

    ExportHarness h;
    h.task.export_tables = list;
    for (uint8_t format : {kExportCsv, kExportXml, kExportHtml, kExportText}) {
        h.task.export_options = exportOptions(format, (h.data / ("out" + std::to_string(format))).string());
        ASSERT_EQ(h.run(), EngineResult::Finished) << int(format);
        // 15 tables, 2 views and the 2 latin1 tables make 19 entries.
        EXPECT_TRUE(h.logged(kLogInfo, "Exported 19 tables and views")) << int(format);
        EXPECT_TRUE(h.logged(kLogInfo, "Exported 0 records from the table kv_ex_hard.empty_table")) << int(format);
        EXPECT_TRUE(h.logged(kLogInfo, "Exported 2 records from the view kv_ex_hard.v odd`view")) << int(format);
    }
    const auto csv = [&](const std::string& database, const std::string& table) {
        return test::readFile(exportFilePath((h.data / "out1").string(), database, table, kExportCsv));
    };

    // A NULL becomes an empty quoted field, and a NUL byte is written as backslash zero.
    EXPECT_EQ(csv("kv_ex_hard", "nulls"),
              "\"id\",\"v\",\"c\",\"b\",\"i\"\r\n"
              "\"1\",\"\",\"\",\"\",\"\"\r\n"
              "\"2\",\"\",\"\",\"\",\"0\"\r\n"
              "\"3\",\"\",\"\",\"\",\"-1\"\r\n"
              "\"4\",\"null\",\"\",\"\\0\",\"1\"\r\n");
    // CR and LF come out as \r and \n; quote, backslash and double quote each get a backslash; the
    // tab is written as it is.
    EXPECT_EQ(csv("kv_ex_hard", "texts"),
              "\"id\",\"l1\",\"u8\",\"t\",\"e\",\"s\",\"j\"\r\n"
              "\"1\",\"Caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 Z\xC3\xBCrich \xC3\x9F \xC3\xBF\","
              "\"Emoji \xF0\x9F\x98\x80 clef \xF0\x9D\x84\x9E CJK \xE6\xBC\xA2\xE5\xAD\x97\","
              "\"a\\r\\nb\tc\\'d\\\\e;f\\\"g\",\"a\",\"x,z\",\"{\\\"k\\\": \\\"v\\\\\\\"q\\\", \\\"n\\\": [1, 2]}\"\r\n"
              "\"2\",\"O\\'Brien\",\"O\\'Brien\",\";\\n;\\r;\",\"b\\'c\",\"\",\"[]\"\r\n"
              "\"3\",\"lead and trail\",\"\",\"\\\\\",\"d e\",\"y\",\"\"\r\n"
              "\"4\",\"\\'\",\"`\",\"x\\0y\",\"\",\"\",\"\"\r\n"
              "\"5\",\";\",\"-- not a comment\",\"/* nor this */ */\",\"\",\"\",\"\"\r\n");
    // A latin1 database holding 4-byte text: read through utf8mb4, nothing becomes '?'.
    EXPECT_EQ(csv("kv_ex_latin1", "wide"),
              "\"id\",\"s\"\r\n\"1\",\"Emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E\"\r\n"
              "\"2\",\"\xE6\xBC\xA2\xE5\xAD\x97 und \xC3\x9Cmlaut\"\r\n\"3\",\"plain\"\r\n");
    // An empty table still gets its header line.
    EXPECT_EQ(csv("kv_ex_hard", "empty_table"), "\"id\",\"v\"\r\n");
    // An empty table's XML holds the field list and no ROW elements.
    EXPECT_EQ(test::readFile(h.data / "out2" / "kv_ex_hard_empty_table.xml"),
              test::kXmlHead + test::xmlField("id", "Integer") + test::xmlField("v", "Varchar") + test::kXmlFieldsEnd +
                  test::kXmlEnd);
    EXPECT_NE(test::readFile(h.data / "out2" / "kv_ex_hard_shapes.xml").find("FieldType=\"Geometry\""),
              std::string::npos);

    // Every XML file reads back with a real parser, whatever its names and values.
    for (const CTableItem& item : list) {
        // Every file must parse, including those with spaces, backquotes, quotes or percent signs
        // in their names.
        const std::string& table = item.table;
        const XmlDocument doc = parseXml(exportFilePath((h.data / "out2").string(), item.database, table, kExportXml));
        ASSERT_TRUE(doc.parsed) << table << ": " << doc.error;
        if (table == "texts") {
            ASSERT_EQ(doc.rows.size(), 5u);
            // The tab stays a tab: a parser would fold a bare one into a blank.
            EXPECT_EQ(doc.rows[0][3], "a\\r\\nb\tc\\'d\\\\e;f\\\"g");
            EXPECT_EQ(doc.rows[0][6], "{\\\"k\\\": \\\"v\\\\\\\"q\\\", \\\"n\\\": [1, 2]}");
            EXPECT_EQ(doc.rows[0][2], "Emoji \xF0\x9F\x98\x80 clef \xF0\x9D\x84\x9E CJK \xE6\xBC\xA2\xE5\xAD\x97");
        }
        if (table == "rows25") {
            EXPECT_EQ(doc.rows.size(), 25u);
        }
    }
    const std::string html = test::readFile(h.data / "out3" / "kv_ex_hard_roundtrip.html");
    EXPECT_NE(html.find(test::htmlCell("&amp;&nbsp;&lt;tag&gt;")), std::string::npos);

    // The CSV of the table without NULLs loads back to the same checksum.
    ASSERT_TRUE(loadCsvInto(1, h.data / "out1" / "kv_ex_hard_roundtrip.csv", "kv_ex_hard.roundtrip",
                            "kv_ex_hard.roundtrip_copy"));
    EXPECT_EQ(checksum(1, "kv_ex_hard.roundtrip_copy"), checksum(1, "kv_ex_hard.roundtrip"));
    EXPECT_EQ(queryValue(1, "SELECT COUNT(*) FROM kv_ex_hard.roundtrip_copy"), "3");
}

// Column names no attribute can carry as they are, and values with bytes
// XML cannot hold: the file is well-formed, and a parser gives back every
// name and, its escapes undone, every value byte for byte.
TEST_F(ExportServerTest, XmlGivesBackAnyNameAndValue) {
    KEELVAULT_REQUIRE_SERVER(1);
    // The column names include a leading digit, a space, angle brackets, xmlns, a name that
    // already looks like an _x0020_ escape, a line break and a colon. The values hold control
    // characters, a tab, CR and LF, raw bytes and XML markup.
    prepare(1, {"kv_ex_xml"},
            "DROP DATABASE IF EXISTS kv_ex_xml; CREATE DATABASE kv_ex_xml DEFAULT CHARSET utf8mb4; USE kv_ex_xml;"
            "CREATE TABLE odd (`1st` INT, `a b` VARCHAR(20), `<x>` VARCHAR(20), `xmlns` INT, `a_x0020_b` INT,"
            " `line\nbreak` VARCHAR(20), `\xC3\xBC:\xC3\xA9` VARCHAR(20), bin VARBINARY(20), bits BIT(16), t TEXT);"
            "INSERT INTO odd VALUES (1, 'tab\there', CONCAT('ctl', CHAR(1), CHAR(31), CHAR(127), 'end'), 2, 3,"
            " 'nl\\nand\\rcr', 'caf\xC3\xA9', x'00FF5C0927C341', x'5C01', 'a\\\\b \"q\" <x> & y');");
    if (HasFatalFailure()) return;
    ExportHarness h;
    h.task.export_tables = {entry("kv_ex_xml", "odd")};
    h.task.export_options = exportOptions(kExportXml, (h.data / "out").string());
    ASSERT_EQ(h.run(), EngineResult::Finished);

    // Decode mode checks the decoded names. So a_x0020_b must be written so that decoding gives
    // a_x0020_b back, not "a b".
    const XmlDocument doc = parseXml(exportFilePath((h.data / "out").string(), "kv_ex_xml", "odd", kExportXml), true);
    ASSERT_TRUE(doc.parsed) << doc.error;
    EXPECT_EQ(doc.fields, (std::vector<std::string>{"1st:Integer", "a b:Varchar", "<x>:Varchar", "xmlns:Integer",
                                                    "a_x0020_b:Integer", "line\nbreak:Varchar",
                                                    "\xC3\xBC:\xC3\xA9:Varchar", "bin:Varchar", "bits:Bit", "t:Text"}));
    ASSERT_EQ(doc.rows.size(), 1u);
    std::string values;
    // Joins the decoded hex values with '|' to match the CONCAT_WS form; hex digits never contain
    // '|'.
    for (const std::string& value : doc.rows[0]) values += (values.empty() ? "" : "|") + value;
    // The server's HEX of each column, with numbers cast to text, is the byte-for-byte reference.
    EXPECT_EQ(values, queryValue(1,
                                 "SELECT CONCAT_WS('|', HEX(CAST(`1st` AS CHAR)), HEX(`a b`), HEX(`<x>`),"
                                 " HEX(CAST(xmlns AS CHAR)), HEX(CAST(`a_x0020_b` AS CHAR)), HEX(`line\nbreak`),"
                                 " HEX(`\xC3\xBC:\xC3\xA9`), HEX(bin), HEX(bits), HEX(t)) FROM kv_ex_xml.odd"));
}

// ---- end to end through the command-line program ------------------------

TEST_F(ExportServerTest, CommandLineRunWritesEachFormat) {
    KEELVAULT_REQUIRE_SERVER(1);
    prepare(1, {"kv_ex_cli"},
            "DROP DATABASE IF EXISTS kv_ex_cli; CREATE DATABASE kv_ex_cli;"
            "CREATE TABLE kv_ex_cli.items (id INT, name VARCHAR(20), note VARCHAR(20) NULL);"
            "INSERT INTO kv_ex_cli.items VALUES (1, 'a&b <c>', NULL), (2, 'O''Neil', 'x \"y\"');");
    test::ScopedDataHome home;
    // The program must create this folder itself.
    const fs::path out = home.dataFolder() / "exports";  // created by the run
    CTaskList list;
    const std::vector<std::pair<std::string, uint8_t>> formats = {
        {"csv", kExportCsv}, {"xml", kExportXml}, {"html", kExportHtml}, {"text", kExportText}};
    for (const auto& [name, format] : formats) {
        CTask task;
        task.name = "export " + name;
        task.task_type = kTypeExport;
        task.log_name = name + ".log";
        task.source = test::testServerSettings(1);
        task.export_options = exportOptions(format, out.string() + "/");
        // The text task uses tabs, no enclosure and LF line ends, which the expected .txt below
        // follows.
        if (format == kExportText) {
            task.export_options.fields_terminated_by = "\t";
            task.export_options.fields_enclosed_by = "";
            task.export_options.lines_terminated_by = "\n";
        }
        task.export_tables = {entry("kv_ex_cli", "items")};
        list.append(task);
    }
    fs::create_directories(home.dataFolder());
    // The program reads its tasks from tasks_pro.tsk in the data folder.
    ASSERT_TRUE(saveTaskList(home.dataFolder() / "tasks_pro.tsk", list));

    for (const auto& [name, format] : formats) {
        int status = 0;
        const std::string printed =
            commandOutput(std::string(KEELVAULT_CLI_PATH) + " run 'export " + name + "' 2>&1", status);
        EXPECT_EQ(status, 0) << printed;
        EXPECT_NE(printed.find("Exported 2 records from the table kv_ex_cli.items"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Finished"), std::string::npos) << printed;
    }
    // NULL becomes an empty quoted field, and ' and " each get a backslash.
    EXPECT_EQ(test::readFile(out / "kv_ex_cli_items.csv"),
              "\"id\",\"name\",\"note\"\r\n\"1\",\"a&b <c>\",\"\"\r\n\"2\",\"O\\'Neil\",\"x \\\"y\\\"\"\r\n");
    // With no enclosure, a NULL is just nothing between two tabs.
    EXPECT_EQ(test::readFile(out / "kv_ex_cli_items.txt"), "id\tname\tnote\n1\ta&b <c>\t\n2\tO\\'Neil\tx \\\"y\\\"\n");
    // In XML, &, < and > become entities, and a double quote becomes &quot; after its escape
    // backslash.
    EXPECT_EQ(test::readFile(out / "kv_ex_cli_items.xml"),
              test::kXmlHead + test::xmlField("id", "Integer") + test::xmlField("name", "Varchar") +
                  test::xmlField("note", "Varchar") + test::kXmlFieldsEnd +
                  "<ROW id=\"1\" name=\"a&amp;b &lt;c&gt;\" note=\"\"/>\r\n"
                  "<ROW id=\"2\" name=\"O\\'Neil\" note=\"x \\&quot;y\\&quot;\"/>\r\n" +
                  test::kXmlEnd);
    // In HTML a NULL becomes a &nbsp; cell, and blanks inside values become &nbsp; too.
    EXPECT_EQ(test::readFile(out / "kv_ex_cli_items.html"),
              test::kHtmlHead + test::htmlHeadCell("id") + test::htmlHeadCell("name") + test::htmlHeadCell("note") +
                  "</tr>\r\n<tr>\r\n" + test::htmlCell("1") + test::htmlCell("a&amp;b&nbsp;&lt;c&gt;") +
                  test::htmlCell("&nbsp;") + "</tr>\r\n<tr>\r\n" + test::htmlCell("2") + test::htmlCell("O\\'Neil") +
                  test::htmlCell("x&nbsp;\\\"y\\\"") + "</tr>\r\n" + test::kHtmlEnd);
    EXPECT_TRUE(fs::is_directory(home.dataFolder() / "Data"));
}

}  // namespace
}  // namespace keelvault
