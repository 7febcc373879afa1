/*
 * Tests the content widgets of the task wizard's pages and their settings dialogs through the
 * PageTest fixture. Each test fills the fixture's task, catalogue cache, scripted prompter or file
 * chooser, builds a content with page<>() in wizard, edit or view mode, and drives its widgets. It
 * then calls leave(), which writes the page's values into the task and returns true, or shows a
 * message, read back with lastText(), and returns false with the task left as it was. In the
 * stored selections, 0 means none, 1 part and 2 all, as the assertions expect.
 */
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>

#include "core/editing/new_task_defaults.h"
#include "page_fixture.h"
#include "support/test_support.h"
#include "ui/dialogs/backup_files_settings_dialog.h"
#include "ui/dialogs/schedule_settings_dialogs.h"
#include "ui/wizard/backup_file_page.h"
#include "ui/wizard/buffer_page.h"
#include "ui/wizard/choose_databases_page.h"
#include "ui/wizard/choose_tables_page.h"
#include "ui/wizard/database_combo.h"
#include "ui/wizard/dest_database_page.h"
#include "ui/wizard/export_file_page.h"
#include "ui/wizard/number_spin.h"
#include "ui/wizard/restore_files_page.h"
#include "ui/wizard/schedule_page.h"
#include "ui/wizard/select_tables_page.h"
#include "ui/wizard/server_block.h"
#include "ui/wizard/sql_script_page.h"

namespace keelvault::test {
namespace {

using ui::PageMode;

// Builds a catalogue database whose tables appear in the given order, each table entry repeating
// the database's name; an empty list gives a database with no tables.
CDatabaseItem database(const std::string& name, std::vector<std::string> tables) {
    CDatabaseItem d{0, name, {}};
    for (const std::string& t : tables) d.tables.push_back(CTableItem{0, 1, name, t});
    return d;
}

// An empty subclass, so these tests get a suite of their own over PageTest's fixture.
class ContentPageTest : public PageTest {};

// Checking one of shop's two tables makes shop partly checked, and checking crm's only table makes
// crm fully checked. leave() then stores 1 and 2 for those databases, 0 and 2 for shop's tables,
// and 0 for the table-less "empty" database.
TEST_F(ContentPageTest, TheDatabasesTreeStoresPartlyAndFullyCheckedDatabases) {
    cache.replace(ServerCatalogue{
        {database("shop", {"orders", "items"}), database("crm", {"people"}), database("empty", {})}, {}, {}});
    auto content = page<ui::ChooseDatabasesContent>(PageMode::Wizard);
    QTreeWidget* tree = content->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    tree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);  // all its tables
    ASSERT_TRUE(content->leave());
    ASSERT_EQ(task.databases.size(), 3u);
    EXPECT_EQ(task.databases[0].selected, 1);
    EXPECT_EQ(task.databases[0].tables[0].selected, 0);
    EXPECT_EQ(task.databases[0].tables[1].selected, 2);
    EXPECT_EQ(task.databases[1].selected, 2);
    EXPECT_EQ(task.databases[1].tables[0].selected, 2);
    EXPECT_EQ(task.databases[2].selected, 0);

    // Unchecking the last checked table unchecks its database.
    tree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // Nothing chosen: refused, or asked when new databases are taken.
    content->selectAllButton()->click();
    for (int i = 0; i < 3; ++i) tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    // The stored copy shows that a refused leave() does not touch task.databases.
    const auto stored = task.databases;
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the source databases or tables!"));
    content->newDatabasesBox()->setChecked(true);
    // With new databases ticked, the page asks instead of refusing; answering No refuses, and the
    // next leave() gets the prompter's default Yes and stores the new-databases flag as 1.
    prompter.answers = {ui::PromptAnswer::No};
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(task.databases, stored);
    EXPECT_TRUE(content->leave());  // unscripted: Yes
    EXPECT_EQ(task.backup_options.flag(kOptNewDatabases), 1);

    // With neither table structure nor records ticked there is nothing to back up, so leave()
    // refuses.
    content->structureBox()->setChecked(false);
    content->recordsBox()->setChecked(false);
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the table structure or records!"));

