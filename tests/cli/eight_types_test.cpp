// A task of each of the eight types, written by hand as JSON, created with
// keelvault-cli add and run against the test servers by the real program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;

// Builds the command line of the standard mariadb client for one test server: `which` 1 takes
// port1 and any other value takes port2, and --no-defaults keeps the client from reading option
// files, so only the test server's host, port and user apply.
std::string client(int which) {
    const test::TestServers s = test::testServers();
    return "mariadb --no-defaults -h" + s.host + " -P" + std::to_string(which == 1 ? s.port1 : s.port2) + " -u" +
           s.user;
}

// Runs the statements by piping them into the client through the shell and returns the raw
// system() status, which is 0 only when the client succeeded. The statements sit inside shell
// double quotes, so they must hold no double quote; the `\'` in SetUp reaches the server as a
// backslash-escaped apostrophe.
int sql(int which, const std::string& statements) {
    return std::system(("echo \"" + statements + "\" | " + client(which)).c_str());
}

// Runs one statement with -N (no column header) and -B (tab-separated batch output) and returns
// everything the client printed, so each row ends in a newline. If popen fails, the result is an
// empty string.
std::string query(int which, const std::string& statement) {
    const std::string command = client(which) + " -N -B -e \"" + statement + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        // fread returns 0 at end of output, which ends the loop; each chunk is appended whole, so
        // rows longer than the buffer are still joined correctly.
        for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// Every row of a table, in key order, as the client prints it.
std::string rows(int which, const std::string& table) { return query(which, "SELECT * FROM " + table + " ORDER BY id"); }

// A server block; `database` is the source database of types 3 and 8.
std::string serverJson(int which, const std::string& database = "") {
    // The JSON is assembled by hand with no escaping, so the host, user and database must hold no
    // quote or backslash. `which` picks the port the same way client() does.
    const test::TestServers s = test::testServers();
    return R"({"host": ")" + s.host + R"(", "port": )" + std::to_string(which == 1 ? s.port1 : s.port2) +
           R"(, "user": ")" + s.user + R"(", "database": ")" + database + R"("})";
}

// Each test gets its own temporary home. cli() points XDG_DATA_HOME at it, so every task the
// program adds lives there and is gone when the test ends.
class CliEightTypes : public ::testing::Test {
protected:
    test::TempDir home;
    fs::path data() const { return home.path() / "keelvault"; }

    // Writes `input` to in.json even when it is empty, so the program's stdin is always a file and
    // never the terminal. Stdout and stderr both go to out.txt, which each call overwrites. Every
    // path is single-quoted so that spaces in it survive the shell.
    int cli(const std::string& arguments, const std::string& input = {}) {
        const fs::path in = home.path() / "in.json";
        test::writeFile(in, input);
        const std::string command = "XDG_DATA_HOME='" + home.path().string() + "' '" + KEELVAULT_CLI_PATH + "' " +
                                    arguments + " < '" + in.string() + "' > '" + out().string() + "' 2>&1";
        // system() returns a wait status rather than the exit code, so it is decoded here: the
        // exit code when the program exited normally, and -1 when it was ended by a signal.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Holds the combined output of the most recent cli() call only.
    fs::path out() const { return home.path() / "out.txt"; }
    std::string output() const { return test::readFile(out()); }

    // add, then run: the run must finish without an error line.
    void addAndRun(const std::string& name, const std::string& json) {
        // Puts the task name into every failure message raised below, so it is clear which of the
        // tasks failed.
        SCOPED_TRACE(name);
        // An ASSERT inside a void helper returns only from addAndRun, so the calling test carries
        // on to its own checks even if the add fails.
        ASSERT_EQ(cli("add -", json), 0) << output();
        EXPECT_EQ(cli("run '" + name + "'"), 0) << output();
    }

    // Rebuilds kv_ct_a on the first server with three rows chosen to be hard to copy: an escaped
    // apostrophe, NULLs in every nullable column, a zero and a two-decimal price, non-ASCII text,
    // datetimes and BIT values. It also drops kv_ct_c, the target of type 8.
    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        KEELVAULT_REQUIRE_SERVER(2);
        ASSERT_EQ(sql(1, "DROP DATABASE IF EXISTS kv_ct_a; DROP DATABASE IF EXISTS kv_ct_c;"
                         "CREATE DATABASE kv_ct_a; "
                         "CREATE TABLE kv_ct_a.t (id INT PRIMARY KEY, label VARCHAR(40), price DECIMAL(6,2), "
                         "seen DATETIME, bits BIT(3)); "
                         "INSERT INTO kv_ct_a.t VALUES (1, 'it\\'s', 1.50, '2006-05-01 09:05:07', b'101'), "
                         "(2, NULL, 0, NULL, NULL), (3, 'Zürich', 99.99, '1999-12-31 23:59:59', b'000');"),
                  0);
        // Every database a task writes into on the second server is dropped first, so each copy
        // starts from nothing and cannot pass on leftovers from an earlier run.
        ASSERT_EQ(sql(2, "DROP DATABASE IF EXISTS kv_ct_a; DROP DATABASE IF EXISTS kv_ct_b;"), 0);
    }

    // Cleanup is skipped when either server cannot be reached. Failures of the drops themselves
    // are ignored.
    void TearDown() override {
        if (!test::serverReachable(1) || !test::serverReachable(2)) return;
        sql(1, "DROP DATABASE IF EXISTS kv_ct_a; DROP DATABASE IF EXISTS kv_ct_c;");
        sql(2, "DROP DATABASE IF EXISTS kv_ct_a; DROP DATABASE IF EXISTS kv_ct_b;");
    }
};

// One selected table item for kv_ct_a.t. It is shared by the database list of the copy tasks and
// by the export list of type 4.
const char* kTable = R"({"selected": 1, "kind": 1, "database": "kv_ct_a", "table": "t"})";

// The steps depend on their order. The type 1 file is replayed later by type 6, kv_ct_b made by
// type 3 is the source of type 8, and each drop empties a target before the next task fills it.
TEST_F(CliEightTypes, EachTypeRunsFromHandWrittenJson) {
    // The reference is server 1's rows as the client prints them before any task runs, so every
    // copy is compared to it text for text.
    const std::string expected = rows(1, "kv_ct_a.t");
    // If the non-ASCII row were missing, every later comparison would pass without proving that
    // the encoding survived.
    ASSERT_NE(expected.find("Zürich"), std::string::npos) << expected;
    const fs::path backups = home.path() / "backups";
    // A database entry with selected 2 that names its single table explicitly.
    const std::string databases = std::string(R"([{"selected": 2, "name": "kv_ct_a", "tables": [)") + kTable + "]}]";

    // 1: a backup file that the standard client replays into the other server to the same rows.
    addAndRun("to files", R"({"name": "to files", "task_type": 1, "source": )" + serverJson(1) +
                              R"(, "databases": )" + databases + R"(, "backup_options": {"backup_directory": ")" +
                              backups.string() + R"(/"}})");
    // Collects every regular file under the backup folder except the digests file. The recursive
    // walk finds the file even inside a date-named subfolder.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(backups)) {
        // The digests of the run sit beside its backup file.
        if (entry.is_regular_file() && entry.path().extension() != ".digests") files.push_back(entry.path());
    }
    // Exactly one backup file must remain, since files[0] is reused by the restore step.
    ASSERT_EQ(files.size(), 1u);
    // Replaying with the plain client, not keelvault, proves that the backup is ordinary SQL.
    ASSERT_EQ(std::system((client(2) + " < '" + files[0].string() + "'").c_str()), 0);
    EXPECT_EQ(rows(2, "kv_ct_a.t"), expected);
    // Emptied again so that type 2 has to create the database itself.
    ASSERT_EQ(sql(2, "DROP DATABASE kv_ct_a;"), 0);

    // 2 and 3: to the other server, then into a database of another name.
    addAndRun("to server", R"({"name": "to server", "task_type": 2, "source": )" + serverJson(1) +
                               R"(, "destination": )" + serverJson(2) + R"(, "databases": )" + databases + "}");
    // Type 2 copies to the same database name on the second server.
    EXPECT_EQ(rows(2, "kv_ct_a.t"), expected);
    // Type 3 names kv_ct_a as the source database and sends it to kv_ct_b through
    // destination_database.
    addAndRun("to database", R"({"name": "to database", "task_type": 3, "source": )" + serverJson(1, "kv_ct_a") +
                                 R"(, "destination": )" + serverJson(2) + R"(, "databases": )" + databases +
                                 R"(, "backup_options": {"destination_database": "kv_ct_b"}})");
    EXPECT_EQ(rows(2, "kv_ct_b.t"), expected);

    // 4: one CSV file for the table.
    const fs::path exports = home.path() / "exports";
    // Unlike the second test, this export folder exists before the run.
    fs::create_directories(exports);
    addAndRun("export", R"({"name": "export", "task_type": 4, "source": )" + serverJson(1) +
                            R"(, "export_tables": [)" + kTable + R"(], "export_options": {"format": 1, "directory": ")" +
                            exports.string() + R"(/", "fields_terminated_by": ",", "lines_terminated_by": "\n"}})");
    // Counts every entry in the folder; each one must carry the non-ASCII row, and there must be
    // exactly one.
    size_t exported = 0;
    for (const auto& entry : fs::directory_iterator(exports)) {
        exported += 1;
        EXPECT_NE(test::readFile(entry.path()).find("Zürich"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(exported, 1u);

    // 5: a script on the first server.
    addAndRun("script", R"({"name": "script", "task_type": 5, "source": )" + serverJson(1) +
                            R"(, "script": ["UPDATE kv_ct_a.t SET label = 'scripted' WHERE id = 2"]})");
    // -N leaves only the value, followed by the newline that ends the row.
    EXPECT_EQ(query(1, "SELECT label FROM kv_ct_a.t WHERE id = 2"), "scripted\n");

    // 6: the type-1 file replayed by the restore task into the second server.
    ASSERT_EQ(sql(2, "DROP DATABASE kv_ct_a;"), 0);
    // The file was written before the script changed row 2, so the restored rows still match
    // `expected` even though server 1 now differs.
    addAndRun("restore files", R"({"name": "restore files", "task_type": 6, "destination": )" + serverJson(2) +
                                   R"(, "restore_files": [{"kind": 0, "file_name": ")" +
                                   files[0].filename().string() + R"(", "full_path": ")" + files[0].string() +
                                   R"("}]})");
    // The restore had to create kv_ct_a itself, because it was dropped just before.
    EXPECT_EQ(rows(2, "kv_ct_a.t"), expected);

    // 7 and 8: back from the second server, as is and into another database.
    ASSERT_EQ(sql(1, "DROP DATABASE kv_ct_a;"), 0);
    // Server 2 holds the pre-script rows from the restore, so copying them back to the emptied
    // server 1 gives `expected` again.
    addAndRun("restore server", R"({"name": "restore server", "task_type": 7, "source": )" + serverJson(2) +
                                    R"(, "destination": )" + serverJson(1) + R"(, "databases": )" + databases + "}");
    EXPECT_EQ(rows(1, "kv_ct_a.t"), expected);
    // kv_ct_b is listed by name because type 8 reads from the database that type 3 created.
    const std::string from_b = std::string(R"([{"selected": 2, "name": "kv_ct_b", "tables": [)") +
                               R"({"selected": 1, "kind": 1, "database": "kv_ct_b", "table": "t"}]}])";
    // kv_ct_b was filled by type 3 before the script ran, so kv_ct_c on server 1 must equal
    // `expected`. TearDown drops it afterwards.
    addAndRun("restore database", R"({"name": "restore database", "task_type": 8, "source": )" + serverJson(2, "kv_ct_b") +
                                      R"(, "destination": )" + serverJson(1) + R"(, "databases": )" + from_b +
                                      R"(, "backup_options": {"destination_database": "kv_ct_c"}})");
    EXPECT_EQ(rows(1, "kv_ct_c.t"), expected);
}

