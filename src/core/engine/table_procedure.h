#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/dump_plan.h"
#include "core/engine/schema_objects.h"

namespace keelvault {

class MySqlSession;
class RunContext;
class StatementSink;
class TableRowReader;
class TableRows;

// How writing or copying one table or view ended.
enum class TableResult { Done, Failed, Canceled };

// The steps of a table that fail where its statements go, each worded by the
// engine: a file that cannot be written, or a server that refuses them.
enum class SinkStep {
    DropBeforeCreate,
    CreateTable,
    StandIn,
    DeleteRows,
    DisableKeys,
    LockForWrite,
    AutocommitOff,
    RowStatement,  // a row statement sent at once
    RowBatch,      // a full batch of row statements
    RowsLeft,      // the batch left after the last row
    LastRows,      // the last, partly filled multiple-row statement
    UnlockTables,
    EnableKeys,
    Commit,
};

// The log texts of the shared steps that differ by task kind, and the ways
// an engine's sink differs in.
struct TableWording {
    const char* view_done;       // + database + "." + view + " - OK"
    const char* records_done;    // a format of the number of rows (long long)
    const char* rows_elsewhere;  // after "The records of the table NAME are kept in other tables; "
    const char* rows_cut_short;  // a format of the table name, followed by the error
    // Every failure on the source gets the server's reason after it when
    // there is one; otherwise only a statement that failed does.
    bool reason_after_every_source_failure = false;
    // A file that failed takes nothing more: a refused row statement ends
    // the table. A server that refused rows still gets the closing steps
    // (and the rows so far their summary line).
    bool closes_after_row_failure = false;
    // The source's read lock holds until the table's triggers are read;
    // otherwise it ends with the rows.
    bool source_lock_through_triggers = false;
    // A write lock the sink took is released when the table ends early.
    bool release_write_lock_early = false;
};

// How a table's rows ended, for the engine's count.
enum class RowsEnd { Whole, Refused, Stopped };

// What the engine does for the table procedure: where the statements go,
// how failures there are worded, and what each row and object means to it.
class TableTarget {
public:
    virtual ~TableTarget() = default;
    virtual StatementSink& sink() = 0;
    virtual void sinkFailed(SinkStep step, const std::string& database, const std::string& table) = 0;

    // A row statement of `rows` rows, `head` + `tail`, sent at once (no
    // buffer). It may be held back until flushRowStatements().
    virtual bool sendRowStatement(std::string_view head, std::string_view tail, int rows) = 0;
    // Statements of the buffer, sent together.
    virtual bool sendRowBatch(std::vector<std::string>& batch) = 0;
    virtual bool flushRowStatements() { return true; }
    // After a refused multiple-row statement sent at once: the statement the
    // closing steps send once more.
    virtual std::string refusedRowStatement() { return {}; }
    // Each row read, with its value list.
    virtual void rowRead(std::string_view values) = 0;
    // The row loop has ended; gives the rows to report of the `read` ones.
    virtual long long rowsEnded(long long read, RowsEnd /*end*/) { return read; }
    // The rows are all in place (a file flushed); false when they are not (logged).
    virtual bool rowsWritten() { return true; }
    // The rows of a table reached their summary line.
    virtual void rowsDone(const std::string& /*database*/, const std::string& /*table*/) {}

    // A view's definition, kept until the tables it may select from exist.
    virtual void viewRead(const std::string& database, SchemaObject view) = 0;
    // A trigger, routine or event that could not be read.
    virtual void objectUnreadable(ObjectKind kind, const std::string& database, const std::string& name,
                                  const std::string& reason) = 0;
    // One that was sent: `created` when its CREATE went through, `whole` when
    // every statement did. False ends the table or the database's objects.
    virtual bool objectSent(ObjectKind kind, const std::string& database, const std::string& name, bool created,
                            bool whole) = 0;
};

// The steps of one table or view, shared by the backup to files and the copy
// to a server: status and columns, structure, view stand-ins, rows that live
// elsewhere, sequences, the rows with their wrapping and batching, triggers;
// and the routines and events of a database.
class TableProcedure {
public:
    TableProcedure(RunContext& context, MySqlSession& source, const DumpPlan& plan, const TableWording& wording,
                   TableTarget& target, TableRowReader& rows);

    // Each statement sent to the source for a table, with its outcome.
    void setSourceObserver(std::function<void(const std::string& sql, bool ok)> observer) {
        observer_ = std::move(observer);
    }

    // Reads what the tables of the selected database need: their triggers,
    // the MERGE tables and, for a database chosen whole, its routines and
    // events. Listings that fail are logged as warnings.
    void beginDatabase(const std::string& database, bool whole_database);
    const DatabaseCatalogue& catalogue() const { return catalogue_; }

    // One table or view of the selected database. `known_kind` is the kind
    // to go by; without it the server is asked.
    TableResult run(const std::string& database, const std::string& name, std::optional<uint8_t> known_kind);

    // The routines, then the events, of the database begun last. False as
    // soon as the target ends them or `go_on` says no after one.
    bool writeRoutinesAndEvents(const std::string& database, const std::function<bool()>& go_on);

    // A statement on the source; its result is read and dropped.
    bool toSource(const std::string& sql);

private:
    struct Table;
    struct Locks;
    struct RowLoop;

    void sourceFailed(const std::string& text, bool statement_failed);
    bool readStatus(Table& table);
    TableResult writeStructure(Table& table);
    TableResult writeStandIn(Table& table);
    TableResult writeContent(Table& table, Locks& locks);
    TableResult writeRows(Table& table, Locks& locks);
    bool writeLocked(const Table& table) const;
    bool wrapRows(const Table& table, Locks& locks);
    void readRows(const Table& table, TableRows& rows, RowLoop& loop);
    bool dispatch(const Table& table, RowLoop& loop, std::string_view head, std::string_view tail, int rows);
    TableResult closeRows(Table& table, Locks& locks, std::unique_ptr<TableRows>& rows, RowLoop& loop);
    TableResult writeTriggers(Table& table, Locks& locks);
    bool writeObject(const std::string& database, ObjectKind kind, const std::string& name);
    void sinkFailed(SinkStep step, const Table& table);

    RunContext& context_;
    MySqlSession& source_;
    const DumpPlan& plan_;
    const TableWording& wording_;
    TableTarget& target_;
    TableRowReader& rows_;
    std::function<void(const std::string&, bool)> observer_;
    DatabaseCatalogue catalogue_;
};

}  // namespace keelvault
