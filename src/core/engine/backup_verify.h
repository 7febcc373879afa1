#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/backup_digests.h"
#include "core/model/task.h"
#include "core/scheduler/worker.h"

namespace keelvault {

class RunContext;

// What verifying one backup needs: the backup's record, where it came from
// (so that nothing is ever written there) and the server to restore it on.
struct VerifyRequest {
    CBackupRecord record;
    CServerSettings source;                     // the backup task's source server
    std::vector<std::string> source_databases;  // the databases the task backs up
    CServerSettings target;                     // where the scratch databases go
};
VerifyRequest verifyRequestFor(const CTask& task, const CBackupRecord& record, const CServerSettings& target);

enum class TableVerdict { Equal, RowsDiffer, ValuesDiffer, Missing };

struct TableCheck {
    TableDigestEntry expected;
    TableVerdict verdict = TableVerdict::Missing;
    uint64_t rows_read = 0;

    // "equal", "different: rows 999 of 1000", "different: values", "missing".
    std::string verdictText() const;
    // "database.table: " + verdictText().
    std::string lineText() const;
};

enum class VerifyStatus {
    Equal,      // every recorded table came back equal
    Different,  // at least one table differs or is missing
    Failed,     // the backup could not be verified at all (see error)
    Canceled,
};

struct VerifyReport {
    VerifyStatus status = VerifyStatus::Failed;
    std::string error;  // why, when Failed
    std::vector<TableCheck> tables;
    std::string summary;
};

// Restores the record's files into scratch databases on the target server
// (names that exist nowhere there, "kv_verify_<pid>_<n>_<database>"), reads
// every recorded table back through the dump writer's value formatter and
// compares row counts and digests with the recorded ones. Only tables and
// rows are restored: views, triggers, routines and events are skipped. The
// file's statements run under a temporary account that reaches the scratch
// databases only, and only those of the shapes a backup writes; a statement
// refused either way makes the backup "different". The scratch databases and
// the account are dropped however the verify ends.
//
// It runs as an engine: every line goes to the run's log, the stop and the
// time-outs are the run's, its connections are registered with the run's for
// a cancel, and its progress counts each recorded table twice, once restored
// and once compared.
VerifyReport verifyBackup(RunContext& context, const VerifyRequest& request);
// How a run that verified ended: Finished only when the backup is equal.
EngineResult engineResultOf(const VerifyReport& report);

// "Verify the backup on <connection name>"
std::string verifyStartLine(const CServerSettings& target);
// A verify as a run of the backup task (TaskServer::runOnDemand): logged to
// its log from `start_line` on, stopped by the task's stop, its progress
// shown as the task's, the run hook fired with its result. `done` gets the
// report on the worker once it has ended (Canceled when it never began).
OnDemandRun verifyRun(VerifyRequest request, std::string start_line, std::function<void(const VerifyReport&)> done);

// "kv_verify_<pid>_<n>_<database>", cut to 64 bytes without splitting a character.
std::string scratchDatabaseName(long pid, int n, const std::string& database);

}  // namespace keelvault