    // Back resets the backup options to a new task's.
    task.backup_options.flags[kOptLockTables] = 0;
    content->leaveBack();
    EXPECT_EQ(task.backup_options, newBackupOptions(task.task_type));
}

// In edit mode the tree is built from the task's stored databases, not the cache, and an unchanged
// leave() writes back an entry equal to the stored one.
TEST_F(ContentPageTest, TheEditTwinShowsTheStoredSelection) {
    CDatabaseItem shop = database("shop", {"orders", "items"});
    shop.selected = 1;
    shop.tables[1].selected = 2;
    task.databases = {shop, database("crm", {"people"})};
    auto content = page<ui::ChooseDatabasesContent>(PageMode::Edit);
    EXPECT_EQ(content->tree()->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(content->tree()->topLevelItem(0)->child(1)->text(0), QStringLiteral("items (Table)"));
    EXPECT_TRUE(content->leave());
    EXPECT_EQ(task.databases[0], shop);
}

// The table list comes from the cache's table entries for the source database; kind 2 is shown as
// a View. Selecting orders and inverting selects items and notes, which leave() stores as one
// "shop" entry with selected 1, orders 0 and items 2. Select All turns the entry to 2.
TEST_F(ContentPageTest, ChosenTablesBecomeOneDatabaseEntry) {
    task.source.database = "shop";
    cache.replace(ServerCatalogue{{}, {}, database("shop", {"orders", "items", "notes"}).tables});
    cache.catalogue.tables[2].kind = 2;
    auto content = page<ui::ChooseTablesContent>(PageMode::Wizard);
    ASSERT_EQ(content->list()->count(), 3);
    EXPECT_EQ(content->list()->item(2)->text(), QStringLiteral("notes (View)"));
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the source tables!"));
    content->list()->item(0)->setSelected(true);
    content->invertButton()->click();
    ASSERT_TRUE(content->leave());
    ASSERT_EQ(task.databases.size(), 1u);
    EXPECT_EQ(task.databases[0].name, "shop");
    EXPECT_EQ(task.databases[0].selected, 1);
    EXPECT_EQ(task.databases[0].tables[0].selected, 0);
    EXPECT_EQ(task.databases[0].tables[1].selected, 2);
    content->selectAllButton()->click();
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.databases[0].selected, 2);
}

// The source list shows the tables of the database chosen in the combo, starting with shop's two.
// Add and Remove each refuse with their own message when nothing is selected, and leave() refuses
// an empty export list.
TEST_F(ContentPageTest, ExportTablesMoveBetweenTheLists) {
    ServerCatalogue catalogue;
    catalogue.database_names = {"shop", "crm"};
    catalogue.tables = database("shop", {"orders", "items"}).tables;
    catalogue.tables.push_back(CTableItem{0, 1, "crm", "people"});
    cache.replace(catalogue);
    auto content = page<ui::SelectTablesContent>(PageMode::Wizard);
    EXPECT_EQ(content->sourceList()->count(), 2);
    content->addButton()->click();
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the source tables!"));
    content->removeButton()->click();
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the export tables!"));
    EXPECT_FALSE(content->leave());
    // Adding items leaves only orders in shop's source list; Add All on crm then brings people, so
    // the export list holds items first and crm's people second.
    content->sourceList()->item(1)->setSelected(true);
    content->addButton()->click();
    EXPECT_EQ(content->sourceList()->count(), 1);
    content->databaseList()->setCurrentIndex(1);
    content->addAllButton()->click();
    ASSERT_TRUE(content->leave());
    ASSERT_EQ(task.export_tables.size(), 2u);
    EXPECT_EQ(task.export_tables[0].table, "items");
    EXPECT_EQ(task.export_tables[1].database, "crm");
    // Remove All empties the export list and refills the source list of the database shown, crm,
    // with its one table.
    content->removeAllButton()->click();
    EXPECT_EQ(content->exportList()->topLevelItemCount(), 0);
    EXPECT_EQ(content->sourceList()->count(), 1);  // crm's table is back
}

// Each case types a host, chooses New, and types a name against the source db1/shop. The
// placeholder name on db1 is accepted, a dotted name is refused, shop on db1 is refused as the
// source itself, shop on db2 is accepted, and an empty name is refused.
TEST_F(ContentPageTest, DestinationDatabaseChoices) {
    task.task_type = kTypeBackupToDatabase;
    task.source.host = "db1";
    task.source.database = "shop";
    struct Case {
        bool create;
        const char* name;
        const char* host;
        const char* message;
    };
    const Case cases[] = {
        {true, "%DATABASE%_%DATE%_%TIME%", "db1", nullptr},
        {true, "shop.copy", "db2", "There are some invalid characters \n('/', '\\\\', or '.') \nin the database name!"},
        {true, "shop", "db1", "The destination database can't same as the source database!"},
        {true, "shop", "db2", nullptr},
        {true, "", "db2", "Please input the new database name!"},
    };
    for (const Case& c : cases) {
        // The destination, options and messages are reset for each case, so an earlier case's
        // accepted values cannot satisfy a later one.
        task.destination = CServerSettings{};
        task.backup_options = CBackupOptions{};
        prompter.messages.clear();
        auto content = page<ui::DestDatabaseContent>(PageMode::Wizard);
        typeInto(content->block()->hostField(), QString::fromLatin1(c.host));
        content->newButton()->click();
        // New fills in the default name pattern and disables the list of existing databases.
        EXPECT_EQ(content->newNameField()->text(), QStringLiteral("%DATABASE%_%DATE%_%TIME%"));
        EXPECT_FALSE(content->databaseList()->isEnabled());
        typeInto(content->newNameField(), QString::fromLatin1(c.name));
        if (!c.message) {
            EXPECT_TRUE(content->leave()) << c.name;
            EXPECT_EQ(task.backup_options.new_database, 1);
            EXPECT_EQ(task.backup_options.destination_database, c.name);
        } else {
            EXPECT_FALSE(content->leave()) << c.name;
            // The case texts hold two backslash characters where the page's message shows one, so
            // they are collapsed before the comparison.
            EXPECT_EQ(lastText(), QString::fromLatin1(c.message).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
            EXPECT_EQ(task.backup_options.new_database, 0);
        }
    }
    auto content = page<ui::DestDatabaseContent>(PageMode::Wizard);
    task.backup_options = CBackupOptions{};
    prompter.messages.clear();
    // A fresh page with neither an existing database nor New chosen refuses.
    auto fresh = page<ui::DestDatabaseContent>(PageMode::Wizard);
    EXPECT_FALSE(fresh->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the destination database!"));
}

// The type radios swap a .sql or .txt ending for the chosen type's: "b.txt" becomes "b.sql" and
// "dump.sql" becomes "dump.php". A name with no extension, and a name that is only ".txt", are
// left as typed.
TEST_F(ContentPageTest, BackupFileTypeRadiosSwapTheExtension) {
    task.backup_options.flags[kOptFileMode] = 1;
    auto content = page<ui::BackupFileContent>(PageMode::Wizard);
    struct Case {
        const char* typed;
        bool php;
        const char* shown;
    };
    for (const Case c : {Case{"b.txt", false, "b.sql"}, Case{"/tmp/x/dump.sql", true, "/tmp/x/dump.php"},
                         Case{"abc", false, "abc"}, Case{".txt", false, ".txt"}}) {
        typeInto(content->fileField(), QString::fromLatin1(c.typed));
        (c.php ? content->phpButton() : content->sqlButton())->click();
        EXPECT_EQ(content->fileField()->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    // Unix newlines can be chosen only for SQL files; PHP disables the box.
    content->phpButton()->click();
    EXPECT_FALSE(content->unixNewlinesBox()->isEnabled());
    content->sqlButton()->click();
    EXPECT_TRUE(content->unixNewlinesBox()->isEnabled());

    TempDir dir;
    // New files each run disables Browse, and leave() creates the typed folder and stores it with
    // a trailing "/" and an empty same-file path.
    content->newFilesButton()->click();
    EXPECT_FALSE(content->browseButton()->isEnabled());
    typeInto(content->folderField(), QString::fromStdString((dir / "new").string()));
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.backup_options.backup_directory, (dir / "new").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
    EXPECT_EQ(task.backup_options.same_file_path, "");
    // Two missing levels are made; a file in the way is named.
    typeInto(content->folderField(), QString::fromStdString((dir / "a" / "b").string()));
    ASSERT_TRUE(content->leave());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
    // A regular file "plain" in the typed path makes leave() refuse, naming the file that blocks
    // the folder.
    writeFile(dir / "plain", "x");
    typeInto(content->folderField(), QString::fromStdString((dir / "plain" / "b").string()));
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Invalid folder!\n\n\"") + QString::fromStdString((dir / "plain").string()) +
                              QStringLiteral("\" is a file, not a folder."));
}

// Grouping 2 needs %DATABASE%, and the lowercase %database% does not count; grouping 1 forbids
// %TABLE%. Days must lie in 1..10000, so 0 and 10001 are refused, and an empty copy count is
// refused. The last case is accepted with its spaces trimmed, retention kind 1 and limit 10000.
TEST_F(ContentPageTest, BackupFilesSettingsChecksTheFormatAndRetention) {
    struct Case {
        int grouping;
        const char* format;
        int retention;  // 0 none, 1 days, 2 copies
        const char* number;
        const char* message;
    };
    const Case cases[] = {{2, "%HOST%_%database%", 0, "", "Please include %DATABASE% in file name format!"},
                          {1, "%HOST%_%TABLE%", 0, "", "Please do not include %TABLE% in file name format!"},
                          {1, "%HOST%", 1, "0", "Invalid keeping days!"},
                          {1, "%HOST%", 1, "10001", "Invalid keeping days!"},
                          {1, "%HOST%", 2, "", "Invalid backup copies!"},
                          {1, "  %HOST%  ", 1, "10000", nullptr}};
    for (const Case& c : cases) {
        prompter.messages.clear();
        ui::BackupFilesSettingsDialog dialog(CBackupOptions{}, prompter);
        dialog.groupingButton(c.grouping)->click();
        typeInto(dialog.formatField(), QString::fromLatin1(c.format));
        if (c.retention == 1) dialog.keepDaysBox()->setChecked(true);
        if (c.retention == 2) {
            dialog.keepDaysBox()->setChecked(true);
            dialog.keepCopiesBox()->setChecked(true);  // excludes the other
            EXPECT_FALSE(dialog.keepDaysBox()->isChecked());
            EXPECT_FALSE(dialog.keepDaysSpin()->isEnabled());
        }
        (c.retention == 2 ? dialog.keepCopiesSpin() : dialog.keepDaysSpin())->setText(QString::fromLatin1(c.number));
        dialog.okButton()->click();
        if (c.message) {
            EXPECT_EQ(lastText(), QString::fromLatin1(c.message)) << c.format;
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.values().format, "%HOST%");
            EXPECT_EQ(dialog.values().retention_kind, 1);
            EXPECT_EQ(dialog.values().retention_limit, 10000);
        }
    }
    // A ticked rule starts at its default number, which OK takes; a stored one stays.
    {
        // A newly ticked rule starts at 30 days or 10 copies; with copies ticked last, OK stores a
        // count rule of 10.
        ui::BackupFilesSettingsDialog fresh(CBackupOptions{}, prompter);
        fresh.keepDaysBox()->setChecked(true);
        EXPECT_EQ(fresh.keepDaysSpin()->text(), QStringLiteral("30"));
        fresh.keepCopiesBox()->setChecked(true);
        EXPECT_EQ(fresh.keepCopiesSpin()->text(), QStringLiteral("10"));
        fresh.okButton()->click();
        EXPECT_EQ(fresh.result(), QDialog::Accepted);
        EXPECT_EQ(fresh.values().retention_kind, kRetainByCount);
        EXPECT_EQ(fresh.values().retention_limit, 10);
        CBackupOptions stored;
        stored.retention_kind = kRetainByAge;
        stored.retention_limit = 7;
        // Unticking and reticking a stored age rule shows the stored 7 again rather than the
        // default 30.
        ui::BackupFilesSettingsDialog kept(stored, prompter);
        kept.keepDaysBox()->setChecked(false);
        kept.keepDaysBox()->setChecked(true);
        EXPECT_EQ(kept.keepDaysSpin()->text(), QStringLiteral("7"));
    }
    // Choosing a grouping shows its default format.
    ui::BackupFilesSettingsDialog dialog(CBackupOptions{}, prompter);
    // Grouping 3 shows its default format, which includes %TABLE%.
    dialog.groupingButton(3)->click();
    EXPECT_EQ(dialog.formatField()->text(), QStringLiteral("%HOST%_%DATABASE%_%TABLE%_%DATE%_%TIME%"));
}

// Enabling the buffer ticks Store and shows 200. Counts are read strictly: "200 " with a trailing
// space is refused while "007" is stored as 7, and 0 and 10001 fall outside 1..10000. A refused
// leave() keeps the default options.
TEST_F(ContentPageTest, BufferCounts) {
    struct Case {
        const char* count;
        bool accepted;
        int stored;
    };
    for (const Case c : {Case{"200 ", false, 0}, Case{"007", true, 7}, Case{"0", false, 0}, Case{"10001", false, 0},
                         Case{"10000", true, 10000}}) {
        task.buffer_options = CBufferOptions{};
        prompter.messages.clear();
        auto content = page<ui::BufferContent>(PageMode::Wizard);
        EXPECT_FALSE(content->storeButton()->isEnabled());
        content->enableBox()->click();
        EXPECT_TRUE(content->storeButton()->isChecked());
        EXPECT_EQ(content->countSpin()->text(), QStringLiteral("200"));
        content->countSpin()->setText(QString::fromLatin1(c.count));
        EXPECT_EQ(content->leave(), c.accepted) << c.count;
        if (c.accepted) {
            EXPECT_EQ(task.buffer_options, (CBufferOptions{1, c.stored}));
        } else {
            EXPECT_EQ(lastText(), QStringLiteral("Please input a number between 1 and 10000!"));
            EXPECT_EQ(task.buffer_options, CBufferOptions{});
        }
    }
    // Store All keeps the default count, giving the pair {2, 200}.
    auto content = page<ui::BufferContent>(PageMode::Wizard);
    content->storeAllButton()->click();
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.buffer_options, (CBufferOptions{2, 200}));
}

TEST_F(ContentPageTest, ScheduleSettingsAndNext) {
    auto content = page<ui::ScheduleContent>(PageMode::Wizard);
    // A new task starts as Manual, and a kind's Settings button is enabled only while that kind is
    // chosen.
    EXPECT_TRUE(content->kindButton(kScheduleManual)->isChecked());
    EXPECT_FALSE(content->settingsButton(kScheduleEveryDay)->isEnabled());

    // Every Week with a time but no weekday.
    task.schedule.hour = 3;
    content->kindButton(kScheduleEveryWeek)->click();
    EXPECT_TRUE(content->settingsButton(kScheduleEveryWeek)->isEnabled());
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please set the Every Week Settings!"));

    // The interval dialog clears the time, so Every Day at 00:00 is accepted.
    prompter.on_dialog = [](QDialog& dialog) {
        // on_dialog receives the modal dialog the Settings button opens, so the cast relies on
        // each button opening its own dialog type.
        auto& interval = static_cast<ui::IntervalSettingsDialog&>(dialog);
        interval.minutesSpin()->setText(QStringLiteral("15"));
        interval.okButton()->click();
        return dialog.result();
    };
    content->kindButton(kScheduleTimeInterval)->click();
    content->settingsButton(kScheduleTimeInterval)->click();
    EXPECT_EQ(content->working().interval_minutes, 15);
    content->kindButton(kScheduleEveryDay)->click();
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.schedule.kind, kScheduleEveryDay);
    EXPECT_EQ(task.schedule.hour, 0);
    EXPECT_EQ(task.schedule.minute, 0);

