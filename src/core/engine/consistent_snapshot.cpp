/*
 * Opens one consistent snapshot for a run's reading connections and records where the binary log
 * stood at it. readRunTables first asks the catalogue which selected base tables no snapshot can
 * hold. take() then opens a lock connection for those tables and holds back commits on a
 * short-lived second connection, with a MariaDB backup stage or else a global read lock. While
 * commits are held it starts the snapshot on `main` and the readers, read-locks those tables
 * together and reads the log position, then lets commits go. After each table is read, tableRead()
 * gives back that table's metadata lock on `main` and drops the read locks once every locked table
 * has been read.
 */
#include "core/engine/consistent_snapshot.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>

#include "core/engine/dump_writer.h"
#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// Sent to `main` and to each reader; each connection's snapshot is of the moment this statement
// runs, which is why the readers only share it while commits are held.
constexpr const char* kStartSnapshot = "START TRANSACTION WITH CONSISTENT SNAPSHOT";
// The hold waits no longer than this for what runs before it (a long DDL,
// a long query before a global read lock); past it the run reads over one
// connection instead of stalling the server.
constexpr const char* kHoldWaitLimit = "SET SESSION lock_wait_timeout = 10";

// Works on its own copy, lowercased, so "InnoDB" and "innodb" both match; every other engine name
// (MyISAM, Aria, MEMORY, ...) counts as not transactional.
bool isTransactional(std::string engine) {
    for (char& c : engine) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return engine == "innodb" || engine == "rocksdb" || engine == "tokudb";
}

// Unquoted "db.table" names joined with ", ", for log text only.
std::string joinedNames(const std::vector<QualifiedTable>& tables) {
    std::string text;
    for (const QualifiedTable& t : tables) {
        if (!text.empty()) text += ", ";
        text += t.database + "." + t.table;
    }
    return text;
}

}  // namespace

std::string tableSavepointStatement() {
    return "SAVEPOINT keelvault_table";
}

std::string rollbackToTableSavepointStatement() {
    return "ROLLBACK TO SAVEPOINT keelvault_table";
}

std::string metadataLockStatement(const std::string& table, bool quote) {
    return "SELECT 1 FROM " + quoteName(table, quote) + " LIMIT 0";
}

// An entry with an empty table list takes every table the catalogue lists for its database. Views
// and tables with no engine are left out by the query itself.
RunTables readRunTables(MySqlSession& session, const std::vector<CDatabaseItem>& databases) {
    RunTables run;
    for (const CDatabaseItem& database : databases) {
        if (database.selected == kNotSelected) continue;
        std::set<std::string> selected;
        for (const CTableItem& table : database.tables) {
            if (table.selected != kNotSelected) selected.insert(table.table);
        }
        StoredResult rows = session.storeQuery(
            "SELECT TABLE_NAME, ENGINE, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
            escapeStringLiteral(database.name) + "' AND TABLE_TYPE <> 'VIEW' AND ENGINE IS NOT NULL");
        RowView row;
        // Marks where this database's tables begin, so that the sort below orders only them by
        // name and leaves earlier databases' entries where they are.
        const size_t first_unheld = run.non_transactional.size();
        while (rows.next(row)) {
            // A row without a name or an engine cannot be placed and is skipped.
            if (!row[0] || !row[1]) continue;
            if (!database.tables.empty() && selected.count(row[0]) == 0) continue;
            if (isTransactional(row[1])) {
                // TABLE_ROWS is NULL for some engines; that counts as 0, as does any text atoll
                // cannot read.
                const long long estimate = row[2] ? std::atoll(row[2]) : 0;
                run.largest_transactional_rows = std::max(run.largest_transactional_rows, estimate);
            } else {
                run.non_transactional.push_back({database.name, row[0]});
            }
        }
        std::sort(run.non_transactional.begin() + static_cast<std::ptrdiff_t>(first_unheld),
                  run.non_transactional.end(),
                  [](const QualifiedTable& a, const QualifiedTable& b) { return a.table < b.table; });
    }
    return run;
}

// The log part is added only when readMoment set `binlog`, and the GTID part only when the server
// gave one.
std::string snapshotMomentText(const SnapshotMoment& moment) {
    std::string text = "Consistent snapshot at " + dumpTimeText(moment.time);
    if (!moment.binlog) return text;
    text += "; binary log " + moment.binlog_file + ", position " + std::to_string(moment.binlog_position);
    if (!moment.gtid_position.empty()) text += ", GTID position " + moment.gtid_position;
    return text;
}