// Each task leaves out what a hand-written JSON could omit: the export separators in the first
// part, and the table list of a whole database in the second.
TEST_F(CliEightTypes, LeftOutOptionsAreWhatTheWizardGivesANewTask) {
    // Export options left out: the separators the export page puts in for the format.
    const fs::path csv = home.path() / "csv", text = home.path() / "text";
    // Format 1 and format 4 each get their own folder. Neither folder is created here, so the run
    // has to make it for only_file to be able to list it.
    for (const auto& [name, format, folder] : {std::tuple{"csv", 1, csv}, std::tuple{"text", 4, text}}) {
        addAndRun(name, std::string(R"({"name": ")") + name + R"(", "task_type": 4, "source": )" + serverJson(1) +
                            R"(, "export_tables": [)" + kTable + R"(], "export_options": {"format": )" +
                            std::to_string(format) + R"(, "directory": ")" + folder.string() + R"(/"}})");
    }
    // Returns the contents of the only file in the folder. With any other count it returns a text
    // such as "(2 files)", so the failing message shows how many files there were.
    const auto only_file = [](const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        return files.size() == 1 ? test::readFile(files[0]) : "(" + std::to_string(files.size()) + " files)";
    };
    const std::string csv_rows = only_file(csv);
    // With the CSV defaults, every field is double-quoted and the apostrophe keeps its backslash
    // escape. Row 1 is followed by a comma because more fields come after the datetime.
    EXPECT_NE(csv_rows.find(R"("1","it\'s","1.50","2006-05-01 09:05:07",)"), std::string::npos) << csv_rows;
    // Row 2 has to start on its own line with its quoted key.
    EXPECT_NE(csv_rows.find("\n\"2\","), std::string::npos) << csv_rows;
    EXPECT_EQ(csv_rows.find('\r'), std::string::npos) << csv_rows;  // lines end as on Linux
    const std::string text_rows = only_file(text);
    // The text format gives unquoted, tab-separated fields, and the apostrophe is still escaped
    // with a backslash.
    EXPECT_NE(text_rows.find("1\tit\\'s\t1.50\t2006-05-01 09:05:07\t"), std::string::npos) << text_rows;
    // Row 2 must also start on a new line in the text export.
    EXPECT_NE(text_rows.find("\n2\t"), std::string::npos) << text_rows;
    EXPECT_EQ(text_rows.find('\r'), std::string::npos) << text_rows;

    // A whole database named without its tables: a new task takes the
    // tables the database holds when it runs, one made after the add too.
    const fs::path backups = home.path() / "whole";
    // The database entry has no "tables" key, so the task is saved naming only the database.
    ASSERT_EQ(cli("add -", R"({"name": "whole", "task_type": 1, "source": )" + serverJson(1) +
                               R"(, "databases": [{"selected": 2, "name": "kv_ct_a"}], "backup_options": )"
                               R"({"backup_directory": ")" +
                               backups.string() + R"(/"}})"),
              0)
        << output();
    // This table is created after the add and before the run, so the run can only include it if it
    // lists the tables when it runs.
    ASSERT_EQ(sql(1, "CREATE TABLE kv_ct_a.later (id INT PRIMARY KEY); INSERT INTO kv_ct_a.later VALUES (7);"), 0);
    ASSERT_EQ(cli("run whole"), 0) << output();
    std::string dump;
    // All .sql files are joined, so the checks hold however the run splits its output across
    // files.
    for (const auto& entry : fs::recursive_directory_iterator(backups)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql") dump += test::readFile(entry.path());
    }
    // The table that existed at add time must appear in the backup.
    EXPECT_NE(dump.find("CREATE TABLE IF NOT EXISTS `t`"), std::string::npos) << dump.substr(0, 2000);
    // Only the first 2000 characters of the dump are shown when a check fails, keeping the message
    // readable.
    EXPECT_NE(dump.find("INSERT INTO `later` VALUES (7)"), std::string::npos) << dump.substr(0, 2000);
}

}  // namespace
}  // namespace keelvault
