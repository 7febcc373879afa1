#include "core/engine/parallel_replay.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

// A chunk is about one transaction of a loader's BatchSender.
constexpr size_t kChunkBytes = 1 << 20;
constexpr size_t kChunkStatements = 2000;

}  // namespace

ParallelReplay::ParallelReplay(MySqlSession& main, RowLoaders& loaders, RunOnMain run, std::string database)
    : main_(main), loaders_(loaders), run_(std::move(run)), database_(std::move(database)) {}

ReplayTable ParallelReplay::qualified(ReplayTable table) const {
    if (table.database.empty()) table.database = database_;
    return table;
}

ParallelReplay::Step ParallelReplay::add(std::string& statement) {
    const ReplayStatement c = classifyReplayStatement(statement);
    const ReplayTable table = qualified(c.table);
    // Under a lock of the file's that was not taken, only that table's rows
    // and keys may follow; anything else needs the lock as the file meant it.
    if (held_lock_) {
        const bool same = table == held_lock_->first;
        const bool fits =
            c.kind == ReplayKind::Session || c.kind == ReplayKind::Unlock ||
            ((c.kind == ReplayKind::Rows || c.kind == ReplayKind::DisableKeys || c.kind == ReplayKind::EnableKeys) &&
             same);
        if (!fits) return oneByOne();
    }
    if (c.kind == ReplayKind::Rows) return addRows(std::move(statement), c);
    if (!dispatchOpen()) return Step::End;
    // A table is being restored from its CREATE (or DROP) through the lock,
    // keys and settings before its rows to the end of its rows: a run that
    // ends in between leaves it without all the file gives it.
    if (c.kind == ReplayKind::TableDdl) {
        reading_ = table;
    } else if (c.kind != ReplayKind::Session && c.kind != ReplayKind::LockTable && c.kind != ReplayKind::DisableKeys) {
        reading_.reset();
    }
    switch (c.kind) {
        case ReplayKind::Session:
            // What was kept for later names its tables as the database before meant them.
            if (!c.use_database.empty() && !kept_.empty() && (!waitAll() || !runKept(nullptr))) return Step::End;
            loaders_.addSessionStatement(statement);
            if (!c.use_database.empty()) database_ = c.use_database;
            if (c.foreign_key_checks) foreign_key_checks_ = *c.foreign_key_checks;
            if (c.names_hiding_backslash) second_byte_backslash_ = true;
            return run_(std::move(statement)) ? Step::Next : Step::End;
        case ReplayKind::TableDdl:
        case ReplayKind::DisableKeys:
            if (!waitTable(table) || !runKept(&table)) return Step::End;
            facts_.erase(table);
            return run_(std::move(statement)) ? Step::Next : Step::End;
        case ReplayKind::EnableKeys:
            if (loaders_.busy(table)) {
                kept_[table].push_back(std::move(statement));
                return Step::Next;
            }
            if (!runKept(&table)) return Step::End;
            return run_(std::move(statement)) ? Step::Next : Step::End;
        case ReplayKind::LockTable:
            // Rows load on other connections: the lock would shut them out.
            held_lock_.emplace(table, std::move(statement));
            return Step::Next;
        case ReplayKind::Unlock:
            if (held_lock_) {
                held_lock_.reset();
                return Step::Next;
            }
            break;
        case ReplayKind::OneByOne:
            return oneByOne();
        case ReplayKind::Rows:
        case ReplayKind::Barrier:
            break;
    }
    if (!waitAll() || !runKept(nullptr)) return Step::End;
    return run_(std::move(statement)) ? Step::Next : Step::End;
}

ParallelReplay::Step ParallelReplay::addRows(std::string statement, const ReplayStatement& c) {
    const ReplayTable table = qualified(c.table);
    TableFacts& facts = factsOf(table);
    reading_ = table;
    if (facts.triggers) {
        // Triggers may write anywhere: nothing else loads meanwhile.
        if (!dispatchOpen() || !waitAll()) return Step::End;
        return run_(std::move(statement)) ? Step::Next : Step::End;
    }
    // In a character set whose second byte may be a backslash the row scan
    // could misjudge where a value ends: such rows keep their order.
    if (c.ordered || (facts.number_column > 0 && !facts.ordered &&
                      (second_byte_backslash_ || !rowsNumberColumn(statement, c.rows_at, facts.number_column - 1))))
        facts.ordered = true;
    if (open_ && (!(open_->table == table) || open_ordered_ != facts.ordered || open_->bytes >= kChunkBytes ||
                  open_->statements.size() >= kChunkStatements)) {
        if (!dispatchOpen()) return Step::End;
    }
    if (!open_) {
        open_.emplace();
        open_->table = table;
        open_->session = loaders_.sessionStatements();
        open_ordered_ = facts.ordered;
    }
    open_->bytes += statement.size();
    open_->statements.push_back(std::move(statement));
    return Step::Next;
}