ConsistentSnapshot::ConsistentSnapshot(RunContext& context, const CServerSettings& settings)
    : context_(context), settings_(settings) {}

ConsistentSnapshot::~ConsistentSnapshot() = default;

// The wait limit comes first so that each hold statement below gives up after 10 seconds instead
// of queueing behind long work. If BACKUP STAGE START works but BLOCK_COMMIT fails, the stage is
// ended and no global read lock is tried. If START itself fails, the global read lock is tried.
ConsistentSnapshot::Hold ConsistentSnapshot::holdCommits(MySqlSession& hold) {
    hold.execute(kHoldWaitLimit);
    // MariaDB's backup stages hold back commits alone, without waiting for
    // running queries or closing tables; elsewhere a global read lock.
    if (hold.execute("BACKUP STAGE START")) {
        if (hold.execute("BACKUP STAGE BLOCK_COMMIT")) return Hold::BackupStage;
        hold.execute("BACKUP STAGE END");
        return Hold::None;
    }
    return hold.execute("FLUSH TABLES WITH READ LOCK") ? Hold::GlobalReadLock : Hold::None;
}

// One LOCK TABLES statement, so that all the tables are locked at the same moment. If it fails,
// the lock connection is dropped; tableRead then has no locks to release.
bool ConsistentSnapshot::lockTogether(const std::vector<QualifiedTable>& tables) {
    if (!lock_) return false;
    std::string sql = "LOCK TABLES ";
    for (size_t i = 0; i < tables.size(); ++i) {
        if (i > 0) sql += ", ";
        // Not READ LOCAL: the rows are read on another connection, which
        // would see what concurrent inserts add after the moment.
        sql += quoteName(tables[i].database, true) + "." + quoteName(tables[i].table, true) + " READ";
    }
    if (!lock_->execute(sql)) {
        lock_.reset();
        return false;
    }
    locked_ = tables;
    return true;
}

bool ConsistentSnapshot::take(MySqlSession& main, const std::vector<MySqlSession*>& readers, const RunTables& tables) {
    const std::vector<QualifiedTable>& unheld = tables.non_transactional;
    // A single connection's snapshot is consistent alone; commits are held
    // back only when other connections must join it.
    // Connections are opened before commits are held back, not while.
    if (!unheld.empty()) {
        // A lock connection that fails to open is dropped here, so lockTogether later returns
        // false and the tables are logged as unlocked.
        lock_ = std::make_unique<MySqlSession>();
        lock_->registerWith(context_);
        if (!lock_->open(settings_)) lock_.reset();
    }
    MySqlSession hold;
    Hold held = Hold::None;
    bool may_hold = false;
    // With no readers and no unheld tables, no hold connection is opened and `main`'s snapshot
    // stands alone.
    if (!readers.empty() || !unheld.empty()) {
        hold.registerWith(context_);
        if (hold.open(settings_)) held = holdCommits(hold);
        may_hold = held != Hold::None;
    }
    // Measured from here, so that the logged hold time covers starting every snapshot, the table
    // locks and the log position.
    const auto began = std::chrono::steady_clock::now();
    moment_.time = context_.now();
    if (!main.execute(kStartSnapshot)) {
        if (held == Hold::BackupStage) hold.execute("BACKUP STAGE END");
        // The backup is still whole, only not of one moment: a warning.
        context_.log(kLogWarning,
                     "Failed to start the consistent snapshot; the tables are read as they are when "
                     "each is read.");
        context_.log(kLogWarning, main.error().logText());
        return false;
    }
    // Readers join only while commits are held; otherwise each reader's snapshot would be of a
    // different moment.
    readers_joined_ = may_hold && !readers.empty();
    for (MySqlSession* reader : readers) {
        // After the first reader that fails, the rest are not asked; readers_joined_ then stays
        // false for all of them.
        if (readers_joined_ && !reader->execute(kStartSnapshot)) readers_joined_ = false;
    }
    // Savepoints are set only when every reader is in the snapshot.
    for (MySqlSession* reader : readers) {
        if (readers_joined_) reader->execute(tableSavepointStatement());
    }
    // Locked while commits are still held, so that the non-transactional tables match the
    // snapshot's moment.
    const bool locked = !unheld.empty() && lockTogether(unheld);
    // Read while holding, so the log's current end from SHOW MASTER STATUS can count as the
    // snapshot's position.
    if (may_hold) readMoment(main, true);
    if (held == Hold::BackupStage) hold.execute("BACKUP STAGE END");
    if (held == Hold::GlobalReadLock) hold.execute("UNLOCK TABLES");
    const auto held_for =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    hold.close();
    // Without a hold, only the position MariaDB reports for this snapshot is used, not the log's
    // current end.
    if (!may_hold) readMoment(main, false);
    // Set after the moment's queries; savepoint_ stays false when the statement fails, and
    // tableRead then skips the rollback.
    savepoint_ = main.execute(tableSavepointStatement());

    if (readers_joined_) {
        // For example, 3 joined readers give "shared by 4 connections", `main` included.
        context_.log(kLogInfo, "The snapshot is shared by " + std::to_string(readers.size() + 1) +
                                   " connections; commits were held back for " + std::to_string(held_for) + " ms.");
    } else if (!readers.empty() || (!unheld.empty() && !may_hold)) {
        context_.log(kLogWarning,
                     "Commits cannot be held back for a moment (that needs the RELOAD privilege), so every table "
                     "is read over one connection in one snapshot.");
    }
    if (!unheld.empty()) logNonTransactional(unheld, locked);
    context_.log(kLogInfo, snapshotMomentText(moment_));
    return true;
}

