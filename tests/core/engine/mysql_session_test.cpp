/*
 * Checks MySqlSession's rules as free functions, then its behaviour against a live test server.
 * The first tests call helpers directly: client flags from CServerSettings, charset statements
 * chosen by version number, and log and dialog texts. MySqlSessionServerTest opens one session per
 * test in SetUp and drops a per-process database in TearDown. Tests use setVersionOverride to make
 * the session act as an older server, and read session variables and the Com_set_option counter to
 * see what was actually sent. Later tests cover connection hooks and the run registry, database
 * and table listing, query helpers, column descriptions and error values.
 */
#include "core/engine/mysql_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/scheduler/run_context.h"
#include "core/scheduler/task_environment.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

TEST(MySqlSessionRules, ClientFlags) {
    struct Case {
        uint8_t compression, ssl;
        unsigned long flags;
    };
    // Compression alone gives 32 and SSL alone 2048; with both set the flags are their sum, 2080,
    // so each setting adds its own bit independently of the other.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {1, 0, 32}, {0, 1, 2048}, {1, 1, 2080}}) {
        CServerSettings settings;
        settings.use_compression = c.compression;
        settings.use_ssl = c.ssl;
        EXPECT_EQ(clientFlagsFor(settings), c.flags) << int(c.compression) << int(c.ssl);
    }
}

TEST(MySqlSessionRules, CharsetStatementsByVersion) {
    using Statements = std::vector<std::string>;
    const Statements three_latin1 = {"SET CHARACTER_SET_CLIENT='latin1'", "SET CHARACTER_SET_RESULTS='latin1'",
                                     "SET CHARACTER_SET_CONNECTION='latin1'"};
    struct Case {
        std::string name;
        unsigned long version;
        Statements expected;
        std::string connection;
    };
    // Below 40100 the three character-set variables are set one by one, and from 40100 a single
    // SET NAMES is sent. An empty name sends nothing and yields an empty connection charset. A
    // quote in the name is escaped with a backslash inside the literal, so x'y is sent as 'x\'y'.
    const std::vector<Case> cases = {
        {"latin1", 32305, three_latin1, "latin1"},
        {"latin1", 40099, three_latin1, "latin1"},
        {"latin1", 40100, {"SET NAMES 'latin1'"}, "latin1"},
        {"utf8", 50502, {"SET NAMES 'utf8'"}, "utf8"},
        // From 50503 every default is read through utf8mb4 so no character is lost.
        {"utf8", 50503, {"SET NAMES 'utf8mb4'"}, "utf8mb4"},
        {"latin1", 101119, {"SET NAMES 'utf8mb4'"}, "utf8mb4"},
        {"", 40000, {}, ""},
        {"", 101119, {}, ""},
        {"x'y", 40100, {"SET NAMES 'x\\'y'"}, "x'y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charsetStatements(c.name, c.version), c.expected) << c.name << " " << c.version;
        EXPECT_EQ(connectionCharsetFor(c.name, c.version), c.connection) << c.name << " " << c.version;
    }
}

TEST(MySqlSessionRules, ConnectTexts) {
    EXPECT_EQ(connectFailedLogText(2002, "refused"), "Failed to connect to the MySQL server!  Error NO. 2002  refused");
    EXPECT_EQ(connectFailedLogText(1045, "denied", ServerRole::Source),
              "Failed to connect to the source MySQL server!  Error NO. 1045  denied");
    EXPECT_EQ(connectFailedLogText(1045, "denied", ServerRole::Destination),
              "Failed to connect to the destination MySQL server!  Error NO. 1045  denied");
    EXPECT_EQ(connectSucceededLogText("10.11.6-MariaDB"),
              "Connect to the MySQL server successfully!  MySQL version: 10.11.6-MariaDB");
    EXPECT_EQ(connectFailedDialogText(2002, "refused"),
              "Failed to connect to the MySQL server!\n\nError NO. 2002\nrefused");
    EXPECT_EQ(connectSucceededDialogText("5.0.1"), "Connect to the MySQL server successfully!\n\nMySQL version: 5.0.1");
}

// Binds a loopback TCP socket with port zero so the system picks a free port, reads the chosen
// number back with getsockname, then closes the socket so nothing listens there; the
// refused-connection case connects to it.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

class MySqlSessionServerTest : public ::testing::Test {
protected:
    // Every server test starts with session_ open on test server 1, and the assertion message
    // carries the session's error text when opening fails.
    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        ASSERT_TRUE(session_.open(test::testServerSettings(1))) << session_.error().text;
    }
    void TearDown() override {
        // A test may close the session itself, leaving nothing to clean up; otherwise any version
        // override is cleared so the DROP runs under the server's own version.
        if (!session_.isOpen()) return;
        session_.setVersionOverride(0);
        session_.execute("DROP DATABASE IF EXISTS " + database_);
    }

    std::string value(const std::string& sql) {
        std::string v;
        EXPECT_TRUE(session_.queryValue(sql, v)) << sql << ": " << session_.error().text;
        return v;
    }
    std::string variable(const std::string& name) {
        StoredResult result = session_.storeQuery("SHOW SESSION VARIABLES LIKE '" + name + "'");
        RowView row;
        // The second column of SHOW SESSION VARIABLES is the value; "(none)" stands for no
        // matching row or a NULL value, so a missing variable fails the comparison rather than
        // dereferencing a null pointer.
        return result.next(row) && row[1] ? row[1] : "(none)";
    }
    // Com_set_option counts the SET statements this session has run; tests take the difference
    // before and after a step to count how many it sent, and -1 means no status row came back.
    long setStatementsSent() {
        StoredResult result = session_.storeQuery("SHOW SESSION STATUS LIKE 'Com_set_option'");
        RowView row;
        return result.next(row) && row[1] ? std::stol(row[1]) : -1;
    }
    // The three connection variables, which the step must have set.
    void expectConnectionCharset(const std::string& charset) {
        EXPECT_EQ(variable("character_set_client"), charset);
        EXPECT_EQ(variable("character_set_results"), charset);
        EXPECT_EQ(variable("character_set_connection"), charset);
    }

    MySqlSession session_;
    // Per process, so tests running side by side do not share it.
    const std::string database_ = "kv_h4_s_" + std::to_string(::getpid());
};

