#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/task.h"
#include "core/model/task_time.h"

namespace keelvault {

class MySqlSession;
class RunContext;

struct QualifiedTable {
    std::string database;
    std::string table;

    bool operator==(const QualifiedTable&) const = default;
};

// Reads nothing but takes the table's metadata lock for the rest of the
// snapshot's transaction (or until its savepoint is rolled back to).
std::string metadataLockStatement(const std::string& table, bool quote);

// Each connection in the snapshot sets this savepoint once; rolling back to
// it after a table gives back the table's metadata lock, so that DDL on it
// (and the writers queued behind that DDL) need not wait for the whole run.
std::string tableSavepointStatement();
std::string rollbackToTableSavepointStatement();

// What the server catalogue says of the tables a run reads, before it reads them.
struct RunTables {
    std::vector<QualifiedTable> non_transactional;  // base tables no snapshot holds (MyISAM, Aria, MERGE, ...)
    long long largest_transactional_rows = 0;       // the server's estimate of the largest InnoDB table
};

// The tables of the selected entries of `databases` (every table of an entry
// that lists none), as the catalogue of `session`'s server has them.
RunTables readRunTables(MySqlSession& session, const std::vector<CDatabaseItem>& databases);

// Where the server's binary log stood at the snapshot, so that a restore can
// go on from there to a later point in time.
struct SnapshotMoment {
    TaskTime time;        // when the snapshot was taken
    bool binlog = false;  // the server keeps a binary log, and said where it stood
    std::string binlog_file;
    unsigned long long binlog_position = 0;
    std::string gtid_position;  // empty when the server does not say

    bool operator==(const SnapshotMoment&) const = default;
};

// "Consistent snapshot at 2026-12-13 15:02:03; binary log mysql-bin.000001,
// position 776, GTID position 0-1-3" (without the log part when there is none).
std::string snapshotMomentText(const SnapshotMoment& moment);

// One REPEATABLE READ snapshot of the source server shared by a run's reading
// connections. Connections of its own hold commits back for the moment the
// snapshots are opened in, and hold the read locks of the tables no snapshot
// can hold until they have been read.
class ConsistentSnapshot {
public:
    ConsistentSnapshot(RunContext& context, const CServerSettings& settings);
    ~ConsistentSnapshot();
    ConsistentSnapshot(const ConsistentSnapshot&) = delete;
    ConsistentSnapshot& operator=(const ConsistentSnapshot&) = delete;

    // Opens the snapshot on `main` and, at the same moment, on each of
    // `readers`, and locks the `tables` together with it. Everything is
    // logged; false when not even `main` got its snapshot.
    bool take(MySqlSession& main, const std::vector<MySqlSession*>& readers, const RunTables& tables);
    // The readers are in the same snapshot as `main`.
    bool readersJoined() const { return readers_joined_; }
    const SnapshotMoment& moment() const { return moment_; }

    // A table of the selected database of `main` has been read: its metadata
    // lock goes (so that DDL on it need not wait for the run), and the read
    // locks go once every table they hold has been read.
    void tableRead(MySqlSession& main, const std::string& database, const std::string& table);

private:
    enum class Hold { None, BackupStage, GlobalReadLock };
    Hold holdCommits(MySqlSession& hold);
    bool lockTogether(const std::vector<QualifiedTable>& tables);
    void readMoment(MySqlSession& main, bool holding);
    void logNonTransactional(const std::vector<QualifiedTable>& tables, bool locked);

    RunContext& context_;
    CServerSettings settings_;
    std::unique_ptr<MySqlSession> lock_;  // holds the read locks of the non-transactional tables
    std::vector<QualifiedTable> locked_;  // those not yet read
    SnapshotMoment moment_;
    bool readers_joined_ = false;
    bool savepoint_ = false;  // `main` can give back each table's metadata lock
};

}  // namespace keelvault