    // The week dialog needs a day.
    prompter.messages.clear();
    // Pressing OK with no day ticked is refused with a message and the dialog stays open; ticking
    // day index 1 lets the second OK through. That day is stored as 1 at position 1 of week_days.
    prompter.on_dialog = [](QDialog& dialog) {
        auto& week = static_cast<ui::DaysSettingsDialog&>(dialog);
        week.timeEditor()->setTime(QTime(22, 5));
        week.okButton()->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        week.dayBox(1)->setChecked(true);
        week.okButton()->click();
        return dialog.result();
    };
    content->kindButton(kScheduleEveryWeek)->click();
    content->settingsButton(kScheduleEveryWeek)->click();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Please choose the days of the week!")});
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.schedule.kind, kScheduleEveryWeek);
    EXPECT_EQ(task.schedule.hour, 22);
    EXPECT_EQ(task.schedule.minute, 5);
    EXPECT_EQ(task.schedule.week_days, (std::array<uint8_t, 7>{0, 1, 0, 0, 0, 0, 0}));

    // A special date once: no repeat line in the view.
    prompter.on_dialog = [](QDialog& dialog) {
        // The special date dialog starts with the time chosen before, 22:05; it is set to 08:00
        // with an empty repeat count, so the view shows only the single run date line.
        auto& special = static_cast<ui::SpecialDateSettingsDialog&>(dialog);
        special.calendar()->setSelectedDate(QDate(2030, 5, 1));
        EXPECT_EQ(special.dateText()->text(), QStringLiteral("Wed, May 01, 2030"));
        EXPECT_EQ(special.timeEditor()->time(), QTime(22, 5));  // the time chosen before
        special.timeEditor()->setTime(QTime(8, 0));
        special.repeatSpin()->setText(QString());
        special.okButton()->click();
        return dialog.result();
    };
    content->kindButton(kScheduleSpecialDate)->click();
    content->settingsButton(kScheduleSpecialDate)->click();
    ASSERT_TRUE(content->leave());
    auto view = page<ui::ScheduleContent>(PageMode::View);
    EXPECT_EQ(view->kindView()->text(), QStringLiteral("Special Date"));
    EXPECT_EQ(view->settingsView()->toPlainText(), QStringLiteral("Run Date and Time:\nWed, May 01, 2030 08:00"));
}

