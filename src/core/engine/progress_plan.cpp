/*
 * Feeds RunProgress with each table to be processed and the server's row estimate for it, read
 * from information_schema.TABLES, so that the progress bar can weigh tables by size. Estimates are
 * fetched as one map per database and then looked up by table name. A table without an estimate
 * gets -1.
 */
#include "core/engine/progress_plan.h"

#include <cstdlib>
#include <map>
#include <string>

#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"
#include "core/scheduler/run_progress.h"

namespace keelvault {

namespace {

// The server's row estimate of every table of a database; empty when it
// has none to give.
std::map<std::string, int64_t> rowEstimates(MySqlSession& session, const std::string& database) {
    std::map<std::string, int64_t> estimates;
    StoredResult result =
        session.storeQuery("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                           escapeStringLiteral(database) + "'");
    // A failed query gives an empty map, so every table of that database falls back to -1.
    if (!result) return estimates;
    RowView row;
    while (result.next(row)) {
        // A NULL name or TABLE_ROWS, as a view gives, leaves the table out of the map rather than
        // recording 0.
        if (row[0] == nullptr || row[1] == nullptr) continue;
        estimates[std::string(row.view(0))] = std::atoll(row[1]);
    }
    return estimates;
}

int64_t estimateOf(const std::map<std::string, int64_t>& estimates, const std::string& table) {
    const auto found = estimates.find(table);
    // -1 marks a missing estimate and is passed on to planTable as is.
    return found == estimates.end() ? -1 : found->second;
}

}  // namespace

void planSelectedTables(MySqlSession& session, const CDatabaseItem& database, RunProgress& progress) {
    const std::map<std::string, int64_t> estimates = rowEstimates(session, database.name);
    for (const CTableItem& table : database.tables) {
        // Only tables whose selected flag is nonzero are planned.
        if (table.selected != 0) progress.planTable(database.name, table.table, estimateOf(estimates, table.table));
    }
}

void planTables(MySqlSession& session, const std::vector<CTableItem>& tables, RunProgress& progress) {
    std::map<std::string, std::map<std::string, int64_t>> by_database;
    for (const CTableItem& table : tables) {
        auto found = by_database.find(table.database);
        // The first table of each database runs its query, and later tables of that database reuse
        // the cached map, so a list spanning three databases costs three queries.
        if (found == by_database.end()) {
            found = by_database.emplace(table.database, rowEstimates(session, table.database)).first;
        }
        progress.planTable(table.database, table.table, estimateOf(found->second, table.table));
    }
}

}  // namespace keelvault
