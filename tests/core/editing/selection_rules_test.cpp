/*
 * Tests the rules of the database and table choice pages, where a selection state is 0 for
 * unchecked, 1 for partly checked and 2 for fully checked. checkChooseDatabases turns the tree
 * into the stored list and can return a question to ask instead of refusing. refreshedDatabases
 * and refreshedTables merge a list newly read from the server with the ticks that were shown.
 * checkChooseTables builds the single entry used for a one-database task. The move checks of the
 * export page and the source and destination database page checks validate the server block before
 * the database choice. Accepted results carry the values to store; refusals carry a message and
 * the field to focus.
 */
#include <gtest/gtest.h>

#include "check_expect.h"
#include "core/editing/database_choice_rules.h"
#include "core/editing/database_selection_rules.h"

namespace keelvault {
namespace {

using test::accepted;
using test::refused;

// Makes a table item in the database "shop". kind defaults to 1 and is only varied to show that it
// does not change how the selection is stored.
CTableItem table(const std::string& name, uint8_t selected, uint8_t kind = 1) {
    return CTableItem{selected, kind, "shop", name};
}

TEST(ChooseDatabasesRules, TreeStatesBecomeTheStoredSelection) {
    ChooseDatabasesTexts texts;
    // Partly checked with one checked table, fully checked, unchecked with a stale table mark.
    texts.tree = {
        CDatabaseItem{1, "shop", {table("orders", 2), table("items", 0), table("v_sales", 1, 2)}},
        CDatabaseItem{2, "crm", {table("people", 2), table("notes", 2)}},
        CDatabaseItem{0, "logs", {table("events", 2)}},
    };
    // Each database keeps the state it was given. Under a checked database a table's 1 becomes 2,
    // while under an unchecked database every table is cleared to 0, even one that was marked 2.
    const auto result = checkChooseDatabases(texts);
    ASSERT_TRUE(accepted(result));
    const auto& stored = result.value().databases;
    ASSERT_EQ(stored.size(), 3u);  // unchosen databases stay in the list
    EXPECT_EQ(stored[0].selected, 1);
    EXPECT_EQ(stored[0].tables[0].selected, 2);
    EXPECT_EQ(stored[0].tables[1].selected, 0);
    EXPECT_EQ(stored[0].tables[2].selected, 2);  // a partly checked child counts as chosen
    EXPECT_EQ(stored[1].selected, 2);
    EXPECT_EQ(stored[1].tables[1].selected, 2);
    EXPECT_EQ(stored[2].selected, 0);
    EXPECT_EQ(stored[2].tables[0].selected, 0);
    // The question is empty because something was chosen, so no confirmation is needed.
    EXPECT_TRUE(result.value().question.empty());
}

// Refresh keeps what was ticked and still exists; the new follows the
// "newly-created" boxes as a run would.
TEST(ChooseDatabasesRules, RefreshKeepsTheTicksOfWhatStillExists) {
    // shown holds the earlier ticks, including databases and tables that no longer exist, while
    // fresh is what the server lists now, with nothing ticked.
    const std::vector<CDatabaseItem> shown = {
        CDatabaseItem{1, "shop", {table("orders", 2), table("items", 0), table("gone", 2)}},
        CDatabaseItem{2, "crm", {table("people", 2)}},
        CDatabaseItem{0, "logs", {table("events", 0)}},
        CDatabaseItem{1, "old", {table("x", 2)}},
        CDatabaseItem{1, "emptied", {table("dropped", 2), table("kept", 0)}},
    };
    const std::vector<CDatabaseItem> fresh = {
        CDatabaseItem{0, "shop", {table("orders", 0), table("items", 0), table("added", 0)}},
        CDatabaseItem{0, "crm", {table("people", 0), table("notes", 0)}},
        CDatabaseItem{0, "logs", {table("events", 0), table("more", 0)}},
        CDatabaseItem{0, "emptied", {table("kept", 0)}},
        CDatabaseItem{0, "brand_new", {table("t", 0)}},
    };
    struct Case {
        bool new_tables, new_databases;
        std::vector<uint8_t> states;  // of shop, crm, logs, emptied, brand_new
        std::vector<uint8_t> shop, crm;
    };
    // Each database state is worked out again from its tables: all ticked gives 2, some give 1,
    // none give 0. crm had only "people" ticked; the new "notes" stays 0 without new_tables, so
    // crm drops to 1, and with new_tables it becomes 2, so crm stays 2. "emptied" lost its only
    // ticked table and becomes 0. A new database is ticked only when new_databases is set.
    const Case cases[] = {
        {false, false, {1, 1, 0, 0, 0}, {2, 0, 0}, {2, 0}},
        {true, false, {1, 2, 0, 0, 0}, {2, 0, 2}, {2, 2}},
        {false, true, {1, 1, 0, 0, 2}, {2, 0, 0}, {2, 0}},
    };
    for (const Case& c : cases) {
        // The result follows the order and length of fresh, so databases missing from it, such as
        // "old", are dropped.
        const auto result = refreshedDatabases(shown, fresh, c.new_tables, c.new_databases);
        ASSERT_EQ(result.size(), fresh.size());
        std::vector<uint8_t> states, shop, crm;
        for (const auto& d : result) states.push_back(d.selected);
        for (const auto& t : result[0].tables) shop.push_back(t.selected);
        for (const auto& t : result[1].tables) crm.push_back(t.selected);
        EXPECT_EQ(states, c.states) << c.new_tables << c.new_databases;
        EXPECT_EQ(shop, c.shop) << c.new_tables << c.new_databases;
        EXPECT_EQ(crm, c.crm) << c.new_tables << c.new_databases;
        EXPECT_EQ(result[2].tables[1].selected, 0);  // an unchosen database takes nothing new
        EXPECT_EQ(result[4].tables[0].selected, c.new_databases ? 2 : 0);
    }

    // Tables are matched by name, not by position. "orders" moves to the second place and keeps
    // its 2, "items" stays 0, "gone" is dropped, and "added" follows new_tables.
    const std::vector<CTableItem> listed = {table("orders", 2), table("items", 0), table("gone", 2)};
    const std::vector<CTableItem> now = {table("items", 0), table("orders", 0), table("added", 0)};
    for (bool new_tables : {false, true}) {
        std::vector<uint8_t> selected;
        for (const auto& t : refreshedTables(listed, now, new_tables)) selected.push_back(t.selected);
        EXPECT_EQ(selected, (std::vector<uint8_t>{0, 2, uint8_t(new_tables ? 2 : 0)}));
    }
}

// The structure and records boxes are checked before the selection. With nothing selected but
// new_databases set, the page is accepted, but with a question the user must confirm.
TEST(ChooseDatabasesRules, StructureOrRecordsThenSomethingChosen) {
    ChooseDatabasesTexts texts;
    texts.tree = {CDatabaseItem{0, "shop", {table("orders", 0)}}};
    texts.structure = false;
    texts.records = false;
    EXPECT_TRUE(refused(checkChooseDatabases(texts), "Please choose the table structure or records!",
                        SelectionField::StructureRecords));
    texts.records = true;
    EXPECT_TRUE(refused(checkChooseDatabases(texts), "Please choose the source databases or tables!",
                        SelectionField::Selection));
    texts.new_databases = true;
    const auto result = checkChooseDatabases(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().question,
              "You did not choose any databases.\nDo you want to backup all newly-created databases on the server?");
}

// The entry's state comes from its tables: one of two ticked gives 1. A partly checked table (1)
// is stored as 2, and it then makes both tables count as chosen, so the entry becomes 2.
TEST(ChooseTablesRules, OneEntryNamedAfterTheSourceDatabase) {
    ChooseTablesTexts texts;
    texts.source_database = "shop";
    texts.tables = {table("orders", 2), table("items", 0)};
    auto result = checkChooseTables(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().database.name, "shop");
    EXPECT_EQ(result.value().database.selected, 1);
    EXPECT_EQ(result.value().database.tables.size(), 2u);

    texts.tables[1].selected = 1;
    result = checkChooseTables(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().database.selected, 2);
    EXPECT_EQ(result.value().database.tables[1].selected, 2);
}

// The checks run in the same order as on the databases page. With no table chosen but new_tables
// set, the page is accepted with a question, and the entry stays at 1. An empty table list gives
// 2.
TEST(ChooseTablesRules, NothingSelected) {
    ChooseTablesTexts texts;
    texts.source_database = "shop";
    texts.tables = {table("orders", 0)};
    texts.structure = false;
    texts.records = false;
    EXPECT_TRUE(refused(checkChooseTables(texts), "Please choose the table structure or records!",
                        SelectionField::StructureRecords));
    texts.structure = true;
    EXPECT_TRUE(refused(checkChooseTables(texts), "Please choose the source tables!", SelectionField::SourceTables));
    texts.new_tables = true;
    auto result = checkChooseTables(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().question,
              "You did not choose any tables.\nDo you want to backup all newly-created tables in the source database?");
    EXPECT_EQ(result.value().database.selected, 1);
    texts.tables.clear();  // an empty list counts as all selected
    result = checkChooseTables(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().database.selected, 2);
}

// checkMoveToExport takes the number of chosen source tables and whether a database is chosen, and
// it checks the count first. checkMoveBackFromExport needs at least one chosen export table, and
// checkExportTables needs a non-empty list.
TEST(ExportTablesRules, MoveButtonsAndNext) {
    EXPECT_TRUE(refused(checkMoveToExport(0, false), "Please choose the source tables!", SelectionField::SourceTables));
    EXPECT_TRUE(refused(checkMoveToExport(2, false), "Please choose the databases!", SelectionField::SourceDatabase));
    EXPECT_TRUE(accepted(checkMoveToExport(2, true)));
    EXPECT_TRUE(refused(checkMoveBackFromExport(0), "Please choose the export tables!", SelectionField::ExportTables));
    EXPECT_TRUE(accepted(checkMoveBackFromExport(1)));
    EXPECT_TRUE(refused(checkExportTables({}), "Please choose the export tables!", SelectionField::ExportTables));
    EXPECT_TRUE(accepted(checkExportTables({table("orders", 2)})));
}

// Builds a server block with the given host and port and the user "root"; the other fields keep
// their defaults.
ServerBlockTexts block(const std::string& host, const std::string& port) {
    ServerBlockTexts texts;
    texts.host = host;
    texts.port = port;
    texts.user = "root";
    return texts;
}

// The server block is checked first, host and then port, where "0" falls outside 1 to 65535. Then
// the database is checked: no choice (nullopt) and an empty name are refused with different
// messages, both focusing the list.
TEST(SourceDatabaseRules, BlockThenDatabase) {
    EXPECT_TRUE(refused(checkSourceDatabasePage({block("", "3306"), "shop"}),
                        "Please input the Host name or IP address!", DatabasePageField::Host));
    EXPECT_TRUE(refused(checkSourceDatabasePage({block("db1", "0"), "shop"}),
                        "Please input a number between 1 and 65535!", DatabasePageField::Port));
    EXPECT_TRUE(refused(checkSourceDatabasePage({block("db1", "3306"), std::nullopt}),
                        "Please choose a source database!", DatabasePageField::DatabaseList));
    EXPECT_TRUE(refused(checkSourceDatabasePage({block("db1", "3306"), ""}), "The database name is empty!",
                        DatabasePageField::DatabaseList));
    const auto result = checkSourceDatabasePage({block("db1", "3306"), "shop"});
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().database, "shop");
    EXPECT_EQ(result.value().host, "db1");
}

// The checks run in order: a choice must be made, then the name for that choice must be present,
// then a new name may not contain '/', '\' or '.'. Last, a name equal to the source on the same
// host and port is refused, whether it is an existing database or a new one.
TEST(DestinationDatabaseRules, ChoiceChecks) {
    CServerSettings source;
    source.host = "db1";
    source.port = 3306;
    source.database = "shop";
    const std::string invalid = "There are some invalid characters \n('/', '\\', or '.') \nin the database name!";
    struct Case {
        DestinationChoice choice;
        std::optional<std::string> existing;
        std::string new_name;
        const char* message;
        DatabasePageField focus;
    };
    const std::vector<Case> cases = {
        {DestinationChoice::None, "copy", "copy", "Please choose the destination database!", DatabasePageField::Choice},
        {DestinationChoice::Existing, std::nullopt, "", "Please choose a destination database!",
         DatabasePageField::DatabaseList},
        {DestinationChoice::Existing, "", "", "The database name is empty!", DatabasePageField::DatabaseList},
        {DestinationChoice::New, "copy", "", "Please input the new database name!", DatabasePageField::NewDatabaseName},
        {DestinationChoice::New, std::nullopt, "shop.copy", invalid.c_str(), DatabasePageField::NewDatabaseName},
        {DestinationChoice::New, std::nullopt, "shop/copy", invalid.c_str(), DatabasePageField::NewDatabaseName},
        {DestinationChoice::New, std::nullopt, "shop\\copy", invalid.c_str(), DatabasePageField::NewDatabaseName},
        {DestinationChoice::Existing, "shop", "", "The destination database can't same as the source database!",
         DatabasePageField::DatabaseList},
        {DestinationChoice::New, std::nullopt, "shop", "The destination database can't same as the source database!",
         DatabasePageField::NewDatabaseName},
    };
    for (const Case& c : cases) {
        DestinationDatabaseTexts texts{block("db1", "3306"), c.choice, c.existing, c.new_name};
        EXPECT_TRUE(refused(checkDestinationDatabasePage(texts, source), c.message, c.focus)) << c.new_name;
    }
}

// A new database is stored with new_database 1, and its name is written both to
// destination_database and to the server's database field.
TEST(DestinationDatabaseRules, AcceptedChoicesFillServerAndOptions) {
    CServerSettings source;
    source.host = "db1";
    source.port = 3306;
    source.database = "shop";

    // The proposal with its placeholders stands as it is.
    DestinationDatabaseTexts fresh{block("db1", "3306"), DestinationChoice::New, std::nullopt,
                                   kNewDatabaseNameProposal};
    auto result = checkDestinationDatabasePage(fresh, source);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().new_database, 1);
    EXPECT_EQ(result.value().destination_database, "%DATABASE%_%DATE%_%TIME%");
    EXPECT_EQ(result.value().server.database, "%DATABASE%_%DATE%_%TIME%");

    // Same server, another database; and the same name on another port or with other letter case.
    for (auto [port, name] : {std::pair{"3306", "shop_copy"}, {"3307", "shop"}, {"3306", "Shop"}}) {
        DestinationDatabaseTexts texts{block("db1", port), DestinationChoice::Existing, name, ""};
        result = checkDestinationDatabasePage(texts, source);
        ASSERT_TRUE(accepted(result)) << port << " " << name;
        EXPECT_EQ(result.value().new_database, 0);
        EXPECT_EQ(result.value().destination_database, name);
        EXPECT_EQ(result.value().server.database, name);
    }
}

}  // namespace
}  // namespace keelvault