// A statement ends only where a line ends with ";"; a missing final ";" is added. Lines are joined
// with nothing between them, so "SELECT a" and "FROM t" become "SELECT aFROM t". "SELECT 1; " ends
// in a space, so it joins the next line, and a "--" comment line is dropped.
TEST_F(ContentPageTest, ScriptTextIsCutIntoStatements) {
    struct Case {
        const char* text;
        std::vector<std::string> statements;
    };
    const Case cases[] = {{"SELECT 1;", {"SELECT 1;"}},
                          {"SELECT 1", {"SELECT 1;"}},
                          {"-- note\nSELECT 1;\nSELECT 2;", {"SELECT 1;", "SELECT 2;"}},
                          {"SELECT a\nFROM t;", {"SELECT aFROM t;"}},
                          {"SELECT 1; \nSELECT 2;", {"SELECT 1; SELECT 2;"}}};
    for (const Case& c : cases) {
        task.script.clear();
        auto content = page<ui::SqlScriptContent>(PageMode::Wizard);
        content->editor()->setPlainText(QString::fromLatin1(c.text));
        ASSERT_TRUE(content->leave()) << c.text;
        EXPECT_EQ(task.script, c.statements) << c.text;
    }
    auto content = page<ui::SqlScriptContent>(PageMode::Wizard);
    // A script that is only a comment has no statements, so leave() refuses and the task keeps the
    // last case's script.
    content->editor()->setPlainText(QStringLiteral("-- only a comment\n"));
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please input the SQL script!"));
    EXPECT_EQ(task.script, cases[4].statements);

    // The chooser returns a path that cannot be opened, and the error is shown with the error
    // icon.
    chooser.files = {QStringLiteral("/nonexistent/x.sql")};
    content->addFromFileButton()->click();
    EXPECT_EQ(lastText(), QStringLiteral("Failed to open the file!"));
    EXPECT_EQ(prompter.last()->icon, ui::PromptIcon::Error);
}

