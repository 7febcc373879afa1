#include "core/engine/table_procedure.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/engine/create_table_text.h"
#include "core/engine/dump_statements.h"
#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"
#include "core/engine/statement_sink.h"
#include "core/engine/table_columns.h"
#include "core/engine/table_rows.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

constexpr int kRowsPerInsert = 10;
constexpr size_t kMaxMultiRowBytes = 1 << 20;

template <typename Value>
std::string formatted(const char* format, Value value) {
    const int size = std::snprintf(nullptr, 0, format, value);
    std::string out(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.pop_back();
    return out;
}

}  // namespace

// One table as the steps learn it.
struct TableProcedure::Table {
    std::string database;
    std::string name;
    std::string quoted;  // as the statements name it
    uint8_t kind = kKindUnknown;
    std::string engine = "MyISAM";  // for a CREATE TABLE built from the columns
    TableFacts facts;
    std::vector<FieldDescription> fields;  // the field list
    std::string create;                    // the CREATE TABLE text, once read
};

// Leaves no lock behind, whichever way a table ends.
struct TableProcedure::Locks {
    explicit Locks(TableProcedure& owner) : procedure(owner) {}
    ~Locks() { release(); }
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;
    void release() {
        if (destination) procedure.target_.sink().statement(unlockTablesStatement());
        destination = false;
        releaseSource();
    }
    void releaseSource() {
        if (source) procedure.toSource(unlockTablesStatement());
        source = false;
    }

    TableProcedure& procedure;
    bool source = false;       // the source's read lock
    bool destination = false;  // a write lock the sink holds
};

// The row statements of a table on their way out.
struct TableProcedure::RowLoop {
    std::string prefix;   // "INSERT INTO t VALUES "
    std::string pending;  // the multiple-row statement being filled
    int pending_rows = 0;
    std::vector<std::string> batch;  // statements held by the buffer
    long long read = 0;
    bool refused = false;  // a statement could not be written or was refused
    bool stopped = false;
};

TableProcedure::TableProcedure(RunContext& context, MySqlSession& source, const DumpPlan& plan,
                               const TableWording& wording, TableTarget& target, TableRowReader& rows)
    : context_(context), source_(source), plan_(plan), wording_(wording), target_(target), rows_(rows) {}

bool TableProcedure::toSource(const std::string& sql) {
    const bool ok = source_.execute(sql);
    if (observer_) observer_(sql, ok);
    return ok;
}

void TableProcedure::sourceFailed(const std::string& text, bool statement_failed) {
    context_.log(kLogError, text);
    const SessionError error = source_.error();
    if (statement_failed || (wording_.reason_after_every_source_failure && error.number != 0)) {
        context_.log(kLogWarning, error.logText());
    }
}

void TableProcedure::sinkFailed(SinkStep step, const Table& table) {
    target_.sinkFailed(step, table.database, table.name);
}

void TableProcedure::beginDatabase(const std::string& database, bool whole_database) {
    catalogue_ = DatabaseCatalogue{};
    // Triggers, routines and events are structure.
    if (!plan_.structure) return;
    catalogue_ = readDatabaseCatalogue(source_, database, whole_database);
    for (const std::string& warning : catalogue_.warnings) context_.log(kLogWarning, warning);
}

TableResult TableProcedure::run(const std::string& database, const std::string& name,
                                std::optional<uint8_t> known_kind) {
    Table table;
    table.database = database;
    table.name = name;
    table.quoted = quoteName(name, plan_.quote);
    if (context_.stopRequested()) return TableResult::Canceled;
    Locks locks(*this);
    if (plan_.flush_tables) toSource(flushTableStatement(name, plan_.quote));
    if (plan_.lock_tables) {
        table.facts.locked = toSource(lockForReadStatement(name, plan_.quote));
        locks.source = true;
    }
    table.kind = known_kind ? *known_kind : source_.tableKind(name);
    if (context_.stopRequested()) return TableResult::Canceled;
    if (!readStatus(table)) return TableResult::Failed;
    if (!source_.listFields(name, table.fields)) {
        sourceFailed("No result of list table fields: " + name, false);
        return TableResult::Failed;
    }
    if (context_.stopRequested()) return TableResult::Canceled;

    const TableResult structure = writeStructure(table);
    if (structure != TableResult::Done) return structure;
    if (context_.stopRequested()) return TableResult::Canceled;
    if (table.kind == kKindView) return TableResult::Done;
    const TableResult content = writeContent(table, locks);
    if (content != TableResult::Done) return content;
    return writeTriggers(table, locks);
}