bool ParallelReplay::dispatchOpen() {
    if (!open_) return true;
    RowChunk chunk = std::move(*open_);
    open_.reset();
    const TableFacts& facts = factsOf(chunk.table);
    // Checked foreign keys need the rows they point at; such rows wait for all before them.
    if (foreign_key_checks_ && facts.foreign_keys) {
        if (!waitAll()) return false;
    } else if (open_ordered_) {
        if (!waitTable(chunk.table)) return false;
    }
    return loaders_.dispatch(std::move(chunk));
}

bool ParallelReplay::waitTable(const ReplayTable& table) {
    return loaders_.waitTable(table);
}

bool ParallelReplay::waitAll() {
    return loaders_.waitAll();
}

bool ParallelReplay::runKept(const ReplayTable* table) {
    if (kept_.empty()) return true;
    std::vector<std::string> statements;
    if (table) {
        const auto it = kept_.find(*table);
        if (it == kept_.end()) return true;
        statements = std::move(it->second);
        kept_.erase(it);
    } else {
        for (auto& [name, list] : kept_) {
            for (std::string& s : list) statements.push_back(std::move(s));
        }
        kept_.clear();
    }
    for (std::string& statement : statements) {
        if (!run_(std::move(statement))) return false;
    }
    return true;
}

ParallelReplay::Step ParallelReplay::oneByOne() {
    if (!dispatchOpen() || !waitAll() || !runKept(nullptr)) return Step::End;
    reading_.reset();
    if (held_lock_) {
        std::string lock = std::move(held_lock_->second);
        held_lock_.reset();
        if (!run_(std::move(lock))) return Step::End;
    }
    return Step::OneByOne;
}

bool ParallelReplay::finishFile() {
    if (!dispatchOpen()) return false;
    reading_.reset();
    return waitAll() && runKept(nullptr);
}

std::vector<ReplayTable> ParallelReplay::partlyLoaded() const {
    std::vector<ReplayTable> tables = loaders_.unfinishedTables();
    std::vector<ReplayTable> more = {};
    if (reading_) more.push_back(*reading_);
    if (open_) more.push_back(open_->table);
    // Rows all in, keys not yet enabled again.
    for (const auto& [table, statements] : kept_) more.push_back(table);
    for (const ReplayTable& t : more) {
        if (std::find(tables.begin(), tables.end(), t) == tables.end()) tables.push_back(t);
    }
    return tables;
}

ParallelReplay::TableFacts& ParallelReplay::factsOf(const ReplayTable& table) {
    TableFacts& facts = facts_[table];
    if (facts.known) return facts;
    facts.known = true;
    const std::string schema = table.database.empty() ? "DATABASE()" : "'" + escapeStringLiteral(table.database) + "'";
    const std::string name = "'" + escapeStringLiteral(table.table) + "'";
    StoredResult result = main_.storeQuery(
        "SELECT (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " + schema +
        " AND EVENT_OBJECT_TABLE = " + name +
        "), (SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = " + schema +
        " AND (TABLE_NAME = " + name + " OR REFERENCED_TABLE_NAME = " + name +
        ")), (SELECT ORDINAL_POSITION FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " + schema +
        " AND TABLE_NAME = " + name + " AND EXTRA LIKE '%auto_increment%' LIMIT 1)");
    RowView row;
    if (!result.next(row) || !row[0] || !row[1]) {
        // Unknown: kept in order, as one connection would.
        facts.ordered = true;
        facts.foreign_keys = true;
        return facts;
    }
    facts.triggers = std::strtoll(row[0], nullptr, 10) > 0;
    facts.foreign_keys = std::strtoll(row[1], nullptr, 10) > 0;
    facts.number_column = row[2] ? static_cast<size_t>(std::strtoull(row[2], nullptr, 10)) : 0;
    return facts;
}

}  // namespace keelvault