// Files of 1000 and 3000 bytes are shown in whole KB rounded down: 1000/1024 gives 0 KB and
// 3000/1024 gives 2 KB. Of the three chosen files only the .sql and .gz ones are listed, and the
// last added row is selected.
TEST_F(ContentPageTest, RestoreFilesAddSelectAndAsk) {
    TempDir dir;
    writeFile(dir / "small.sql", std::string(1000, 'x'));
    writeFile(dir / "big.gz", std::string(3000, 'y'));
    writeFile(dir / "notes.txt", "z");
    const QString small = QString::fromStdString((dir / "small.sql").string());
    const QString big = QString::fromStdString((dir / "big.gz").string());
    auto content = page<ui::RestoreFilesContent>(PageMode::Wizard);
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please add the files!"));
    chooser.file_lists = {{small, big, QString::fromStdString((dir / "notes.txt").string())}, {small}};
    content->addButton()->click();
    ASSERT_EQ(content->list()->topLevelItemCount(), 2);
    EXPECT_EQ(content->list()->topLevelItem(0)->text(3), QStringLiteral("0 KB"));
    EXPECT_EQ(content->list()->topLevelItem(1)->text(3), QStringLiteral("2 KB"));
    EXPECT_TRUE(content->list()->topLevelItem(1)->isSelected());
    // The second chooser answer repeats small.sql; instead of a second row, its row 0 is selected
    // and row 1 deselected.
    content->addButton()->click();  // already listed: its row is selected instead
    ASSERT_EQ(content->list()->topLevelItemCount(), 2);
    EXPECT_TRUE(content->list()->topLevelItem(0)->isSelected());
    EXPECT_FALSE(content->list()->topLevelItem(1)->isSelected());
    // Move Down takes the selected small.sql to position 1, and it stays selected there.
    content->moveDownButton()->click();
    EXPECT_EQ(content->files()[1].file_name, "small.sql");
    EXPECT_TRUE(content->list()->topLevelItem(1)->isSelected());

    // The wizard warns about DROP and DELETE statements; No refuses and stores no files, then the
    // unscripted Yes stores both, with big.gz first.
    prompter.answers = {ui::PromptAnswer::No};
    EXPECT_FALSE(content->leave());
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("If there are some DROP and DELETE statements")));
    EXPECT_TRUE(task.restore_files.empty());
    ASSERT_TRUE(content->leave());
    ASSERT_EQ(task.restore_files.size(), 2u);
    EXPECT_EQ(task.restore_files[0].kind, 1);

    // The edit twin does not ask.
    prompter.messages.clear();
    auto edit = page<ui::RestoreFilesContent>(PageMode::Edit);
    EXPECT_TRUE(edit->leave());
    EXPECT_TRUE(prompter.messages.empty());
}

