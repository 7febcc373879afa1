// Each task type created through the wizard against the test servers, page
// by page as a user does, then run by the Task Server with the real engines.

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "core/engine/engines.h"
#include "core/engine/mysql_session.h"
#include "page_fixture.h"
#include "ui/wizard/choose_databases_page.h"
#include "ui/wizard/choose_tables_page.h"
#include "ui/wizard/database_combo.h"
#include "ui/wizard/dest_database_page.h"
#include "ui/wizard/export_file_page.h"
#include "ui/wizard/restore_files_page.h"
#include "ui/wizard/select_tables_page.h"
#include "ui/wizard/server_block.h"
#include "ui/wizard/server_page.h"
#include "ui/wizard/source_database_page.h"
#include "ui/wizard/sql_script_page.h"
#include "ui/wizard/task_name_page.h"
#include "ui_fixture.h"
#include "wizard_driver.h"

namespace keelvault::test {
namespace {

using ui::CTaskWizardSheet;

// Needs two live test servers, which the SetUp calls check before anything else. Every test seeds
// one database on server 1, drives the wizard through the application, and checks the outcome
// through its own sessions to both servers.
class WizardRunTest : public AppFixture {
protected:
    // Names of this process's own, as other test processes run at the same time.
    std::string db = "kv_wz_" + std::to_string(getpid());
    // For pid 4321 the names are kv_wz_4321 and kv_wz_4321_copy.
    std::string copy_db = db + "_copy";
    // Handed to the application as its file chooser. A test fills file_lists before the wizard
    // page that opens the chooser.
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    MySqlSession first;
    MySqlSession second;

    void SetUp() override {
        // Runs first so XDG_CONFIG_HOME is redirected before anything else.
        AppFixture::SetUp();
        KEELVAULT_REQUIRE_SERVER(1);
        KEELVAULT_REQUIRE_SERVER(2);
        ASSERT_TRUE(first.open(testServerSettings(1)));
        ASSERT_TRUE(second.open(testServerSettings(2)));
        // Clears databases left under these names, so the CREATE DATABASE below does not fail.
        dropAll();
        // The rows test quoting on a round trip: an apostrophe doubled in SQL, a NULL, non-ASCII
        // bytes, a backslash (the C++ "\\\\" reaches MySQL as \\), a tab escape, a newline, and an
        // empty string. The view keeps rows whose price is under 10, ids 1 and 3.
        for (const std::string& sql : {
                 "CREATE DATABASE `" + db + "`",
                 "CREATE TABLE `" + db + "`.items (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(8,2))",
                 "INSERT INTO `" + db +
                     "`.items VALUES (1,'it''s',2.50),(2,NULL,12.00),(3,'caf\xC3\xA9 \\\\ tab\\t',7)",
                 "CREATE TABLE `" + db + "`.notes (id INT, body TEXT)",
                 "INSERT INTO `" + db + "`.notes VALUES (1,'line\\nbreak'),(2,'')",
                 "CREATE VIEW `" + db + "`.cheap AS SELECT id, name FROM `" + db + "`.items WHERE price < 10",
             }) {
            ASSERT_TRUE(first.execute(sql)) << sql << ": " << first.error().text;
        }
        writeQuietOptions();
        ui::ApplicationHooks h = hooks();
        // The real engines replace registerTestEngines, so task runs reach the servers.
        h.register_engines = [](TaskEnvironment& env) { registerBuiltinEngines(env); };
        h.file_chooser = chooser;
        app = std::make_unique<ui::Application>(prompter, h);
        ASSERT_EQ(app->start(), ui::Application::StartResult::Running);
        // Drops messages from start-up, so checks made later see only those the test caused.
        prompter.messages.clear();
    }

    void TearDown() override {
        // Skipped when the session never opened, for example when SetUp stopped early.
        if (first.isOpen()) dropAll();
        AppFixture::TearDown();
    }

    void dropAll() {
        for (const std::string& name : {db, copy_db}) {
            first.execute("DROP DATABASE IF EXISTS `" + name + "`");
            second.execute("DROP DATABASE IF EXISTS `" + name + "`");
        }
    }