TEST_F(MySqlSessionServerTest, OpenVersionAndClose) {
    EXPECT_TRUE(session_.isOpen());
    ASSERT_NE(session_.native(), nullptr);
    EXPECT_EQ(session_.error().number, 0u);
    EXPECT_EQ(session_.versionText(), value("SELECT VERSION()"));
    // The real number must match what the client library reports and be at least kVersionUtf8mb4,
    // which the utf8mb4 expectations in later tests depend on.
    const unsigned long real = session_.versionNumber();
    EXPECT_EQ(real, mysql_get_server_version(session_.native()));
    EXPECT_GE(real, kVersionUtf8mb4);
    EXPECT_TRUE(session_.quotingAllowed());

    // Quoting is refused at 32305 and allowed at 32306, the same boundary tableKind is tested on
    // later.
    session_.setVersionOverride(32305);
    EXPECT_EQ(session_.versionNumber(), 32305u);
    EXPECT_FALSE(session_.quotingAllowed());
    session_.setVersionOverride(32306);
    EXPECT_TRUE(session_.quotingAllowed());

    // The override survives a reconnect; 0 gives the server's own number back.
    session_.close();
    // Once closed, native() is null and both queryValue and execute return false.
    EXPECT_FALSE(session_.isOpen());
    EXPECT_EQ(session_.native(), nullptr);
    std::string v;
    EXPECT_FALSE(session_.queryValue("SELECT 1", v));
    EXPECT_FALSE(session_.execute("SELECT 1"));
    ASSERT_TRUE(session_.open(test::testServerSettings(1)));
    EXPECT_EQ(session_.versionNumber(), 32306u);
    session_.setVersionOverride(0);
    EXPECT_EQ(session_.versionNumber(), real);
}