bool TableProcedure::readStatus(Table& table) {
    const std::string sql = tableStatusStatement(table.name);
    StoredResult status = source_.storeQuery(sql);
    const bool failed = !status && source_.error().number != 0;
    if (observer_) observer_(sql, !failed);
    if (failed) {
        sourceFailed("Failed to show table status: " + table.name, true);
        return false;
    }
    if (!status) {
        sourceFailed("No result of show table status: " + table.name, false);
        return false;
    }
    RowView row;
    const bool have_row = status.next(row);
    const unsigned int count = status.fieldCount();
    if (have_row && count >= 2 && row[1]) table.engine = table.facts.engine = row[1];
    if (have_row && count >= 5 && row[4]) {
        table.facts.rows = std::atoll(row[4]);
        context_.progress().setRowsEstimate(table.facts.rows);
    }
    return true;
}

TableResult TableProcedure::writeStructure(Table& table) {
    if (!plan_.structure) {
        context_.log(kLogInfo, "Structure option is unchecked.");
        return TableResult::Done;
    }
    StatementSink& sink = target_.sink();
    const bool view = table.kind == kKindView;
    if (plan_.drop_table) {
        // A failed view drop is no failure: a table of that name may be there.
        const std::vector<std::string> drops = dropBeforeCreateStatements(table.name, view, plan_.quote);
        for (size_t i = 0; i + 1 < drops.size(); ++i) sink.statement(drops[i]);
        if (!sink.statement(drops.back())) {
            sinkFailed(SinkStep::DropBeforeCreate, table);
            return TableResult::Failed;
        }
    }
    if (view) return writeStandIn(table);
    table.create = withOwnSequencesUnqualified(
        createTableStatement(source_, table.name, table.engine, table.fields, plan_.quote, plan_.show_create),
        table.database);
    if (table.create.empty()) {
        sourceFailed("Failed to get create table! - " + table.name, false);
        return TableResult::Failed;
    }
    if (!sink.statement(table.create)) {
        sinkFailed(SinkStep::CreateTable, table);
        return TableResult::Failed;
    }
    return TableResult::Done;
}

// An empty table with the view's columns stands in for the view until every
// table of its database is there, so views on views and tables that name the
// view load in any order.
TableResult TableProcedure::writeStandIn(Table& table) {
    const std::string& name = table.name;
    std::string stand_in;
    bool dropped = true;
    if (toSource(temporaryColumnsTableStatement(name, plan_.quote))) {
        // The temporary table hides the view of the same name.
        stand_in = standInTableStatement(showCreateText(source_, name));
        dropped = toSource(dropTemporaryTableStatement(name, plan_.quote));
        if (stand_in.empty()) {
            sourceFailed("Failed to show temporary table for the view " + name, false);
            return TableResult::Failed;
        }
    } else {
        // Too many or too wide columns for a table: a view of constants with
        // the same column names stands in instead.
        context_.log(kLogInfo, "The view " + name + " has no stand-in table; a stand-in view takes its place.");
        stand_in = standInViewStatement(table.quoted, table.fields, plan_.quote);
    }
    if (!target_.sink().statement(withoutTrailingSemicolons(std::move(stand_in)))) {
        sinkFailed(SinkStep::StandIn, table);
        return TableResult::Failed;
    }
    if (!dropped) {
        sourceFailed("Failed to drop temporary table for the view " + name, false);
        return TableResult::Failed;
    }
    std::optional<SchemaObject> view = readViewObject(source_, name);
    if (!view || view->definition.empty()) {
        sourceFailed("Failed to show view " + name, false);
        return TableResult::Failed;
    }
    target_.viewRead(table.database, std::move(*view));
    context_.log(kLogInfo, wording_.view_done + table.database + "." + name + " - OK");
    return TableResult::Done;
}

TableResult TableProcedure::writeContent(Table& table, Locks& locks) {
    // Without the structure the CREATE text is read only for what it tells
    // of the rows: their engine, or a sequence.
    if (table.create.empty() && plan_.show_create) table.create = showCreateText(source_, table.name);
    if (rowsLiveElsewhere(table.facts.engine, table.create)) {
        // A MERGE table's rows are those of its tables, a FEDERATED table's
        // are on another server: writing them (or a DELETE) would double or
        // destroy them.
        context_.log(kLogInfo, "The records of the table " + table.name + " are kept in other tables; " +
                                   wording_.rows_elsewhere);
        return TableResult::Done;
    }
    // A sequence refuses a DELETE; its INSERT replaces its one row.
    if (plan_.delete_rows && !isSequenceTable(table.create) &&
        !target_.sink().statement(deleteRowsStatement(table.name, plan_.quote))) {
        sinkFailed(SinkStep::DeleteRows, table);
        return TableResult::Failed;
    }
    if (!plan_.records) return TableResult::Done;
    if (context_.stopRequested()) return TableResult::Canceled;
    return writeRows(table, locks);
}