    // Rows of every table and the view, as text, for comparing two copies.
    static std::string contents(MySqlSession& session, const std::string& database) {
        std::string all;
        for (const char* query :
             {"SELECT id, name, price FROM `%s`.items ORDER BY id", "SELECT id, body FROM `%s`.notes ORDER BY id",
              "SELECT id, name FROM `%s`.cheap ORDER BY id"}) {
            std::string sql = query;
            // Only the first %s is replaced, and each query holds exactly one.
            sql.replace(sql.find("%s"), 2, database);
            StoredResult result = session.storeQuery(sql);
            // A failed query yields a text that cannot equal real contents, so a comparison fails
            // and shows the error.
            if (!result) return "(" + sql + " failed: " + session.error().text + ")";
            RowView row;
            while (result.next(row)) {
                for (unsigned i = 0; i < row.count; ++i)
                    all += row[i] ? std::string(row[i]) + "|" : std::string("NULL|");
                all += "\n";
            }
        }
        return all;
    }

    void fillServer(ui::ServerBlock* block, int which) {
        const CServerSettings server = testServerSettings(which);
        typeInto(block->hostField(), QString::fromStdString(server.host));
        typeInto(block->portField(), QString::number(server.port));
        typeInto(block->userField(), QString::fromStdString(server.user));
        typeInto(block->passwordField(), QString::fromStdString(server.password));
    }

    // The wizard of `type` driven to Finish with `fill`, the run question
    // answered Yes, and the run awaited; the new task's index.
    int createAndRun(int type, const std::string& name, const PageFiller& fill) {
        // The page callback captures name and fill by reference, which holds while this call is
        // running. The name is typed on the TaskName page before fill sees that page, and fill is
        // called for every page.
        prompter.on_dialog = newTaskScript(
            type,
            [&](CTaskWizardSheet& wizard, TaskPage page) {
                if (page == TaskPage::TaskName) {
                    typeInto(wizard.page<ui::TaskNameContent>()->nameField(), QString::fromStdString(name));
                }
                fill(wizard, page);
            },
            prompter);
        prompter.answers.clear();  // every question Yes, the run included
        const int before = server().taskCount();
        view().action(TaskCommand::NewTask)->trigger();
        // The new task is taken to sit at the old count, the end of the list.
        if (server().taskCount() != before + 1) {
            ADD_FAILURE() << "no task was added";
            return -1;
        }
        const int index = before;
        // Waits up to 120000 ms for a Finished log record and an idle status. A task that logged
        // Finished but is still not idle keeps the wait going.
        const bool ended = QTest::qWaitFor(
            [&] {
                const auto texts = logTexts(server().taskAt(index));
                return std::find(texts.begin(), texts.end(), "Finished") != texts.end() &&
                       server().taskAt(index).status.load() == kStatusIdle;
            },
            120000);
        EXPECT_TRUE(ended) << "the run of " << name << " did not finish";
        // Every log record of the run is checked for error level. The index is returned even after
        // a timeout, so callers can still inspect the task.
        for (const LogRecord& r : readAllLog(app->environment().logsFolder(), server().taskAt(index).log_name)) {
            EXPECT_NE(r.level, kLogError) << name << ": " << r.text;
        }
        return index;
    }

    // Checks exactly this process's database in a tree of the catalogue.
    void chooseOnlyOurDatabase(ui::ChooseDatabasesContent* page) {
        QTreeWidget* tree = page->tree();
        bool found = false;
        // Every top-level item is set, not only ours, so earlier checks on other items cannot
        // remain.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const bool ours = tree->topLevelItem(i)->text(0).toStdString() == db;
            found = found || ours;
            tree->topLevelItem(i)->setCheckState(0, ours ? Qt::Checked : Qt::Unchecked);
        }
        EXPECT_TRUE(found) << db << " is not in the catalogue";
        // With one database chosen, new databases must not be taken as well.
        page->newDatabasesBox()->setChecked(false);
    }

    void chooseSourceDatabase(ui::SourceDatabaseContent* page, int which) {
        fillServer(page->block(), which);
        // The list is refilled after the fields are typed, so it shows that server's databases.
        // findText gives -1 when db is absent, which leaves nothing selected.
        page->refillDatabases();
        page->databaseList()->setCurrentIndex(page->databaseList()->findText(QString::fromStdString(db)));
    }

    void chooseNewDestination(ui::DestDatabaseContent* page, int which, const std::string& name) {
        fillServer(page->block(), which);
        // Pressed before the name is typed, so the name goes into the new-database field.
        page->newButton()->click();
        typeInto(page->newNameField(), QString::fromStdString(name));
    }
};

TEST_F(WizardRunTest, BackupToFilesThenRestoreByFilesGivesTheDatabaseBack) {
    const std::string original = contents(first, db);
    // Shows the seed data is present before anything is compared.
    ASSERT_NE(original.find("it's|2.50|"), std::string::npos) << original;
    const int backup = createAndRun(kTypeBackupToFiles, "files", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::SourceServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
        if (page == TaskPage::ChooseDatabases) chooseOnlyOurDatabase(w.page<ui::ChooseDatabasesContent>());
    });
    ASSERT_GE(backup, 0);
    const CTask done = server().copyTask(backup);
    ASSERT_EQ(done.backups.size(), 1u);
    ASSERT_FALSE(done.backups[0].files.empty());
    for (const std::string& file : done.backups[0].files) EXPECT_TRUE(std::filesystem::exists(file)) << file;