TEST_F(MySqlSessionServerTest, CompressionFlagReachesTheServer) {
    // The SetUp session is uncompressed, so Compression reads OFF; a second session opened with
    // use_compression set must read ON, showing the setting reaches the connection.
    StoredResult plain = session_.storeQuery("SHOW SESSION STATUS LIKE 'Compression'");
    RowView row;
    ASSERT_TRUE(plain.next(row));
    EXPECT_STREQ(row[1], "OFF");

    CServerSettings settings = test::testServerSettings(1);
    settings.use_compression = 1;
    MySqlSession compressed;
    ASSERT_TRUE(compressed.open(settings)) << compressed.error().text;
    StoredResult status = compressed.storeQuery("SHOW SESSION STATUS LIKE 'Compression'");
    ASSERT_TRUE(status.next(row));
    EXPECT_STREQ(row[1], "ON");
}

TEST_F(MySqlSessionServerTest, FailedOpensKeepTheLibraryError) {
    struct Case {
        CServerSettings settings;
        unsigned int error;
        std::string text_part;
    };
    CServerSettings refused = test::testServerSettings(1);
    // Two failures: a port with no listener, and an unknown user with a wrong password; each
    // expects its own error number and a fragment of the library's message.
    refused.port = unusedPort();
    CServerSettings denied = test::testServerSettings(1);
    denied.user = "kv_h4_nobody";
    denied.password = "wrong";
    for (const Case& c : std::vector<Case>{{refused, 2002, "Can't connect"}, {denied, 1045, "kv_h4_nobody"}}) {
        MySqlSession session;
        std::vector<MySqlSession*> inits, closes;
        // The hooks record the session pointer on every call, so the test can count calls and
        // check that the close hook saw the same session as the init hook even though connecting
        // failed.
        session.setConnectionHooks([&](MySqlSession& s) { inits.push_back(&s); },
                                   [&](MySqlSession& s) { closes.push_back(&s); });
        EXPECT_FALSE(session.open(c.settings));
        EXPECT_FALSE(session.isOpen());
        EXPECT_EQ(session.error().number, c.error);
        EXPECT_NE(session.error().text.find(c.text_part), std::string::npos) << session.error().text;
        // The handle was announced before connecting and withdrawn before closing.
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(closes, inits);
        // The log text is built from the stored error alone, with two spaces between the number
        // and the message.
        EXPECT_EQ(connectFailedLogText(session.error().number, session.error().text),
                  "Failed to connect to the MySQL server!  Error NO. " + std::to_string(c.error) + "  " +
                      session.error().text);
    }
}

TEST_F(MySqlSessionServerTest, HooksSeeTheLiveHandle) {
    MySqlSession session;
    MYSQL* announced = nullptr;
    MYSQL* withdrawn = nullptr;
    // Each hook stores native() at the moment it runs: after open the announced handle is the live
    // one, and the close hook still sees that same handle, not null.
    session.setConnectionHooks([&](MySqlSession& s) { announced = s.native(); },
                               [&](MySqlSession& s) { withdrawn = s.native(); });
    ASSERT_TRUE(session.open(test::testServerSettings(1)));
    EXPECT_EQ(announced, session.native());
    EXPECT_EQ(withdrawn, nullptr);
    session.close();
    EXPECT_EQ(withdrawn, announced);

    // A worker's session is known to its run's registry exactly while open.
    TaskEnvironment env;
    CTask task;
    ConnectionRegistry registry;
    std::stop_source stop;
    // RunContext joins the task, environment, stop token and registry; after registerWith, the
    // worker's open and close add and remove its entry in that registry.
    RunContext context(task, env, stop.get_token(), registry);
    MySqlSession worker;
    worker.registerWith(context);
    ASSERT_TRUE(worker.open(test::testServerSettings(1)));
    EXPECT_EQ(registry.size(), 1u);
    worker.close();
    EXPECT_EQ(registry.size(), 0u);
}

TEST_F(MySqlSessionServerTest, ServerCharsetOnModernServerUsesUtf8mb4) {
    const std::string server_set = value("SELECT @@character_set_server");
    // Switching to ascii first makes any change made by the step visible in the variables read
    // afterwards.
    ASSERT_TRUE(session_.execute("SET NAMES 'ascii'"));
    const long before = setStatementsSent();
    const CharsetStep step = session_.applyServerCharset();
    // On the real, modern version exactly one SET is sent; the step reports the server's charset
    // as its name but connects as utf8mb4.
    EXPECT_EQ(setStatementsSent() - before, 1);
    EXPECT_EQ(step.name, server_set);
    EXPECT_EQ(step.connection, "utf8mb4");
    expectConnectionCharset("utf8mb4");
    // A 4-byte character survives the connection.
    EXPECT_EQ(value("SELECT CONVERT(UNHEX('F09F9880') USING utf8mb4)"), "\xF0\x9F\x98\x80");
}

