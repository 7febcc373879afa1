/*
 * Tests the wizard's server page and the database and table pages that load from it. Covered are
 * port validation in the server block, refusing a destination equal to the source, filling the
 * block from saved connections, and the Test button's success, failure, timeout and cancel paths.
 * Also covered are loading and refreshing the catalogue from a live server. PageTest supplies
 * task, prompter, servers, cache and the page factory; loops reset task and messages before each
 * fresh page. Tests that need a server call KEELVAULT_REQUIRE_SERVER, while the rest use ports
 * from SilentPort or closedPort.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "core/engine/mysql_session.h"
#include "page_fixture.h"
#include "support/sample_database.h"
#include "support/silent_port.h"
#include "support/test_support.h"
#include "ui/dialogs/connection_failed_dialog.h"
#include "ui/dialogs/server_dialog.h"
#include "ui/wizard/choose_databases_page.h"
#include "ui/wizard/choose_tables_page.h"
#include "ui/wizard/number_spin.h"
#include "ui/wizard/server_block.h"
#include "ui/wizard/server_call.h"
#include "ui/wizard/server_page.h"

namespace keelvault::test {
namespace {

using ui::PageMode;
using ui::ServerPageContent;
using ui::ServerPageRole;

using test::SilentPort;

// Takes the port a SilentPort reserved and lets it go out of scope on return; the tests use the
// number as a port where connecting fails.
int closedPort() {
    SilentPort reserved;
    return reserved.port();
}

class ServerPageTest : public PageTest {
protected:
    // Types into the fields as a user would rather than setting the task, so the values pass
    // through the block's own validation on leave(). user defaults to "root".
    void fillBlock(ui::ServerBlock* block, const std::string& host, int port, const std::string& user = "root") {
        typeInto(block->hostField(), QString::fromStdString(host));
        typeInto(block->portField(), QString::number(port));
        typeInto(block->userField(), QString::fromStdString(user));
    }
};

TEST_F(ServerPageTest, PortTextsThroughTheBlock) {
    struct Case {
        const char* port;
        const char* message;  // nullptr: accepted
        int value;
    };
    // "080" shows that a leading zero is accepted as 80. A non-digit such as "8o" gets its own
    // message, while empty, 0, 65536 and 99999 share the range message. value is checked only for
    // accepted cases.
    const Case cases[] = {{"080", nullptr, 80},
                          {"65535", nullptr, 65535},
                          {"8o", "The port must be a number between 1 and 65535!", 0},
                          {"0", "Please input a number between 1 and 65535!", 0},
                          {"", "Please input a number between 1 and 65535!", 0},
                          {"65536", "Please input a number between 1 and 65535!", 0},
                          {"99999", "Please input a number between 1 and 65535!", 0}};
    for (const Case& c : cases) {
        // A fresh CTask each round, whose source port the refused cases expect to stay at 3306.
        task = CTask{};
        prompter.messages.clear();
        auto content = page<ServerPageContent>(PageMode::Edit, ServerPageRole::Source);
        typeInto(content->block()->portField(), QString::fromLatin1(c.port));
        // leave() validates the block and writes it into task.source only when it returns true.
        const bool left = content->leave();
        if (!c.message) {
            EXPECT_TRUE(left) << c.port;
            EXPECT_EQ(task.source.port, c.value);
        } else {
            EXPECT_FALSE(left) << c.port;
            EXPECT_EQ(lastText(), QString::fromLatin1(c.message)) << c.port;
            EXPECT_EQ(task.source.port, 3306);  // nothing stored
        }
    }
    // A sixth digit cannot be typed.
    auto content = page<ServerPageContent>(PageMode::Edit, ServerPageRole::Source);
    // keyClicks sends real key presses, so the field's five-character limit drops the sixth digit
    // of "123456".
    content->block()->portField()->clear();
    QTest::keyClicks(content->block()->portField(), QStringLiteral("123456"));
    EXPECT_EQ(content->block()->portField()->text(), QStringLiteral("12345"));
}

TEST_F(ServerPageTest, DestinationMustNotBeTheSource) {
    struct Case {
        int type;
        const char* host;
        int port;
        bool accepted;
    };
    // The same host and port are refused for both server-to-server types. The host compare is
    // exact ("DB1" passes), a different port passes, and restoring from files does no comparison.
    const Case cases[] = {{kTypeBackupToServer, "db1", 3306, false},
                          {kTypeRestoreFromServer, "db1", 3306, false},
                          {kTypeBackupToServer, "DB1", 3306, true},
                          {kTypeBackupToServer, "db1", 3307, true},
                          {kTypeRestoreFromFiles, "db1", 3306, true}};
    for (const Case& c : cases) {
        task = CTask{};
        task.task_type = static_cast<uint8_t>(c.type);
        task.source.host = "db1";
        prompter.messages.clear();
        auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Destination);
        fillBlock(content->block(), c.host, c.port);
        // Clearing the user after fillBlock shows that an empty user does not block leaving.
        typeInto(content->block()->userField(), QString());  // an empty user passes
        EXPECT_EQ(content->leave(), c.accepted) << c.type << " " << c.host;
        if (c.accepted) {
            EXPECT_EQ(task.destination.host, c.host);
            EXPECT_EQ(task.destination.user, "");
        } else {
            EXPECT_EQ(lastText(), QStringLiteral("The destination server can't same as the source server!"));
            // A refused destination leaves task.destination equal to a default CServerSettings.
            EXPECT_EQ(task.destination, CServerSettings{});
        }
    }
}

TEST_F(ServerPageTest, SavedConnectionsFillTheBlockAndNewSavesAtOnce) {
    // A saved connection with SSL on and an empty password; the page lists the servers vector in
    // its connections box when entered.
    CServerSettings saved;
    saved.connection_name = "prod";
    saved.host = "10.0.0.5";
    saved.port = 3310;
    saved.user = "maint";
    saved.password = "";
    saved.use_ssl = 1;
    servers.push_back(saved);
    QWidget window;
    // Built directly on a shown parent window, instead of through page<>, so that focus can be
    // checked; the window owns the content.
    auto* content = new ServerPageContent(context, PageMode::Wizard, ServerPageRole::Source, false, &window);
    content->enter();
    window.show();
    ui::ServerBlock* block = content->block();
    ASSERT_EQ(block->connections()->count(), 1);
    // Choosing entry 0 copies host, port and SSL into the block and puts focus on the password
    // field, the first one still empty.
    block->chooseConnection(0);
    EXPECT_EQ(block->hostField()->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(block->portField()->text(), QStringLiteral("3310"));
    EXPECT_TRUE(block->sslBox()->isChecked());
    EXPECT_EQ(window.focusWidget(), block->passwordField());  // the first field still empty

    // "New" starts from what is typed in the block.
    typeInto(block->hostField(), QStringLiteral("db.example"));
    typeInto(block->portField(), QStringLiteral("3311"));
    typeInto(block->userField(), QStringLiteral("root"));
    // The dialog New opens must start from the typed host, port and user with an empty name; the
    // hook names it "local" and accepts.
    prompter.on_dialog = [](QDialog& dialog) {
        auto& server = static_cast<ui::ServerDialog&>(dialog);
        EXPECT_EQ(server.hostField()->text(), QStringLiteral("db.example"));
        EXPECT_EQ(server.portField()->text(), QStringLiteral("3311"));
        EXPECT_EQ(server.userField()->text(), QStringLiteral("root"));
        EXPECT_TRUE(server.connectionNameField()->text().isEmpty());
        server.connectionNameField()->setText(QStringLiteral("local"));
        server.okButton()->click();
        return dialog.result();
    };
    // New appends the server, saves the list once at once, selects "local" in the box and leaves
    // the typed fields as they were.
    block->newButton()->click();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[1].host, "db.example");
    EXPECT_EQ(servers[1].port, 3311);
    EXPECT_EQ(server_saves, 1);
    EXPECT_EQ(block->connections()->currentText(), QStringLiteral("local"));
    EXPECT_EQ(block->hostField()->text(), QStringLiteral("db.example"));
    EXPECT_EQ(block->portField()->text(), QStringLiteral("3311"));
}

class ConnectionTestTest : public ServerPageTest {
protected:
    QString failureText;
    void SetUp() override {
        // Records the failure dialog's text and presses its how-to-connect button, whose link the
        // tests read from prompter.opened; every dialog returns 0.
        prompter.on_dialog = [this](QDialog& dialog) {
            if (auto* failed = qobject_cast<ui::ConnectionFailedDialog*>(&dialog)) {
                failureText = failed->text();
                failed->howToConnectButton()->click();
            }
            return 0;
        };
    }
};

TEST_F(ConnectionTestTest, SuccessShowsTheServersVersion) {
    // The expected message carries the version text from a separate session opened with the same
    // settings. A test connection leaves task.source at its default.
    KEELVAULT_REQUIRE_SERVER(1);
    const CServerSettings server = testServerSettings(1);
    auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Source);
    fillBlock(content->block(), server.host, server.port, server.user);
    content->block()->testButton()->click();
    MySqlSession session;
    ASSERT_TRUE(session.open(server));
    ASSERT_TRUE(prompter.last());
    EXPECT_EQ(
        prompter.last()->text,
        QString::fromStdString("Connect to the MySQL server successfully!\n\nMySQL version: " + session.versionText()));
    EXPECT_EQ(prompter.last()->icon, ui::PromptIcon::Information);
    EXPECT_EQ(task.source, CServerSettings{});  // a test stores nothing
}

TEST_F(ConnectionTestTest, AClosedPortShowsTheFailureDialog) {
    auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Source);
    // Failure goes through the failure dialog, not a message box. Its text starts with error 200
    // and names the host, and the how-to button opened one link ending in howtoconnect.html.
    fillBlock(content->block(), "127.0.0.1", closedPort());
    content->block()->testButton()->click();
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(failureText.startsWith(QStringLiteral("Failed to connect to the MySQL server!\n\nError NO. 200")))
        << failureText.toStdString();
    EXPECT_TRUE(failureText.contains(QStringLiteral("127.0.0.1")));
    ASSERT_EQ(prompter.opened.size(), 1u);
    EXPECT_TRUE(prompter.opened[0].toString().endsWith(QStringLiteral("howtoconnect.html")));
}

TEST_F(ConnectionTestTest, ASilentServerTimesOutWhileTheWindowKeepsPainting) {
    SilentPort silent;
    // A 2-second timeout keeps the test short; it is set back to kInteractiveTimeoutSeconds right
    // after the click, before any check.
    ui::ServerCallRunner::setTimeoutSeconds(2);
    auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Source);
    fillBlock(content->block(), "127.0.0.1", silent.port());
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 50 ms ticker counts event-loop turns. More than 10 ticks means the loop kept running for
    // at least about half a second while the click waited.
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    content->block()->testButton()->click();
    const qint64 took = clock.elapsed();
    ui::ServerCallRunner::setTimeoutSeconds(kInteractiveTimeoutSeconds);
    EXPECT_LT(took, 8000);
    EXPECT_GT(ticks, 10);  // the event loop ran all the while
    EXPECT_TRUE(failureText.startsWith(QStringLiteral("Failed to connect to the MySQL server!")));
}

TEST_F(ConnectionTestTest, CancelGivesUpOnASilentServer) {
    SilentPort silent;
    auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Source);
    fillBlock(content->block(), "127.0.0.1", silent.port());
    bool saw_window = false;
    // After 700 ms, finds a visible QProgressDialog among top-level widgets and clicks its first
    // push button. The timer can fire only because the waiting click keeps the event loop running.
    QTimer::singleShot(700, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<QProgressDialog*>(w); window && window->isVisible()) {
                saw_window = true;
                if (auto* button = window->findChild<QPushButton*>()) button->click();
            }
        }
    });
    QElapsedTimer clock;
    clock.start();
    content->block()->testButton()->click();
    EXPECT_TRUE(saw_window);
    EXPECT_LT(clock.elapsed(), 4000);
    // Cancelling leaves both the failure text and the message list empty, and the whole click
    // returns in under 4 seconds.
    EXPECT_TRUE(failureText.isEmpty());  // a cancel reports nothing
    EXPECT_TRUE(prompter.messages.empty());
}

// The sample database and one the user may not use, for catalogue loading.
class CatalogueLoadingTest : public ServerPageTest {
protected:
    // The sample name is shared by every process; locked and user carry the process id, so
    // concurrent runs never touch each other's.
    static inline std::string sample = "kv_pages_sakila";
    // Each test runs in a process of its own, at the same time as others.
    std::string locked = "kv_pages_locked_" + std::to_string(getpid());
    std::string user = "kv_pages_user_" + std::to_string(getpid());
    MySqlSession admin;

    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        ASSERT_TRUE(admin.open(testServerSettings(1)));
        // One process loads the sample; the others wait for it.
        std::string locked_load;
        // GET_LOCK waits up to 900 seconds and yields "1" once held, so only one process loads the
        // sample while the others wait and then find it present.
        ASSERT_TRUE(admin.queryValue("SELECT GET_LOCK('kv_pages_sample_load', 900)", locked_load) &&
                    locked_load == "1");
        std::string exists;
        // The sample is loaded when the table count query fails or finds none.
        if (!admin.queryValue("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + sample + "'",
                              exists) ||
            exists == "0") {
            const TestServers s = testServers();
            // The command-line client with --no-defaults, so no local option file changes the
            // connection; it targets server 1.
            const std::string client =
                "mariadb --no-defaults -h" + s.host + " -P" + std::to_string(s.port1) + " -u" + s.user;
            ASSERT_TRUE(admin.execute("CREATE DATABASE IF NOT EXISTS `" + sample + "`"));
            for (const char* part : {"schema", "data"}) {
                // The schema and data scripts are piped through sed, which renames the whole word
                // sakila to the sample name before they reach the client; any nonzero exit fails
                // setup.
                const std::string command =
                    sakilaCatCommand(part) + " | sed 's/\\bsakila\\b/" + sample + "/g' | " + client;
                ASSERT_EQ(std::system(command.c_str()), 0);
            }
        }
        admin.execute("DO RELEASE_LOCK('kv_pages_sample_load')");
        // The per-process user may list every database but can read only the sample. The locked
        // database, with its one table, is therefore visible by name yet unreadable.
        for (const std::string& sql :
             {"DROP DATABASE IF EXISTS `" + locked + "`", "CREATE DATABASE `" + locked + "`",
              "CREATE TABLE `" + locked + "`.secret (id INT)", "DROP USER IF EXISTS '" + user + "'@'%'",
              "CREATE USER '" + user + "'@'%'", "GRANT SHOW DATABASES ON *.* TO '" + user + "'@'%'",
              "GRANT SELECT, SHOW VIEW ON `" + sample + "`.* TO '" + user + "'@'%'"}) {
            ASSERT_TRUE(admin.execute(sql)) << sql;
        }
    }
    void TearDown() override {
        // Nothing to drop when SetUp never opened the admin session.
        if (!admin.isOpen()) return;
        admin.execute("DROP DATABASE IF EXISTS `" + locked + "`");
        admin.execute("DROP USER IF EXISTS '" + user + "'@'%'");
    }
};

TEST_F(CatalogueLoadingTest, LeavingABackupSourcePageLoadsKindsAndSkipsALockedDatabase) {
    task.task_type = kTypeBackupToFiles;
    // Leaving a backup-to-files source page loads the catalogue as the restricted user. That
    // raises cache.generation to 1, lists the locked database with no tables, and marks sample
    // tables and views by kind.
    auto content = page<ServerPageContent>(PageMode::Wizard, ServerPageRole::Source, true);
    const CServerSettings server = testServerSettings(1);
    fillBlock(content->block(), server.host, server.port, user);
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.source.user, user);
    EXPECT_EQ(cache.generation, 1);
    const auto& entries = cache.catalogue.databases;
    auto entry = [&](const std::string& name) {
        return std::find_if(entries.begin(), entries.end(), [&](const CDatabaseItem& d) { return d.name == name; });
    };
    ASSERT_NE(entry(locked), entries.end());
    EXPECT_TRUE(entry(locked)->tables.empty());
    ASSERT_NE(entry(sample), entries.end());
    std::map<std::string, int> kinds;
    for (const CTableItem& t : entry(sample)->tables) kinds[t.table] = t.kind;
    EXPECT_EQ(kinds["actor"], kKindTable);
    EXPECT_EQ(kinds["film"], kKindTable);
    EXPECT_EQ(kinds["actor_info"], kKindView);
    EXPECT_EQ(kinds["customer_list"], kKindView);

    // A failed load keeps the page and the record.
    const CServerSettings before = task.source;
    // Pointing the block at a closed port makes leave() fail. task.source and the generation stay
    // as they were, and the failure dialog is shown.
    typeInto(content->block()->portField(), QString::number(closedPort()));
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(task.source, before);
    EXPECT_EQ(cache.generation, 1);
    EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("ConnectionFailedDialog"));
}

}  // namespace
}  // namespace keelvault::test

namespace keelvault::test {
namespace {

TEST_F(CatalogueLoadingTest, RefreshShowsADatabaseCreatedSince) {
    task.task_type = kTypeBackupToFiles;
    task.source = testServerSettings(1);
    const std::string added = "kv_pages_added";
    ASSERT_TRUE(admin.execute("DROP DATABASE IF EXISTS `" + added + "`"));
    // In Edit mode the databases page starts with an empty tree; Refresh asks for confirmation and
    // then loads, so the database created in between appears.
    auto content = page<ui::ChooseDatabasesContent>(PageMode::Edit);
    EXPECT_EQ(content->tree()->topLevelItemCount(), 0);
    ASSERT_TRUE(admin.execute("CREATE DATABASE `" + added + "`"));
    content->refreshButton()->click();
    EXPECT_EQ(lastText(),
              QStringLiteral("Do you want to refresh the databases and tables on the source MySQL server now?"));
    QStringList names;
    for (int i = 0; i < content->tree()->topLevelItemCount(); ++i) names << content->tree()->topLevelItem(i)->text(0);
    admin.execute("DROP DATABASE IF EXISTS `" + added + "`");
    EXPECT_TRUE(names.contains(QString::fromStdString(added)));
    EXPECT_TRUE(names.contains(QString::fromStdString(sample)));
}

// Edit Task > Databases and Tables > Refresh > Yes: the ticks of what still
// exists stay, a new table of a chosen database comes ticked with "new
// tables", a new database unticked without "new databases".
TEST_F(CatalogueLoadingTest, RefreshKeepsTheTicksOfWhatStillExists) {
    // A per-process database with tables a, b and c, and the name of a second database created
    // only after the page is built.
    const std::string db = "kv_pages_refresh_" + std::to_string(getpid());
    const std::string created = db + "_new";
    for (const std::string& sql : {"DROP DATABASE IF EXISTS `" + db + "`", "DROP DATABASE IF EXISTS `" + created + "`",
                                   "CREATE DATABASE `" + db + "`", "CREATE TABLE `" + db + "`.a (id INT)",
                                   "CREATE TABLE `" + db + "`.b (id INT)", "CREATE TABLE `" + db + "`.c (id INT)"}) {
        ASSERT_TRUE(admin.execute(sql)) << sql;
    }
    task.task_type = kTypeBackupToFiles;
    task.source = testServerSettings(1);
    // New tables of a chosen database are to be picked up, but new databases are not.
    task.backup_options.flags[kOptNewTables] = 1;
    task.backup_options.flags[kOptNewDatabases] = 0;
    const auto item = [&](const std::string& name, uint8_t selected) {
        return CTableItem{selected, kKindTable, db, name};
    };
    // The first database is partly chosen: a and c ticked with value 2, b unticked. The sample is
    // chosen whole.
    task.databases = {CDatabaseItem{kSomeTables, db, {item("a", 2), item("b", 0), item("c", 2)}},
                      CDatabaseItem{kWholeDatabase, sample, {}}};
    auto content = page<ui::ChooseDatabasesContent>(PageMode::Edit);

    // Between page build and Refresh, c is dropped, d is added and a new database is created.
    ASSERT_TRUE(admin.execute("DROP TABLE `" + db + "`.c"));
    ASSERT_TRUE(admin.execute("CREATE TABLE `" + db + "`.d (id INT)"));
    ASSERT_TRUE(admin.execute("CREATE DATABASE `" + created + "`"));
    content->refreshButton()->click();
    const auto top = [&](const std::string& name) -> QTreeWidgetItem* {
        for (int i = 0; i < content->tree()->topLevelItemCount(); ++i) {
            if (content->tree()->topLevelItem(i)->text(0) == QString::fromStdString(name)) {
                return content->tree()->topLevelItem(i);
            }
        }
        return nullptr;
    };
    QTreeWidgetItem* ours = top(db);
    ASSERT_NE(ours, nullptr);
    QStringList ticks;
    for (int i = 0; i < ours->childCount(); ++i) {
        // Each child gets "+" when checked and "-" otherwise. The expected a+, b-, d+ shows c
        // gone, the old ticks kept and d ticked by the new-tables option.
        ticks << ours->child(i)->text(0) + (ours->child(i)->checkState(0) == Qt::Checked ? "+" : "-");
    }
    EXPECT_EQ(ticks, (QStringList{"a (Table)+", "b (Table)-", "d (Table)+"}));
    EXPECT_EQ(ours->checkState(0), Qt::PartiallyChecked);
    ASSERT_NE(top(sample), nullptr);
    EXPECT_EQ(top(sample)->checkState(0), Qt::Checked);
    ASSERT_NE(top(created), nullptr);
    EXPECT_EQ(top(created)->checkState(0), Qt::Unchecked);

    ASSERT_TRUE(content->leave());
    const auto stored = std::find_if(task.databases.begin(), task.databases.end(),
                                     [&](const CDatabaseItem& d) { return d.name == db; });
    // Cleanup comes before the ASSERTs, since a failed ASSERT returns at once and would skip it.
    admin.execute("DROP DATABASE IF EXISTS `" + db + "`");
    admin.execute("DROP DATABASE IF EXISTS `" + created + "`");
    ASSERT_NE(stored, task.databases.end());
    ASSERT_EQ(stored->tables.size(), 3u);
    EXPECT_EQ(stored->tables[2].table, "d");
    EXPECT_EQ(stored->tables[2].selected, kTableChosen);
    EXPECT_EQ(stored->tables[1].selected, 0);
}

// The tables page shares Refresh with the databases page: a table created
// since shows, and a failed load empties the list and keeps the catalogue.
TEST_F(CatalogueLoadingTest, RefreshOfTheSourceTablesShowsATableCreatedSince) {
    // The source database is the locked one, which the admin account can read; the tables page
    // also starts empty in Edit mode.
    task.task_type = kTypeBackupToServer;
    task.source = testServerSettings(1);
    task.source.database = locked;
    auto content = page<ui::ChooseTablesContent>(PageMode::Edit);
    EXPECT_EQ(content->list()->count(), 0);
    ASSERT_TRUE(admin.execute("CREATE TABLE `" + locked + "`.added (id INT)"));
    content->refreshButton()->click();
    EXPECT_EQ(lastText(), QStringLiteral("Do you want to refresh the tables on the source database now?"));
    QStringList names;
    for (int i = 0; i < content->list()->count(); ++i) names << content->list()->item(i)->text();
    // Sorted, so the check does not depend on the order the server returns tables in.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("added (Table)"), QStringLiteral("secret (Table)")}));
    EXPECT_EQ(cache.generation, 1);

    // A refresh against a closed port empties the list and shows the failure dialog, but leaves
    // the cached catalogue at generation 1.
    task.source.port = closedPort();
    content->refreshButton()->click();
    EXPECT_EQ(content->list()->count(), 0);
    EXPECT_EQ(cache.generation, 1);
    EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("ConnectionFailedDialog"));
}

}  // namespace
}  // namespace keelvault::test
