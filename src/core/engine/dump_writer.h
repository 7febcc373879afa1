#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/backup_digests.h"
#include "core/engine/dump_file.h"
#include "core/engine/dump_plan.h"
#include "core/engine/schema_objects.h"
#include "core/engine/statement_sink.h"
#include "core/engine/table_digest.h"
#include "core/engine/table_procedure.h"
#include "core/engine/table_rows.h"
#include "core/model/task.h"
#include "core/model/task_time.h"

namespace keelvault {

class MySqlSession;
class RunContext;

// The server a backup file comes from, as its header and SET lines name it.
struct DumpSource {
    CServerSettings server;      // host in the header; host, port, user, password in the PHP connect line
    std::string version_text;    // server version text for the header
    TaskTime time;               // backup time in the header
    std::string server_charset;  // character set the file's SET lines name; empty for none
    std::string snapshot;        // the moment the rows were read at, for a comment line; empty for none
};

// "-- 2006-05-01 09:05:07" style time of the header.
std::string dumpTimeText(const TaskTime& t);

// Writes the statement stream of a backup file from a live server: header,
// session lines, database blocks, tables and views (through the table
// procedure), footer. Failures are logged to the run's task log with the
// file path.
class DumpWriter : private TableTarget {
public:
    // `plan` is fitted to the server and outlives the writer.
    DumpWriter(MySqlSession& session, RunContext& context, const DumpPlan& plan, DumpSource source);

    // The connections rows are read over.
    TableRowReader& rowReader() { return rows_; }
    // The moment the snapshot was taken at, named by the headers written from here.
    void setSnapshotText(std::string text) { source_.snapshot = std::move(text); }

    // Header (and in the PHP form the connect line), then the session lines.
    bool writeHeader(DumpFile& file);
    // The database's character-set lines and the create-and-use block.
    // `charset` is the database's connection character set for the SET
    // lines, `default_charset` its own default for CREATE DATABASE.
    bool writeDatabaseBlock(DumpFile& file, const std::string& database, const std::string& charset,
                            const std::string& default_charset);
    // Reads what the tables of the selected database need to know: their
    // triggers, the MERGE tables and, for a database chosen whole, its
    // routines and events. Listings that fail are logged as warnings.
    void beginDatabase(const std::string& database, bool whole_database);
    const DatabaseCatalogue& catalogue() const { return procedure_.catalogue(); }
    // One table or view of the selected database; `database` names it in
    // logs. A table's triggers follow its rows.
    TableResult writeTable(DumpFile& file, const std::string& database, const std::string& name);
    // The routines and events of the database begun last, after its tables.
    // False when the file failed.
    bool writeRoutinesAndEvents(DumpFile& file, const std::string& database);
    // True when the database begun last has routines or events to write.
    bool hasRoutinesOrEvents() const { return !catalogue().routines.empty() || !catalogue().events.empty(); }
    // Deferred views, restoring lines and, in the PHP form, the PHP footer;
    // then the data are flushed to the system.
    bool writeFooter(DumpFile& file);

    // Triggers, routines and events that could not be read: the backup
    // lacks them.
    int objectsLeftOut() const { return objects_left_out_; }
    // One entry per table whose rows were written whole, with the file
    // they went to (its path while being written).
    const std::vector<TableDigestEntry>& digests() const { return digests_; }

private:
    void useFile(DumpFile& file);
    bool fileError(const std::string& message);

    // The file side of the table procedure.
    StatementSink& sink() override { return *sink_; }
    void sinkFailed(SinkStep step, const std::string& database, const std::string& table) override;
    bool sendRowStatement(std::string_view head, std::string_view tail, int rows) override;
    bool sendRowBatch(std::vector<std::string>& batch) override;
    void rowRead(std::string_view values) override;
    bool rowsWritten() override;
    void rowsDone(const std::string& database, const std::string& table) override;
    void viewRead(const std::string& database, SchemaObject view) override;
    void objectUnreadable(ObjectKind kind, const std::string& database, const std::string& name,
                          const std::string& reason) override;
    bool objectSent(ObjectKind kind, const std::string& database, const std::string& name, bool created,
                    bool whole) override;

    RunContext& context_;
    const DumpPlan& plan_;
    DumpSource source_;
    TableRowReader rows_;
    TableProcedure procedure_;
    DumpFile* file_ = nullptr;  // the file being written
    std::optional<FileStatementSink> sink_;
    TableDigest digest_;  // of the rows of the table being written
    std::vector<TableDigestEntry> digests_;
    int objects_left_out_ = 0;
};

}  // namespace keelvault