TEST_F(MySqlSessionServerTest, ServerCharsetBelow40100SendsThreeStatements) {
    const std::string server_set = value("SELECT @@character_set_server");
    ASSERT_TRUE(session_.execute("SET NAMES 'ascii'"));
    // Acting as a 40000 server makes the step send three separate SETs, one per variable, and keep
    // the server's charset for the connection.
    session_.setVersionOverride(40000);
    const long before = setStatementsSent();
    const CharsetStep step = session_.applyServerCharset();
    EXPECT_EQ(setStatementsSent() - before, 3);
    EXPECT_EQ(step.name, server_set);
    EXPECT_EQ(step.connection, server_set);
    expectConnectionCharset(server_set);
}

TEST_F(MySqlSessionServerTest, DatabaseCharsetWithSetNames) {
    // A cp1251 database gives a charset unlike the usual defaults, so the step's result can only
    // have come from the database.
    ASSERT_TRUE(session_.execute("CREATE DATABASE " + database_ + " DEFAULT CHARACTER SET cp1251"));
    ASSERT_TRUE(session_.selectDatabase(database_));
    ASSERT_TRUE(session_.execute("SET NAMES 'ascii'"));
    // At 50000 the database charset is used as is with one SET NAMES; once the override is
    // cleared, the real version, at least kVersionUtf8mb4, switches the connection to utf8mb4
    // while the name stays cp1251.
    session_.setVersionOverride(50000);
    long before = setStatementsSent();
    CharsetStep step = session_.applyDatabaseCharset();
    EXPECT_EQ(setStatementsSent() - before, 1);
    EXPECT_EQ(step.name, "cp1251");
    EXPECT_EQ(step.connection, "cp1251");
    expectConnectionCharset("cp1251");

    session_.setVersionOverride(0);
    step = session_.applyDatabaseCharset();
    EXPECT_EQ(step.name, "cp1251");
    EXPECT_EQ(step.connection, "utf8mb4");
    expectConnectionCharset("utf8mb4");
}

TEST_F(MySqlSessionServerTest, SelectAndListWithKinds) {
    ASSERT_TRUE(session_.execute("CREATE DATABASE " + database_));
    // Selecting a missing database fails and leaves 1049 in error() before the real database is
    // selected.
    EXPECT_FALSE(session_.selectDatabase("kv_h4_missing"));
    EXPECT_EQ(session_.error().number, 1049u);
    ASSERT_TRUE(session_.selectDatabase(database_));
    ASSERT_TRUE(session_.execute("CREATE TABLE plain (id INT)"));
    // The doubled backtick makes a table whose real name holds one backtick, odd`name, a name that
    // cannot stand bare.
    ASSERT_TRUE(session_.execute("CREATE TABLE `odd``name` (id INT)"));
    ASSERT_TRUE(session_.execute("CREATE VIEW v_plain AS SELECT id FROM plain"));

    std::vector<std::string> databases;
    ASSERT_TRUE(session_.listDatabases(databases));
    std::vector<std::string> shown;
    {
        StoredResult result = session_.storeQuery("SHOW DATABASES");
        ASSERT_TRUE(result);
        RowView row;
        while (result.next(row)) shown.emplace_back(row[0]);
    }
    // listDatabases must give the same names in the same order as a raw SHOW DATABASES.
    EXPECT_EQ(databases, shown);
    EXPECT_NE(std::find(databases.begin(), databases.end(), database_), databases.end());

    std::vector<TableEntry> tables;
    ASSERT_TRUE(session_.listTables(tables));
    std::vector<std::pair<std::string, int>> got;
    for (const TableEntry& t : tables) got.emplace_back(t.name, t.kind);
    std::sort(got.begin(), got.end());
    // Sorted because the listing order is not relied on; kinds are compared as plain ints, 1 for
    // both tables and 2 for the view.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"odd`name", 1}, {"plain", 1}, {"v_plain", 2}}));
    // An unknown table gives kKindUnknown rather than an error.
    EXPECT_EQ(session_.tableKind("no_such_table"), kKindUnknown);

    // Below 32306 a plain name goes bare; one that cannot stand bare is still quoted.
    session_.setVersionOverride(32305);
    EXPECT_EQ(session_.tableKind("plain"), kKindTable);
    EXPECT_EQ(session_.tableKind("v_plain"), kKindView);
    EXPECT_EQ(session_.tableKind("odd`name"), kKindTable);
}