void ConsistentSnapshot::readMoment(MySqlSession& main, bool holding) {
    std::string log_bin;
    // Without a binary log (log_bin not "1"), `binlog` stays false and nothing is recorded.
    if (!main.queryValue("SELECT @@log_bin", log_bin) || log_bin != "1") return;
    // MariaDB tells where the log stood at this connection's snapshot
    // itself; anywhere else the log's current end is that place only while
    // commits are held back.
    StoredResult status = main.storeQuery("SHOW STATUS LIKE 'binlog_snapshot_%'");
    RowView row;
    while (status.next(row)) {
        if (!row[0] || !row[1]) continue;
        const std::string name = row[0];
        if (name == "Binlog_snapshot_file") moment_.binlog_file = row[1];
        if (name == "Binlog_snapshot_position") moment_.binlog_position = std::strtoull(row[1], nullptr, 10);
    }
    // SHOW MASTER STATUS is asked only while commits are held; it is the fallback when MariaDB's
    // snapshot status variables gave no file.
    if (moment_.binlog_file.empty() && holding) {
        StoredResult master = main.storeQuery("SHOW MASTER STATUS");
        if (master.next(row) && row[0] && row[1]) {
            moment_.binlog_file = row[0];
            moment_.binlog_position = std::strtoull(row[1], nullptr, 10);
        }
    }
    // Neither source named a file: no log position is recorded.
    if (moment_.binlog_file.empty()) return;
    moment_.binlog = true;
    // The GTID position at the recorded file and position; when that query fails and commits are
    // held, the server's current binlog GTID position stands for it.
    if (!main.queryValue("SELECT BINLOG_GTID_POS('" + escapeStringLiteral(moment_.binlog_file) + "', " +
                             std::to_string(moment_.binlog_position) + ")",
                         moment_.gtid_position) &&
        holding) {
        main.queryValue("SELECT @@gtid_binlog_pos", moment_.gtid_position);
    }
}

void ConsistentSnapshot::logNonTransactional(const std::vector<QualifiedTable>& tables, bool locked) {
    const std::string names = joinedNames(tables);
    if (locked) {
        context_.log(kLogWarning,
                     "These tables are not transactional, so no snapshot holds them; they are locked "
                     "against writes together until each has been read: " +
                         names);
    } else {
        context_.log(kLogWarning,
                     "These tables are not transactional and could not be locked; each is read as it "
                     "is when it is read: " +
                         names);
    }
}

// Rolling `main` back to its savepoint gives back the metadata lock this table's read took. The
// table is then struck from locked_; a table that was never locked strikes nothing. When the list
// is empty, the read locks are released and the lock connection dropped.
void ConsistentSnapshot::tableRead(MySqlSession& main, const std::string& database, const std::string& table) {
    if (savepoint_) main.execute(rollbackToTableSavepointStatement());
    if (!lock_) return;
    std::erase(locked_, QualifiedTable{database, table});
    if (!locked_.empty()) return;
    lock_->execute("UNLOCK TABLES");
    lock_.reset();
}

}  // namespace keelvault