TableResult TableProcedure::writeRows(Table& table, Locks& locks) {
    const TableColumns columns = readTableColumns(source_, table.quoted);
    const std::string select = columns.selectStatement(table.quoted, plan_.quote);
    // Hidden and generated columns: the columns read are named.
    std::string column_list = columns.insertColumnList(plan_.quote_read_columns);
    if (column_list.empty() && plan_.complete_insert) {
        column_list = fieldColumnList(table.fields, plan_.quote_column_list);
    }
    RowLoop loop;
    loop.prefix = insertPrefix(plan_.insert_kind, table.name, plan_.quote, column_list);

    std::unique_ptr<TableRows> rows;
    const TableRowReader::Opened opened = rows_.open(table.name, select, table.facts, rows);
    if (observer_) observer_(select, opened != TableRowReader::Opened::QueryFailed);
    if (opened == TableRowReader::Opened::QueryFailed) {
        sourceFailed("Failed to get all records of table " + table.name + " !", true);
        return TableResult::Failed;
    }
    if (opened == TableRowReader::Opened::NoResult) {
        sourceFailed("No records of the table " + table.name, false);
        return TableResult::Failed;
    }
    if (!wrapRows(table, locks)) return TableResult::Failed;
    readRows(table, *rows, loop);
    return closeRows(table, locks, rows, loop);
}

// A table whose defaults call on a sequence cannot take rows under a lock
// of the table alone, so its rows go in unlocked.
bool TableProcedure::writeLocked(const Table& table) const {
    return plan_.wrapping.lock_for_write && !callsSequence(table.create);
}

bool TableProcedure::wrapRows(const Table& table, Locks& locks) {
    const RowWrapping& wrapping = plan_.wrapping;
    StatementSink& sink = target_.sink();
    if (wrapping.disable_keys && !sink.statement(disableKeysStatement(table.name, plan_.quote))) {
        sinkFailed(SinkStep::DisableKeys, table);
        return false;
    }
    if (writeLocked(table)) {
        if (!sink.statement(lockForWriteStatement(table.name, plan_.quote))) {
            sinkFailed(SinkStep::LockForWrite, table);
            return false;
        }
        locks.destination = wording_.release_write_lock_early;
    }
    if (wrapping.autocommit_off && !sink.statement(autocommitOffStatement())) {
        sinkFailed(SinkStep::AutocommitOff, table);
        return false;
    }
    return true;
}

void TableProcedure::readRows(const Table& table, TableRows& rows, RowLoop& loop) {
    loop.pending = loop.prefix;
    std::string_view values;  // the value list of one row, "(v1,v2,...)"
    while (rows.next(values)) {
        if (context_.stopRequested()) {
            loop.stopped = true;
            return;
        }
        ++loop.read;
        target_.rowRead(values);
        if (!plan_.multiple_rows) {
            if (dispatch(table, loop, loop.prefix, values, 1)) continue;
            loop.refused = true;
            return;
        }
        loop.pending.reserve(loop.pending.size() + values.size() + 20);
        loop.pending += values;
        // Ten rows, or fewer when they are large, so that every statement
        // fits the packet limit of any server.
        if (++loop.pending_rows < kRowsPerInsert && loop.pending.size() <= kMaxMultiRowBytes) {
            loop.pending += ',';
            continue;
        }
        if (!dispatch(table, loop, loop.pending, {}, loop.pending_rows)) {
            loop.refused = true;
            // A refused statement sent at once is sent once more by the
            // closing steps.
            if (plan_.buffer_mode == kBufferNone) {
                loop.pending = target_.refusedRowStatement();
            } else {
                loop.pending = loop.prefix;
                loop.pending_rows = 0;
            }
            return;
        }
        loop.pending.assign(loop.prefix);
        loop.pending_rows = 0;
    }
}

// Sends a finished statement or keeps it in the buffer, by the buffer mode;
// false (logged) when it could not go out.
bool TableProcedure::dispatch(const Table& table, RowLoop& loop, std::string_view head, std::string_view tail,
                              int rows) {
    if (plan_.buffer_mode == kBufferNone) {
        if (target_.sendRowStatement(head, tail, rows)) return true;
        sinkFailed(SinkStep::RowStatement, table);
        return false;
    }
    std::string& statement = loop.batch.emplace_back();
    statement.reserve(head.size() + tail.size());
    statement.append(head).append(tail);
    if (plan_.buffer_mode != kBufferRecords || loop.batch.size() < plan_.batch_statements) return true;
    const bool ok = target_.sendRowBatch(loop.batch);
    loop.batch.clear();
    if (!ok) sinkFailed(SinkStep::RowBatch, table);
    return ok;
}