TEST_F(MySqlSessionServerTest, QueryHelpers) {
    std::string v;
    // The SQL escape \0 yields a NUL byte, and queryValue keeps it, returning all three bytes.
    EXPECT_TRUE(session_.queryValue("SELECT 'a\\0b'", v));
    EXPECT_EQ(v, std::string("a\0b", 3));
    // queryValue returns false for a NULL value, for an empty result and for a statement error;
    // the syntax error leaves 1064 in error().
    EXPECT_FALSE(session_.queryValue("SELECT NULL", v));
    EXPECT_FALSE(session_.queryValue("SELECT 1 FROM DUAL WHERE 0", v));
    EXPECT_FALSE(session_.queryValue("SELEKT 1", v));
    EXPECT_EQ(session_.error().number, 1064u);
    EXPECT_FALSE(session_.execute("SELEKT 1"));
    // A statement with rows is drained so the next one runs.
    EXPECT_TRUE(session_.execute("SELECT 1 UNION SELECT 2"));
    EXPECT_EQ(value("SELECT 3"), "3");

    // useQuery streams rows from the server instead of storing them; both rows of the union are
    // counted as they arrive.
    RowStream rows = session_.useQuery("SELECT 1 UNION SELECT 2");
    ASSERT_TRUE(rows);
    int count = 0;
    RowView row;
    while (rows.next(row)) ++count;
    EXPECT_EQ(count, 2);
    // The stream is released before the next statement, since the client library does not allow a
    // new query while a streamed result is still pending.
    rows.reset();
    // A SET returns no result set, so the stored result converts to false, yet the statement still
    // ran, as @x reading 1 shows.
    EXPECT_FALSE(session_.storeQuery("SET @x = 1"));
    EXPECT_EQ(value("SELECT @x"), "1");
}

