/*
 * Checks the pages that choose databases and tables, and merges a fresh server listing with
 * earlier ticks. The check functions refuse when neither structure nor records is wanted, or when
 * nothing is chosen and new items are not taken. They set selection states to the stored values.
 * When nothing is chosen but new items are taken, they succeed with a question for the caller to
 * ask. refreshedDatabases and refreshedTables start from the fresh listing and copy ticks by name
 * from the shown one, applying the new-item flags to unseen names.
 */
#include "core/editing/database_selection_rules.h"

#include <algorithm>

namespace keelvault {

namespace {

constexpr const char* kChooseStructureOrRecords = "Please choose the table structure or records!";
constexpr const char* kChooseSourceTables = "Please choose the source tables!";
constexpr const char* kChooseExportTables = "Please choose the export tables!";

uint8_t chosenOrNot(uint8_t state) {
    // Any non-zero image state becomes kTableChosen, so a partly checked table counts as chosen.
    return state != 0 ? kTableChosen : 0;
}

}  // namespace

CheckResult<ChosenDatabases, SelectionField> checkChooseDatabases(const ChooseDatabasesTexts& texts) {
    if (!texts.structure && !texts.records) return refuse(kChooseStructureOrRecords, SelectionField::StructureRecords);

    ChosenDatabases chosen;
    chosen.databases = texts.tree;
    bool any = false;
    for (CDatabaseItem& database : chosen.databases) {
        // A state above kWholeDatabase is clamped to it.
        if (database.selected > kWholeDatabase) database.selected = kWholeDatabase;
        for (CTableItem& table : database.tables) {
            // Tables of an unchosen database are cleared even if ticked.
            table.selected = database.selected == kNotSelected ? 0 : chosenOrNot(table.selected);
        }
        any = any || database.selected != kNotSelected;
    }
    // With nothing chosen, success depends only on the new-databases box.
    if (!any) {
        if (!texts.new_databases) {
            return refuse("Please choose the source databases or tables!", SelectionField::Selection);
        }
        chosen.question =
            "You did not choose any databases.\nDo you want to backup all newly-created databases on the server?";
    }
    return chosen;
}

CheckResult<ChosenTables, SelectionField> checkChooseTables(const ChooseTablesTexts& texts) {
    if (!texts.structure && !texts.records) return refuse(kChooseStructureOrRecords, SelectionField::StructureRecords);

    ChosenTables chosen;
    chosen.database.name = texts.source_database;
    chosen.database.tables = texts.tables;
    size_t selected = 0;
    for (CTableItem& table : chosen.database.tables) {
        table.selected = chosenOrNot(table.selected);
        if (table.selected != 0) ++selected;
    }
    // An empty list makes 0 equal the size, so it counts as the whole database.
    chosen.database.selected = selected == chosen.database.tables.size() ? kWholeDatabase : kSomeTables;
    if (selected == 0) {
        if (!texts.new_tables) return refuse(kChooseSourceTables, SelectionField::SourceTables);
        chosen.question =
            "You did not choose any tables.\nDo you want to backup all newly-created tables in the source database?";
    }
    return chosen;
}

CheckResult<Accepted, SelectionField> checkMoveToExport(size_t selected_source_tables, bool database_chosen) {
    // Source tables are checked before the database, so with neither the tables message shows.
    if (selected_source_tables == 0) return refuse(kChooseSourceTables, SelectionField::SourceTables);
    if (!database_chosen) return refuse("Please choose the databases!", SelectionField::SourceDatabase);
    return Accepted{};
}

CheckResult<Accepted, SelectionField> checkMoveBackFromExport(size_t selected_export_tables) {
    if (selected_export_tables == 0) return refuse(kChooseExportTables, SelectionField::ExportTables);
    return Accepted{};
}

CheckResult<std::vector<CTableItem>, SelectionField> checkExportTables(const std::vector<CTableItem>& export_tables) {
    if (export_tables.empty()) return refuse(kChooseExportTables, SelectionField::ExportTables);
    return export_tables;
}

namespace {

const CTableItem* tableNamed(const std::vector<CTableItem>& tables, const std::string& name) {
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const CTableItem& t) { return t.table == name; });
    return found == tables.end() ? nullptr : &*found;
}

}  // namespace

std::vector<CDatabaseItem> refreshedDatabases(const std::vector<CDatabaseItem>& shown,
                                              const std::vector<CDatabaseItem>& fresh, bool new_tables,
                                              bool new_databases) {
    // Starting from the fresh listing drops databases and tables the server no longer has.
    std::vector<CDatabaseItem> result = fresh;
    for (CDatabaseItem& database : result) {
        const auto before =
            std::find_if(shown.begin(), shown.end(), [&](const CDatabaseItem& d) { return d.name == database.name; });
        if (before == shown.end()) {
            // A database not shown before is taken whole, with every table, only when new
            // databases are taken.
            database.selected = new_databases ? kWholeDatabase : kNotSelected;
            for (CTableItem& table : database.tables) table.selected = new_databases ? kTableChosen : 0;
            continue;
        }
        size_t ticked = 0;
        for (CTableItem& table : database.tables) {
            const CTableItem* known = tableNamed(before->tables, table.table);
            bool chosen = false;
            // In a whole database every known table stays ticked, and new tables follow
            // new_tables.
            if (before->selected == kWholeDatabase) {
                chosen = known != nullptr || new_tables;
            } else if (before->selected != kNotSelected) {
                // In a partly chosen database known tables keep their tick and new ones follow
                // new_tables; an unchosen database leaves every table unticked.
                chosen = known != nullptr ? known->selected != 0 : new_tables;
            }
            table.selected = chosen ? kTableChosen : 0;
            ticked += chosen ? 1 : 0;
        }
        // An unchosen database stays unchosen, and one with no tables left keeps its old state, as
        // there is nothing to count.
        if (before->selected == kNotSelected || database.tables.empty()) {
            database.selected = before->selected;
        } else {
            // A partly chosen database whose only unticked table is gone becomes whole; one whose
            // ticked tables are all gone, with new_tables off, becomes unchosen.
            database.selected = ticked == database.tables.size() ? kWholeDatabase
                                : ticked == 0                    ? kNotSelected
                                                                 : kSomeTables;
        }
    }
    return result;
}

std::vector<CTableItem> refreshedTables(const std::vector<CTableItem>& shown, const std::vector<CTableItem>& fresh,
                                        bool new_tables) {
    std::vector<CTableItem> result = fresh;
    for (CTableItem& table : result) {
        const CTableItem* known = tableNamed(shown, table.table);
        // Known tables keep their selection by name; new names are selected only with new_tables.
        table.selected = (known != nullptr ? known->selected != 0 : new_tables) ? kTableChosen : 0;
    }
    return result;
}

}  // namespace keelvault