    // The restore has to recreate the database from the backup files alone.
    ASSERT_TRUE(first.execute("DROP DATABASE `" + db + "`"));
    QStringList files;
    for (const std::string& file : done.backups[0].files) files << QString::fromStdString(file);
    // A single list of the backup's files, taken when the restore page's Add button opens the
    // chooser.
    chooser->file_lists = {files};
    createAndRun(kTypeRestoreFromFiles, "restore files", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::RestoreFiles) w.page<ui::RestoreFilesContent>()->addButton()->click();
        if (page == TaskPage::DestinationServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
    });
    EXPECT_EQ(contents(first, db), original);
}

TEST_F(WizardRunTest, ANewTaskTakesNewTablesOfWholeDatabasesAndNewDatabasesOfTheWholeServer) {
    // Set only inside the ChooseDatabases branch, which proves the checks there ran.
    int followed = 0;
    const int backup = createAndRun(kTypeBackupToFiles, "new things", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::SourceServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
        if (page != TaskPage::ChooseDatabases) return;
        auto* databases = w.page<ui::ChooseDatabasesContent>();
        QTreeWidget* tree = databases->tree();
        ASSERT_GE(tree->topLevelItemCount(), 2);
        EXPECT_FALSE(databases->newTablesBox()->isChecked());
        databases->selectAllButton()->click();
        EXPECT_TRUE(databases->newTablesBox()->isChecked());
        EXPECT_TRUE(databases->newDatabasesBox()->isChecked());
        // One database left out: no longer the whole server.
        const int other = tree->topLevelItem(0)->text(0).toStdString() == db ? 1 : 0;
        tree->topLevelItem(other)->setCheckState(0, Qt::Unchecked);
        EXPECT_TRUE(databases->newTablesBox()->isChecked());
        EXPECT_FALSE(databases->newDatabasesBox()->isChecked());
        for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        EXPECT_FALSE(databases->newTablesBox()->isChecked());
        tree->topLevelItem(other)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(databases->newTablesBox()->isChecked());
        // Leaves new tables on and new databases off, which the stored flags below confirm.
        chooseOnlyOurDatabase(databases);
        followed = 1;
    });
    ASSERT_GE(backup, 0);
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(server().taskAt(backup).backup_options.flag(kOptNewTables), 1);
    EXPECT_EQ(server().taskAt(backup).backup_options.flag(kOptNewDatabases), 0);

    // The database-to-database tables list: every table is the whole
    // database, until the user sets the box; then it is the user's.
    second.execute("DROP DATABASE IF EXISTS `" + copy_db + "`");
    const int copy = createAndRun(kTypeBackupToDatabase, "user's choice", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::SourceDatabase) chooseSourceDatabase(w.page<ui::SourceDatabaseContent>(), 1);
        if (page == TaskPage::DestDatabase) chooseNewDestination(w.page<ui::DestDatabaseContent>(), 2, copy_db);
        if (page != TaskPage::ChooseTables) return;
        auto* tables = w.page<ui::ChooseTablesContent>();
        tables->selectAllButton()->click();
        EXPECT_TRUE(tables->newTablesBox()->isChecked());
        tables->list()->item(0)->setSelected(false);
        EXPECT_FALSE(tables->newTablesBox()->isChecked());
        // With item 0 deselected the box was off, so this click sets it by hand. From then on
        // select-all and deselect-all no longer drive it, and the last click leaves it unchecked,
        // which the task stores as 0.
        tables->newTablesBox()->click();
        tables->deselectAllButton()->click();
        tables->selectAllButton()->click();
        tables->newTablesBox()->click();
        EXPECT_FALSE(tables->newTablesBox()->isChecked());
    });
    ASSERT_GE(copy, 0);
    EXPECT_EQ(server().taskAt(copy).databases.at(0).selected, 2);
    EXPECT_EQ(server().taskAt(copy).backup_options.flag(kOptNewTables), 0);
}

