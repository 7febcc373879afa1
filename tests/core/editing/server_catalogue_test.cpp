/*
 * Exercises the catalogue and connection calls against a live MariaDB test server, and against
 * local ports where nothing answers. The CatalogueServer fixture uses an admin session to build
 * two databases. One holds a table and a view; the test user has no rights on the other. The
 * fixture then creates that user with SHOW DATABASES globally and SELECT, SHOW VIEW on the first
 * database, and TearDown drops all three. Each server test connects as that user through asUser,
 * so the user's rights decide what is listed. The ServerCalls tests need no server: they check the
 * failure kind, the client error number, the time-out and cancellation through ServerCallControl.
 */
#include "core/editing/server_catalogue.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/engine/mysql_session.h"
#include "support/silent_port.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

using Clock = std::chrono::steady_clock;

using test::SilentPort;

// Settings for the loopback address at the given port, all other fields left at their defaults;
// used where no real database server should answer.
CServerSettings local(int port) {
    CServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    return settings;
}

// A database with a table and a view, one the test user may not use, and
// that user, who sees every database name.
class CatalogueServer : public ::testing::Test {
protected:
    std::string db = "kv_catalogue_" + std::to_string(getpid());
    std::string locked = db + "_locked";
    // Each test runs in a process of its own, at the same time as others.
    std::string user = "kv_catalogue_" + std::to_string(getpid()) + "_user";
    // Opened in SetUp with the server's own test settings and kept for TearDown; if it never
    // opened, TearDown does nothing.
    MySqlSession admin;

    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        ASSERT_TRUE(admin.open(test::testServerSettings(1)));
        // Drops come first, so leftovers from an earlier run with the same process id cannot make
        // a CREATE fail. The user gets no right at all on the locked database, only the global
        // SHOW DATABASES that lets it see the name.
        for (const std::string& sql :
             {"DROP DATABASE IF EXISTS `" + db + "`", "DROP DATABASE IF EXISTS `" + locked + "`",
              "CREATE DATABASE `" + db + "`", "CREATE DATABASE `" + locked + "`",
              "CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY)",
              "CREATE VIEW `" + db + "`.item_ids AS SELECT id FROM `" + db + "`.items",
              "CREATE TABLE `" + locked + "`.secret (id INT)", "DROP USER IF EXISTS '" + user + "'@'%'",
              "CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'", "GRANT SHOW DATABASES ON *.* TO '" + user + "'@'%'",
              "GRANT SELECT, SHOW VIEW ON `" + db + "`.* TO '" + user + "'@'%'"}) {
            // Stops SetUp at the first failing statement and reports both the SQL and the server's
            // message.
            ASSERT_TRUE(admin.execute(sql)) << sql << ": " << admin.error().text;
        }
    }
    void TearDown() override {
        if (!admin.isOpen()) return;
        admin.execute("DROP DATABASE IF EXISTS `" + db + "`");
        admin.execute("DROP DATABASE IF EXISTS `" + locked + "`");
        admin.execute("DROP USER IF EXISTS '" + user + "'@'%'");
    }

    // Same server as the admin session, but logging in as the restricted user with the password
    // set in SetUp.
    CServerSettings asUser() const {
        CServerSettings settings = test::testServerSettings(1);
        settings.user = user;
        settings.password = "pw";
        return settings;
    }
};