// Type 0 starts with the sample "Tablename.csv" and an escaped "\n" shown as two characters. Type
// 2 disables the field separator, and type 4 fills it with "\t". leave() stores the separators
// unescaped as real tab and newline characters, and the directory as typed.
TEST_F(ContentPageTest, ExportTypesFillTheSeparatorsAndNextUnescapes) {
    TempDir dir;
    task.name = "Exp";
    auto content = page<ui::ExportFileContent>(PageMode::Wizard);
    EXPECT_EQ(content->typeList()->currentIndex(), 0);
    EXPECT_EQ(content->sampleText()->text(), QStringLiteral("Tablename.csv"));
    EXPECT_EQ(content->linesField()->text(), QStringLiteral("\\n"));
    content->chooseType(2);
    EXPECT_FALSE(content->terminatedField()->isEnabled());
    content->chooseType(4);
    EXPECT_EQ(content->terminatedField()->text(), QStringLiteral("\\t"));
    typeInto(content->directoryField(), QString::fromStdString((dir / "out").string()));
    ASSERT_TRUE(content->leave());
    EXPECT_EQ(task.export_options.format, 4);
    EXPECT_EQ(task.export_options.fields_terminated_by, "\t");
    EXPECT_EQ(task.export_options.lines_terminated_by, "\n");
    EXPECT_EQ(task.export_options.directory, (dir / "out").string());
    typeInto(content->directoryField(), QString());
    EXPECT_FALSE(content->leave());
    EXPECT_EQ(lastText(), QStringLiteral("Please choose the directory!"));
}