TEST_F(WizardRunTest, BackupAndRestoreByAnotherServerCopyIdentically) {
    const std::string original = contents(first, db);
    for (int type : {kTypeBackupToServer, kTypeRestoreFromServer}) {
        // Each pass starts with server 2 lacking the database, so every copy is built from
        // nothing.
        second.execute("DROP DATABASE IF EXISTS `" + db + "`");
        createAndRun(type, "server " + std::to_string(type), [&](CTaskWizardSheet& w, TaskPage page) {
            // The two server pages hold the same content class: the first is the source.
            if (page == TaskPage::SourceServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
            if (page == TaskPage::ChooseDatabases) chooseOnlyOurDatabase(w.page<ui::ChooseDatabasesContent>());
            if (page == TaskPage::DestinationServer) {
                // Reached through the current page's content, because page<ServerPageContent>()
                // would return the source server page.
                fillServer(static_cast<ui::ServerPageContent*>(w.content(w.currentId()))->block(), 2);
            }
        });
        // The type in the message shows which pass failed.
        EXPECT_EQ(contents(second, db), original) << type;
    }
}

TEST_F(WizardRunTest, BackupAndRestoreByAnotherDatabaseCopyIdentically) {
    const std::string original = contents(first, db);
    for (int type : {kTypeBackupToDatabase, kTypeRestoreFromDatabase}) {
        // Dropped before each pass, so the restore pass does not find the backup pass's copy
        // already in place.
        second.execute("DROP DATABASE IF EXISTS `" + copy_db + "`");
        createAndRun(type, "database " + std::to_string(type), [&](CTaskWizardSheet& w, TaskPage page) {
            if (page == TaskPage::SourceDatabase) chooseSourceDatabase(w.page<ui::SourceDatabaseContent>(), 1);
            if (page == TaskPage::ChooseTables) w.page<ui::ChooseTablesContent>()->selectAllButton()->click();
            if (page == TaskPage::DestDatabase) chooseNewDestination(w.page<ui::DestDatabaseContent>(), 2, copy_db);
        });
        EXPECT_EQ(contents(second, copy_db), original) << type;
    }
}

TEST_F(WizardRunTest, ExportWritesAFilePerTable) {
    // The trailing "" gives the path a final separator.
    const std::string folder_name = (folder() / "exports" / "").string();
    const int index = createAndRun(kTypeExport, "export", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::SourceServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
        if (page == TaskPage::SelectTables) {
            auto* tables = w.page<ui::SelectTablesContent>();
            tables->databaseList()->setCurrentIndex(tables->databaseList()->findText(QString::fromStdString(db)));
            tables->moveToExport(true);
        }
        if (page == TaskPage::ExportFile) {
            auto* file = w.page<ui::ExportFileContent>();
            file->chooseType(1);
            typeInto(file->directoryField(), QString::fromStdString(folder_name));
        }
    });
    ASSERT_GE(index, 0);
    // Three entries: the tables items and notes, and the view cheap.
    EXPECT_EQ(server().copyTask(index).export_tables.size(), 3u);
    std::vector<std::filesystem::path> written;
    // The iterator is recursive, so files written into subfolders are counted too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_name)) {
        if (entry.is_regular_file()) written.push_back(entry.path());
    }
    // Sorted by file name, the order is cheap, items, notes, so written[1] is the items file.
    std::sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    ASSERT_EQ(written.size(), 3u);
    EXPECT_NE(written[0].filename().string().find("cheap"), std::string::npos);
    EXPECT_NE(written[1].filename().string().find("items"), std::string::npos);
    EXPECT_NE(written[2].filename().string().find("notes"), std::string::npos);
    const std::string items = readFile(written[1]);
    // The CSV defaults: quoted fields, backslash escapes.
    EXPECT_NE(items.find("\"1\",\"it\\'s\",\"2.50\""), std::string::npos) << items;
    EXPECT_NE(items.find("\"2\",\"\",\"12.00\""), std::string::npos) << items;
}

TEST_F(WizardRunTest, ScriptRunsItsStatements) {
    createAndRun(kTypeExecuteScript, "script", [&](CTaskWizardSheet& w, TaskPage page) {
        if (page == TaskPage::SourceServer) fillServer(w.page<ui::ServerPageContent>()->block(), 1);
        if (page == TaskPage::SqlScript) {
            // Two statements separated by ";\n", so the script holds more than one statement.
            w.page<ui::SqlScriptContent>()->editor()->setPlainText(QString::fromStdString(
                "CREATE TABLE `" + db + "`.made (id INT);\nINSERT INTO `" + db + "`.made VALUES (1),(2);"));
        }
    });
    std::string count;
    ASSERT_TRUE(first.queryValue("SELECT COUNT(*) FROM `" + db + "`.made", count));
    // Two rows inserted, so the count is "2".
    EXPECT_EQ(count, "2");
}

}  // namespace
}  // namespace keelvault::test