TEST_F(CatalogueServer, EntriesCarryKindsAndALockedDatabaseStaysWithoutTables) {
    ServerCallControl control;
    // DatabaseEntries nests each database's tables inside its entry and leaves the flat table list
    // empty, as checked below.
    const CatalogueLoad load = loadServerCatalogue(asUser(), CatalogueShape::DatabaseEntries, control);
    ASSERT_TRUE(load.error.ok()) << load.error.text;
    const auto& entries = load.catalogue.databases;
    // Finds a database entry by name; comparing the result with entries.end() tells whether it was
    // listed at all.
    auto entry = [&](const std::string& name) {
        return std::find_if(entries.begin(), entries.end(), [&](const CDatabaseItem& d) { return d.name == name; });
    };
    ASSERT_NE(entry(db), entries.end());
    ASSERT_NE(entry(locked), entries.end());
    // The locked database is listed because of SHOW DATABASES, but its tables cannot be read, so
    // its entry has none and the load still succeeds.
    EXPECT_TRUE(entry(locked)->tables.empty());
    // Nothing is selected on load, and the kinds differ: 2 for the view item_ids, 1 for the table
    // items. The view must come first in this exact order.
    const std::vector<CTableItem> expected = {{0, 2, db, "item_ids"}, {0, 1, db, "items"}};
    EXPECT_EQ(entry(db)->tables, expected);
    EXPECT_EQ(entry(db)->selected, 0);
    EXPECT_TRUE(load.catalogue.tables.empty());

    // FlatLists gives only names for databases, the locked one included, and one table list across
    // every database.
    const CatalogueLoad flat = loadServerCatalogue(asUser(), CatalogueShape::FlatLists, control);
    ASSERT_TRUE(flat.error.ok());
    EXPECT_TRUE(flat.catalogue.databases.empty());
    EXPECT_NE(std::find(flat.catalogue.database_names.begin(), flat.catalogue.database_names.end(), locked),
              flat.catalogue.database_names.end());
    // Other databases on a shared server may be visible too, so only rows of this test's two
    // databases are compared; the locked one adds none.
    std::vector<CTableItem> ours;
    for (const CTableItem& t : flat.catalogue.tables) {
        if (t.database == db || t.database == locked) ours.push_back(t);
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(CatalogueServer, OneDatabaseOrTheReasonItCannotBeUsed) {
    ServerCallControl control;
    // For the readable database, the table list holds the table and the view.
    const CatalogueLoad tables = loadDatabaseTables(asUser(), db, control);
    ASSERT_TRUE(tables.error.ok());
    EXPECT_EQ(tables.catalogue.tables.size(), 2u);

    // The locked database is refused at the USE step, and the error keeps the server's number and
    // text.
    const CatalogueLoad refused = loadDatabaseTables(asUser(), locked, control);
    EXPECT_EQ(refused.error.failure, ServerCallFailure::UseDatabase);
    EXPECT_EQ(refused.error.number, 1044u);  // access denied to the database
    // The user message puts the number on its own line after a blank line, then appends the server
    // text unchanged.
    EXPECT_EQ(useDatabaseFailedText(refused.error.number, refused.error.text),
              "Failed to use the database!\n\nError NO. 1044\n" + refused.error.text);

    // A connection test returns the server's version string, which here must name MariaDB.
    const ConnectionTest test = testServerConnection(asUser(), control);
    ASSERT_TRUE(test.error.ok());
    EXPECT_NE(test.version.find("MariaDB"), std::string::npos) << test.version;
}

TEST(ServerCalls, AClosedPortFailsWithTheClientsError) {
    // The port was free a moment ago and is closed before the call, so the connect is refused
    // rather than left waiting.
    int port = 0;
    {
        SilentPort reserved;  // a free port, closed again at the end of the block
        port = reserved.port();
    }
    ServerCallControl control;
    const ConnectionTest test = testServerConnection(local(port), control);
    EXPECT_EQ(test.error.failure, ServerCallFailure::Connect);
    // Either of the client's two can't-connect numbers is accepted.
    EXPECT_TRUE(test.error.number == 2002 || test.error.number == 2003) << test.error.number;
    EXPECT_FALSE(test.error.text.empty());
}

// The port stays bound but never answers, so the call can end only by its time-out.
TEST(ServerCalls, AServerThatNeverAnswersGivesUpAtTheTimeOut) {
    SilentPort silent;
    // With a time-out of 1, the 8-second bound below leaves room for the client to wait more than
    // once.
    ServerCallControl control(1);
    const auto start = Clock::now();
    const ConnectionTest test = testServerConnection(local(silent.port()), control);
    const auto took = Clock::now() - start;
    EXPECT_EQ(test.error.failure, ServerCallFailure::Connect);
    EXPECT_LT(took, std::chrono::seconds(8));
}

TEST(ServerCalls, CancelEndsAWaitingCallAtOnce) {
    SilentPort silent;
    // A time-out of 30 is far past the 5-second bound below, so only cancel() can end the call in
    // time.
    ServerCallControl control(30);
    ConnectionTest test;
    // The worker writes test by reference; it is read only after join.
    std::thread worker([&] { test = testServerConnection(local(silent.port()), control); });
    // Gives the worker time to be waiting inside the connect before cancel is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    control.cancel();
    worker.join();
    // A cancelled call reports Cancelled rather than Connect.
    EXPECT_EQ(test.error.failure, ServerCallFailure::Cancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace keelvault