// Tab goes from the list down the buttons and boxes in the order they show.
TEST_F(ContentPageTest, SelectionPagesTabInTheOrderTheyShow) {
    // Walks the focus chain once around from first, keeping only the listed widgets, so the result
    // is their tab order with any other widgets in between ignored.
    auto order = [](QWidget* first, const std::vector<QWidget*>& known) {
        std::vector<QWidget*> seen;
        QWidget* w = first;
        do {
            if (std::find(known.begin(), known.end(), w) != known.end()) seen.push_back(w);
            w = w->nextInFocusChain();
        } while (w != first);
        return seen;
    };
    // The expected order runs from the tree down the buttons to the option boxes, as they are laid
    // out.
    auto databases = page<ui::ChooseDatabasesContent>(PageMode::Wizard);
    const std::vector<QWidget*> database_order = {
        databases->tree(),           databases->refreshButton(),  databases->selectAllButton(),
        databases->advancedButton(), databases->structureBox(),   databases->recordsBox(),
        databases->newTablesBox(),   databases->newDatabasesBox()};
    EXPECT_EQ(order(databases->tree(), database_order), database_order);

    // The tables page has Deselect All and Invert between Select All and Advanced, and no
    // new-databases box.
    auto tables = page<ui::ChooseTablesContent>(PageMode::Wizard);
    const std::vector<QWidget*> table_order = {
        tables->list(),         tables->refreshButton(),  tables->selectAllButton(), tables->deselectAllButton(),
        tables->invertButton(), tables->advancedButton(), tables->structureBox(),    tables->recordsBox(),
        tables->newTablesBox()};
    EXPECT_EQ(order(tables->list(), table_order), table_order);
}

}  // namespace
}  // namespace keelvault::test