// Columns as the engines see them: our names for the library's type codes
// and flags, widths, decimals and character sets; a listed table's columns
// carry their defaults, a query's columns none.
TEST_F(MySqlSessionServerTest, ResultsDescribeTheirColumns) {
    ASSERT_TRUE(session_.execute("CREATE DATABASE " + database_));
    ASSERT_TRUE(session_.selectDatabase(database_));
    // The columns exercise unsigned, zerofill, decimals, defaults, BIT, DATETIME and a BLOB; the
    // inserts leave z NULL in the second row and body NULL in both.
    ASSERT_TRUE(session_.execute(
        "CREATE TABLE t (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, z SMALLINT(5) ZEROFILL,"
        " price DECIMAL(8,2) DEFAULT 1.50, name VARCHAR(20) NOT NULL DEFAULT 'x', bits BIT(3), made DATETIME,"
        " body BLOB)"));
    ASSERT_TRUE(session_.execute("INSERT INTO t (z, name) VALUES (7, 'a'), (NULL, 'b')"));
    struct Column {
        const char* name;
        FieldType type;
        unsigned flags;  // of the ones we name
        unsigned long length;
        unsigned decimals;
        bool binary;
        const char* default_value;
    };
    // A length of 0 marks a column whose width is not checked; binary true means charset 63, and
    // an empty default means the column declares none.
    const std::vector<Column> expected = {
        {"id", kFieldLong, kFlagNotNull | kFlagPrimaryKey | kFlagUnsigned | kFlagAutoIncrement, 10, 0, true, "0"},
        {"z", kFieldShort, kFlagUnsigned | kFlagZerofill, 5, 0, true, ""},
        {"price", kFieldNewDecimal, 0, 10, 2, true, "1.50"},
        {"name", kFieldVarString, kFlagNotNull, 0, 0, false, "x"},
        {"bits", kFieldBit, kFlagUnsigned, 3, 0, true, ""},
        {"made", kFieldDateTime, 0, 19, 0, true, ""},
        {"body", kFieldBlob, 0, 65535, 0, true, ""},
    };
    // Fields carry further flags set by the server; only these named bits are compared.
    constexpr unsigned kNamed = kFlagNotNull | kFlagPrimaryKey | kFlagUnsigned | kFlagZerofill | kFlagAutoIncrement;
    const auto check = [&](const std::vector<FieldDescription>& fields, bool listed) {
        ASSERT_EQ(fields.size(), expected.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const Column& c = expected[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(fields[i].name, c.name);
            EXPECT_EQ(fields[i].type, c.type);
            EXPECT_EQ(fields[i].flags & kNamed, c.flags);
            if (c.length) {
                EXPECT_EQ(fields[i].length, c.length);
            }
            EXPECT_EQ(fields[i].decimals, c.decimals);
            EXPECT_EQ(fields[i].charset == 63, c.binary);  // 63: binary
            // Defaults are compared only for listed fields; a query's fields must carry an empty
            // default.
            EXPECT_EQ(fields[i].default_value, listed ? c.default_value : "");
        }
    };
    std::vector<FieldDescription> listed;
    ASSERT_TRUE(session_.listFields("t", listed));
    check(listed, true);
    // A failed listFields leaves the output empty, even though it held seven fields from the call
    // before.
    EXPECT_FALSE(session_.listFields("no_such_table", listed));
    EXPECT_TRUE(listed.empty());

    StoredResult result = session_.storeQuery("SELECT * FROM t ORDER BY id");
    ASSERT_TRUE(result);
    check(result.fields(), false);
    EXPECT_EQ(result.fieldCount(), expected.size());
    // fieldIndex finds "NAME" at index 3 although the column is named name, so the lookup ignores
    // case; an unknown name gives -1.
    EXPECT_EQ(result.fieldIndex("NAME"), 3);
    EXPECT_EQ(result.fieldIndex("none"), -1);
    EXPECT_EQ(result.rowCount(), 2u);
    RowView row;
    ASSERT_TRUE(result.next(row));
    EXPECT_EQ(row.count, expected.size());
    // ZEROFILL pads 7 to the column width of 5, giving "00007".
    EXPECT_EQ(row.view(1), "00007");
    EXPECT_EQ(row.view(3), "a");
    // A NULL column is a null pointer through operator[], while view() turns it into an empty
    // string.
    EXPECT_EQ(row[6], nullptr);
    ASSERT_TRUE(result.next(row));
    EXPECT_EQ(row[1], nullptr);
    EXPECT_EQ(row.view(1), "");
    EXPECT_FALSE(result.next(row));
}

// A failed statement and a lost connection, each as one error value.
TEST_F(MySqlSessionServerTest, ErrorsComeAsOneValue) {
    // logText is "Error NO. " with the number, two spaces and the message; a server syntax error
    // is neither from the client nor a lost connection, and the next successful statement resets
    // the number to 0.
    EXPECT_FALSE(session_.execute("SELEKT 1"));
    SessionError error = session_.error();
    EXPECT_EQ(error.number, 1064u);
    EXPECT_NE(error.text.find("SELEKT"), std::string::npos) << error.text;
    EXPECT_EQ(error.logText(), "Error NO. 1064  " + error.text);
    EXPECT_FALSE(error.fromClient());
    EXPECT_FALSE(error.connectionLost());
    EXPECT_TRUE(session_.execute("SELECT 1"));
    EXPECT_EQ(session_.error().number, 0u);

    std::string id;
    ASSERT_TRUE(session_.queryValue("SELECT CONNECTION_ID()", id));
    // A second session kills this one's connection by its id, so the next statement on session_
    // fails as a lost connection.
    MySqlSession killer;
    ASSERT_TRUE(killer.open(test::testServerSettings(1)));
    ASSERT_TRUE(killer.execute("KILL CONNECTION " + id));
    EXPECT_FALSE(session_.execute("SELECT 1"));
    error = session_.error();
    EXPECT_TRUE(error.connectionLost()) << error.logText();
    // The loss may be reported by the client library or by the server as 1927; either is accepted.
    EXPECT_TRUE(error.fromClient() || error.number == 1927) << error.logText();
    // Closed here so TearDown skips its cleanup on the dead connection.
    session_.close();
}

}  // namespace
}  // namespace keelvault
