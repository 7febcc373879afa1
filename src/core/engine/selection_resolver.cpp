/*
 * Builds the database list a run works on by merging the stored selection with what the live
 * server lists, finds the live tables a selection leaves out, and formats those for one log
 * record. readCatalogue walks every database through the session, switching its current database
 * as it goes. resolveSelection and tablesLeftOut both match stored table entries to live tables
 * through names(). leftOutLogText only formats.
 */
#include "core/engine/selection_resolver.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/engine/mysql_session.h"
#include "core/model/task_log.h"

namespace keelvault {

namespace {

// The server's own catalogues: no statement can create them, so a copy of
// one could never be replayed or written anywhere.
bool isVirtualSchema(const std::string& name) {
    // The comparison ignores case, so "INFORMATION_SCHEMA" is excluded as well.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "information_schema" || lower == "performance_schema";
}

// Whether the stored entry `item` of a database names the live `table`.
bool names(const CTableItem& item, const CTableItem& table) {
    // A stored entry with an empty database matches a table of that name in any database. Table
    // names must match exactly.
    return item.table == table.table && (item.database.empty() || item.database == table.database);
}

std::vector<CDatabaseItem> readCatalogue(MySqlSession& session) {
    std::vector<CDatabaseItem> catalogue;
    std::vector<std::string> names;
    // When listing fails the catalogue is empty, so resolveSelection adds nothing.
    if (!session.listDatabases(names)) return catalogue;
    for (const std::string& name : names) {
        CDatabaseItem database;
        database.selected = kWholeDatabase;
        database.name = name;
        std::vector<TableEntry> tables;
        // A database that cannot be selected or listed still appears, with no tables.
        if (session.selectDatabase(name) && session.listTables(tables)) {
            for (const TableEntry& table : tables) {
                // Live tables are marked chosen, and their database whole, so an appended database
                // is taken complete.
                database.tables.push_back(CTableItem{kTableChosen, table.kind, name, table.name});
            }
        }
        catalogue.push_back(std::move(database));
    }
    return catalogue;
}

}  // namespace

std::vector<CDatabaseItem> resolveSelection(MySqlSession& session, const std::vector<CDatabaseItem>& stored,
                                            bool new_tables, bool new_databases) {
    std::vector<CDatabaseItem> working = stored;
    if (!new_tables && !new_databases) return working;
    const std::vector<CDatabaseItem> catalogue = readCatalogue(session);
    const size_t stored_count = working.size();
    for (const CDatabaseItem& live : catalogue) {
        // This is recomputed on each pass because push_back may reallocate working and invalidate
        // the old end iterator. Only stored entries are searched.
        const auto end = working.begin() + static_cast<std::ptrdiff_t>(stored_count);
        const auto found =
            std::find_if(working.begin(), end, [&live](const CDatabaseItem& item) { return item.name == live.name; });
        if (found == end) {
            if (new_databases && !isVirtualSchema(live.name)) working.push_back(live);
            continue;
        }
        if (!new_tables) continue;
        // Tables appended here were not in the stored entry; compare against
        // the stored tables only.
        const size_t stored_tables = found->tables.size();
        for (const CTableItem& table : live.tables) {
            // This is also recomputed after each push_back, which may reallocate found->tables.
            const auto tables_end = found->tables.begin() + static_cast<std::ptrdiff_t>(stored_tables);
            const bool known = std::any_of(found->tables.begin(), tables_end,
                                           [&](const CTableItem& item) { return names(item, table); });
            if (!known) found->tables.push_back(table);
        }
    }
    return working;
}

std::vector<LeftOutTables> tablesLeftOut(MySqlSession& session, std::span<const CDatabaseItem> databases) {
    std::vector<LeftOutTables> left_out;
    for (const CDatabaseItem& database : databases) {
        if (database.selected == kNotSelected) continue;
        std::vector<TableEntry> live;
        // Failing databases are passed over; the copy reports them when it reaches them.
        if (!session.selectDatabase(database.name) || !session.listTables(live)) continue;
        LeftOutTables entry{database.name, {}};
        for (const TableEntry& table : live) {
            const CTableItem as_item{kTableChosen, table.kind, database.name, table.name};
            const bool chosen =
                std::any_of(database.tables.begin(), database.tables.end(),
                            [&](const CTableItem& item) { return item.selected != 0 && names(item, as_item); });
            if (!chosen) entry.names.push_back(table.name);
        }
        if (!entry.names.empty()) left_out.push_back(std::move(entry));
    }
    return left_out;
}

std::string leftOutLogText(const std::string& lead, const LeftOutTables& left_out) {
    std::vector<std::string> names;
    for (const std::string& name : left_out.names) names.push_back(left_out.database + "." + name);
    std::string text = lead;
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    // When everything fits, the full list is returned with no count.
    if (text.size() <= kLogTextSize) return text;
    const std::string cut = " ... (" + std::to_string(names.size()) + " in all)";
    text = lead;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string next = names[i] + ",";
        // Names are added while text plus the next name and the suffix stays within the limit.
        // With 250 names the suffix " ... (250 in all)" takes 17 characters.
        if (text.size() + next.size() + cut.size() > kLogTextSize) break;
        text += next + " ";
    }
    // The trailing space is removed so that the last name's comma sits directly before the suffix.
    if (text.back() == ' ') text.pop_back();
    return text + cut;
}

}  // namespace keelvault