TableResult TableProcedure::closeRows(Table& table, Locks& locks, std::unique_ptr<TableRows>& rows, RowLoop& loop) {
    if (loop.stopped) {
        // Rows not yet sent stay unsent; the log claims none of them.
        rows->interrupt();
        target_.rowsEnded(loop.read, RowsEnd::Stopped);
        return TableResult::Canceled;
    }
    rows->finish();
    if (loop.refused && !wording_.closes_after_row_failure) return TableResult::Failed;
    const bool at_once = plan_.buffer_mode == kBufferNone;
    if (at_once && !loop.refused && !target_.flushRowStatements()) {
        loop.refused = true;
        sinkFailed(SinkStep::RowStatement, table);
        if (plan_.multiple_rows) {
            loop.pending = target_.refusedRowStatement();
            loop.pending_rows = 1;
        }
    }
    const long long count = target_.rowsEnded(loop.read, at_once && loop.refused ? RowsEnd::Refused : RowsEnd::Whole);
    // A fetch error (a lost connection) means rows are missing: the table is
    // not complete and must not be reported as done.
    const SessionError fetch_error = loop.refused ? SessionError{} : rows->error();
    rows.reset();
    if (context_.stopRequested()) return TableResult::Canceled;

    StatementSink& sink = target_.sink();
    if (!loop.batch.empty() && !target_.sendRowBatch(loop.batch)) {
        sinkFailed(SinkStep::RowsLeft, table);
        return TableResult::Failed;
    }
    if (plan_.multiple_rows) {
        if (!loop.pending.empty() && loop.pending.back() == ',') loop.pending.pop_back();
        if (loop.pending_rows > 0 && !sink.statement(loop.pending)) {
            sinkFailed(SinkStep::LastRows, table);
            return TableResult::Failed;
        }
    }
    if (!wording_.source_lock_through_triggers) locks.releaseSource();
    const RowWrapping& wrapping = plan_.wrapping;
    if (writeLocked(table)) {
        locks.destination = false;
        if (!sink.statement(unlockTablesStatement())) {
            sinkFailed(SinkStep::UnlockTables, table);
            return TableResult::Failed;
        }
    }
    if (wrapping.disable_keys && !sink.statement(enableKeysStatement(table.name, plan_.quote))) {
        sinkFailed(SinkStep::EnableKeys, table);
        return TableResult::Failed;
    }
    if (wrapping.autocommit_off && !sink.statement(commitStatement())) {
        sinkFailed(SinkStep::Commit, table);
        return TableResult::Failed;
    }
    if (fetch_error.number != 0) {
        context_.log(kLogError, formatted(wording_.rows_cut_short, table.name.c_str()) +
                                    formatted("  Error NO. %u  ", fetch_error.number) + fetch_error.text);
        return TableResult::Failed;
    }
    if (!target_.rowsWritten()) return TableResult::Failed;
    context_.log(kLogInfo, formatted(wording_.records_done, count));
    target_.rowsDone(table.database, table.name);
    return TableResult::Done;
}

TableResult TableProcedure::writeTriggers(Table& table, Locks& locks) {
    if (!plan_.structure) return TableResult::Done;
    const auto triggers = catalogue_.triggers.find(table.name);
    if (triggers == catalogue_.triggers.end()) return TableResult::Done;
    // After the rows, so that writing them fires nothing.
    if (!wording_.source_lock_through_triggers) locks.release();
    for (const std::string& trigger : triggers->second) {
        if (!writeObject(table.database, ObjectKind::Trigger, trigger)) return TableResult::Failed;
        if (context_.stopRequested()) return TableResult::Canceled;
    }
    return TableResult::Done;
}

bool TableProcedure::writeRoutinesAndEvents(const std::string& database, const std::function<bool()>& go_on) {
    for (const auto& [kind, name] : catalogue_.routines) {
        if (!writeObject(database, kind, name) || !go_on()) return false;
    }
    for (const std::string& event : catalogue_.events) {
        if (!writeObject(database, ObjectKind::Event, event) || !go_on()) return false;
    }
    return true;
}

// One object: DROP (option), its settings, its CREATE, the settings back.
bool TableProcedure::writeObject(const std::string& database, ObjectKind kind, const std::string& name) {
    std::string reason;
    const std::optional<SchemaObject> object = readSchemaObject(source_, kind, name, reason);
    if (!object) {
        target_.objectUnreadable(kind, database, name, reason);
        return true;
    }
    const ObjectStatements statements = objectStatements(*object, plan_.drop_table, plan_.quote);
    StatementSink& sink = target_.sink();
    const bool dropped = sink.statements(statements.drops);
    const bool set = sink.statements(statements.before);
    const bool created = sink.definition(statements.create);
    const bool reset = sink.statements(statements.after);
    return target_.objectSent(kind, database, name, created, dropped && set && created && reset);
}

}  // namespace keelvault
