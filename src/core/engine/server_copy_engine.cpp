#include "core/engine/server_copy_engine.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/batch_sender.h"
#include "core/engine/dump_plan.h"
#include "core/engine/dump_statements.h"
#include "core/engine/mysql_session.h"
#include "core/engine/progress_plan.h"
#include "core/engine/schema_objects.h"
#include "core/engine/selection_resolver.h"
#include "core/engine/statement_sink.h"
#include "core/engine/table_procedure.h"
#include "core/engine/table_rows.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

std::string printf1(const char* format, const std::string& value) {
    const int size = std::snprintf(nullptr, 0, format, value.c_str());
    std::string out(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value.c_str());
    out.pop_back();
    return out;
}

// Which texts a run logs: the backup kinds and the restore kinds differ only in wording.
struct Wording {
    const char* no_databases;
    const char* starting;
    const char* database;
    const char* table;
    const char* view;
    const char* object_done;  // "Backup the " + kind + " " + db.name + " - OK"
    const char* left_out;     // before the tables a selected database has that the selection leaves out
    TableWording steps;
};

// The table steps of a copy: a server takes what it can, so refused rows
// still get the closing steps, and the source is unlocked before the
// triggers are created.
constexpr TableWording copySteps(const char* view_done, const char* records_done) {
    return TableWording{view_done,
                        records_done,
                        "they are not copied.",
                        "Failed to read all records of the table %s from the source server!",
                        /*reason_after_every_source_failure=*/false,
                        /*closes_after_row_failure=*/true,
                        /*source_lock_through_triggers=*/false,
                        /*release_write_lock_early=*/true};
}

constexpr Wording kBackupWording{"There are not any databases to backup!",
                                 "Backing up the selected databases and tables...",
                                 "Backing up the database ",
                                 "Backing up the table ",
                                 "Backing up the view ",
                                 "Backup the ",
                                 "Not in the selection, so not copied: ",
                                 copySteps("Backup the view ", "Backup the records from the table OK - %lld records")};
constexpr Wording kRestoreWording{
    "There are not any databases to restore!",
    "Restoring the selected databases and tables...",
    "Restoring the database ",
    "Restoring the table ",
    "Restoring the view ",
    "Restore the ",
    "Not in the selection, so not restored: ",
    copySteps("Restore the view ", "Restore the records from the table OK - %lld records")};

// How one step of a run ended.
// Lost: a connection is gone, so nothing more can be copied.
enum class Flow { Go, Stop, Lost };

class CopyRun : private TableTarget {
public:
    CopyRun(RunContext& context, const ServerCopyProbe& probe)
        : context_(context),
          task_(context.task()),
          probe_(probe),
          plan_(copyPlanFor(task_)),
          words_(plan_.restore ? kRestoreWording : kBackupWording) {
        source_.setVersionOverride(probe.source_version);
        destination_.setVersionOverride(probe.destination_version);
        source_.registerWith(context_);
        destination_.registerWith(context_);
        sender_.setJoinRows(true);
        sender_.setSentHandler([this](const std::string& sql, bool ok) { destinationSent(sql, ok); });
        sender_.setFailureHandler([this](const std::string& sql, const SessionError& error) {
            failure_ = SendFailure{sql, error};
            return BatchSender::AfterFailure::SkipRest;
        });
        procedure_.setSourceObserver(probe.on_source_statement);
    }

    EngineResult run() {
        {
            // The name may be changed while the task runs; the run keeps
            // the one it started with.
            std::lock_guard lock(task_.mutex());
            start_ = task_.last_run;
            task_name_ = task_.name;
        }
        if (start_.year == 0) start_ = context_.now();
        if (context_.stopRequested()) return canceled();
        if (task_.databases.empty()) {
            context_.log(kLogError, words_.no_databases);
            return EngineResult::Failed;
        }
        if (const std::optional<EngineResult> failed = connect()) return *failed;

        std::string charset;
        if (plan_.dump.set_charset) charset = source_.applyServerCharset().connection;
        if (context_.stopRequested()) return canceled();

        context_.log(kLogInfo, words_.starting);
        // A failed SET leaves the copy going; its statements are sent all the same.
        destination_settings_ = plan_.dump.session(charset);
        destination_sink_.statements(sessionOpeningStatements(destination_settings_));
        if (context_.stopRequested()) return canceled();

        if (plan_.dump.flush_logs) toSource("FLUSH LOGS");
        const std::vector<CDatabaseItem> databases =
            resolveSelection(source_, task_.databases, plan_.dump.new_tables, plan_.dump.new_databases);
        if (context_.stopRequested()) return canceled();
        const size_t count = plan_.another_database ? std::min<size_t>(1, databases.size()) : databases.size();
        if (const std::optional<EngineResult> ended = copyDatabases(std::span(databases).first(count))) return *ended;

        destination_sink_.statements(sessionClosingStatements(destination_settings_));
        closeBoth();
        return EngineResult::Finished;
    }

private:
    EngineResult canceled() {
        closeBoth();
        return EngineResult::Canceled;
    }

    // Opens both connections and fits the plan to their servers; the run's
    // end when that fails or is stopped.
    std::optional<EngineResult> connect() {
        context_.log(kLogInfo, "Connecting to the source MySQL server (" + task_.source.host + ")... ");
        if (!source_.open(task_.source)) {
            const auto line = connectFailureLine(source_, context_.stopToken(), ServerRole::Source);
            if (!line) return canceled();
            context_.log(kLogError, *line);
            return EngineResult::Failed;
        }
        context_.log(kLogInfo,
                     "Connect to the source MySQL server successfully!  MySQL version: " + source_.versionText());
        // What the source alone decides is known from here.
        plan_.dump.fitTo(source_.versionNumber(), source_.versionNumber());
        // TIMESTAMP values travel in UTC, so they mean the same instant on
        // servers in different time zones.
        if (plan_.dump.source_utc) toSource(utcTimeZoneStatement());
        if (context_.stopRequested()) return canceled();

        context_.log(kLogInfo, "Connecting to the destination MySQL server (" + task_.destination.host + ")... ");
        if (!destination_.open(task_.destination)) {
            const auto line = connectFailureLine(destination_, context_.stopToken(), ServerRole::Destination);
            if (!line) return canceled();
            context_.log(kLogError, *line);
            closeBoth();
            return EngineResult::Failed;
        }
        context_.log(kLogInfo, "Connect to the destination MySQL server successfully!  MySQL version: " +
                                   destination_.versionText());
        plan_.dump.fitTo(source_.versionNumber(), destination_.versionNumber());
        if (probe_.on_connected) probe_.on_connected(source_, destination_);
        if (context_.stopRequested()) return canceled();
        return std::nullopt;
    }

    // The run's end when it ends before the last database, else nothing.
    std::optional<EngineResult> copyDatabases(std::span<const CDatabaseItem> databases) {
        for (const LeftOutTables& left_out : tablesLeftOut(source_, databases)) {
            context_.log(kLogWarning, leftOutLogText(words_.left_out, left_out));
        }
        if (context_.stopRequested()) return canceled();
        for (const CDatabaseItem& database : databases) {
            if (database.selected != kNotSelected) planSelectedTables(source_, database, context_.progress());
        }
        for (const CDatabaseItem& database : databases) {
            if (database.selected == kNotSelected) continue;
            const Flow flow = copyDatabase(database);
            if (flow == Flow::Stop) return canceled();
            if (flow == Flow::Lost) {
                context_.log(kLogError, kConnectionLostLogText);
                closeBoth();
                return EngineResult::Failed;
            }
            if (context_.stopRequested()) return canceled();
        }
        return std::nullopt;
    }

    // Either server's connection is gone (the last call on it found so).
    bool connectionLost() const {
        return sender_.connectionLost() || source_.error().connectionLost() || destination_.error().connectionLost();
    }
    // `flow`, unless a connection was found gone. A stop cancels the
    // connections, so what looks lost then is the stop.
    Flow unlessLost(Flow flow) const {
        if (flow == Flow::Stop || context_.stopRequested()) return Flow::Stop;
        return connectionLost() ? Flow::Lost : flow;
    }

    void closeBoth() {
        source_.close();
        destination_.close();
    }

    bool toDestination(const std::string& sql) { return destination_sink_.statement(sql); }
    bool toSource(const std::string& sql) { return procedure_.toSource(sql); }

    void destinationSent(const std::string& sql, bool ok) {
        if (!row_counts_.empty() && BatchSender::isRowStatement(sql)) {
            rows_answered_ += row_counts_.front();
            row_counts_.pop_front();
        }
        if (ok) context_.progress().addBytes(static_cast<int64_t>(sql.size()));
        if (probe_.on_destination_statement) probe_.on_destination_statement(sql, ok);
    }

    void error(const std::string& text) { context_.log(kLogError, text); }
    // A failure line followed by the server's reason.
    void destinationError(const std::string& text) {
        error(text);
        context_.log(kLogWarning, destination_.error().logText());
    }
    // A failure line for a statement the sender reported, then its reason.
    void sendError(const std::string& text) {
        error(text);
        context_.log(kLogWarning, failure_.error.logText());
    }
    void sourceError(const std::string& text) {
        error(text);
        context_.log(kLogWarning, source_.error().logText());
    }

    Flow copyDatabase(const CDatabaseItem& database) {
        const std::string& db = database.name;
        context_.log(kLogInfo, words_.database + db + "...");
        if (!source_.selectDatabase(db)) {
            sourceError("Failed to use database " + db + " on the source server!");
            return unlessLost(Flow::Go);
        }
        if (context_.stopRequested()) return Flow::Stop;

        CharsetStep database_charset;
        if (plan_.dump.set_charset) {
            database_charset = source_.applyDatabaseCharset();
            destination_sink_.statements(plan_.dump.databaseCharsetStatements(database_charset.connection));
        }
        const std::string target = plan_.destinationFor(db, task_name_, task_.source.host, start_);
        if (plan_.dump.create_database &&
            !toDestination(
                createDatabaseStatement(target, plan_.dump.quote, database_charset.name, plan_.dump.charset_clause))) {
            destinationError(printf1("Failed to create database %s on the destination server!", target));
            return unlessLost(Flow::Go);
        }
        if (!destination_.selectDatabase(target)) {
            destinationError(printf1("Failed to use database %s on the destination server!", target));
            return unlessLost(Flow::Go);
        }
        if (context_.stopRequested()) return Flow::Stop;

        views_.clear();
        procedure_.beginDatabase(db, database.selected == kWholeDatabase);
        for (const CTableItem* table : tablesInReplayOrder(database, procedure_.catalogue())) {
            context_.progress().beginTable(db, table->table, -1);
            const Flow flow = unlessLost(copyTable(db, *table));
            context_.progress().endTable();
            if (flow != Flow::Go) return flow;
            if (context_.stopRequested()) return Flow::Stop;
        }
        // Routines come before the views: a view that calls a stored
        // function cannot be created without it.
        if (!procedure_.writeRoutinesAndEvents(db, [this] { return unlessLost(Flow::Go) == Flow::Go; })) {
            return unlessLost(Flow::Go);
        }
        createDeferredViews();
        return unlessLost(Flow::Go);
    }

    Flow copyTable(const std::string& db, const CTableItem& entry) {
        context_.log(kLogInfo, (entry.kind == kKindView ? words_.view : words_.table) + db + "." + entry.table + "...");
        // Without the structure the stored kind is taken as it is.
        const std::optional<uint8_t> kind = plan_.dump.structure ? std::nullopt : std::optional<uint8_t>(entry.kind);
        return procedure_.run(db, entry.table, kind) == TableResult::Canceled ? Flow::Stop : Flow::Go;
    }

    // The views replace their stand-ins once every table of the database is
    // there, so views on views find what they select from.
    void createDeferredViews() {
        for (const SchemaObject& view : views_) {
            const std::string& name = view.name;
            if (name.empty() || view.definition.empty()) continue;
            const ObjectStatements statements = viewStatements(view, plan_.dump.quote);
            // Only the table drop must succeed: the stand-in may be a view.
            if (!toDestination(statements.drops.front())) {
                destinationError(printf1("Failed to DROP TABLE %s!", name));
                continue;
            }
            for (size_t i = 1; i < statements.drops.size(); ++i) toDestination(statements.drops[i]);
            // Created under the character set settings it was made with.
            destination_sink_.statements(statements.before);
            if (!toDestination(statements.create)) destinationError(printf1("Failed to CREATE VIEW %s!", name));
            destination_sink_.statements(statements.after);
        }
        views_.clear();
    }

    // The destination side of the table procedure.
    StatementSink& sink() override { return destination_sink_; }
    void sinkFailed(SinkStep step, const std::string& db, const std::string& t) override;

    // Without a buffer mode the sender still groups the statements: a
    // failure may come to light a few statements later, and is then
    // reported for the statement that failed.
    bool sendRowStatement(std::string_view head, std::string_view tail, int rows) override {
        std::string statement;
        statement.reserve(head.size() + tail.size());
        statement.append(head).append(tail);
        row_counts_.push_back(rows);
        return sender_.add(std::move(statement));
    }
    bool sendRowBatch(std::vector<std::string>& batch) override {
        bool ok = true;
        for (std::string& statement : batch) {
            if (!sender_.add(std::move(statement))) {
                ok = false;
                break;
            }
        }
        ok = ok && sender_.flush();
        if (probe_.on_queue_sent) probe_.on_queue_sent(batch.size(), ok);
        return ok;
    }
    bool flushRowStatements() override { return sender_.flush(); }
    std::string refusedRowStatement() override { return failure_.statement; }
    void rowRead(std::string_view) override { context_.progress().addRows(); }
    long long rowsEnded(long long read, RowsEnd end) override {
        if (end == RowsEnd::Stopped) sender_.discard();
        // Refused: the rows up to the statement that failed, as when each is sent alone.
        const long long rows = end == RowsEnd::Refused ? rows_answered_ : read;
        row_counts_.clear();
        if (end != RowsEnd::Stopped) rows_answered_ = 0;
        return rows;
    }
    void viewRead(const std::string&, SchemaObject view) override { views_.push_back(std::move(view)); }
    void objectUnreadable(ObjectKind kind, const std::string& db, const std::string& name,
                          const std::string& reason) override {
        context_.log(kLogWarning, std::string("Failed to read the ") + objectKindWord(kind) + " " + db + "." + name +
                                      "; it is not copied!  " + reason);
    }
    bool objectSent(ObjectKind kind, const std::string& db, const std::string& name, bool created, bool) override {
        const std::string word = objectKindWord(kind);
        if (!created) {
            sendError("Failed to create the " + word + " " + name + " on the destination server!");
        } else {
            context_.log(kLogInfo, words_.object_done + word + " " + db + "." + name + " - OK");
        }
        return true;
    }

    RunContext& context_;
    CTask& task_;
    const ServerCopyProbe& probe_;
    CopyPlan plan_;
    const Wording& words_;
    TaskTime start_;
    std::string task_name_;
    MySqlSession source_;
    MySqlSession destination_;
    SessionSettings destination_settings_;  // what the destination's session was set to, to be put back
    std::vector<SchemaObject> views_;
    BatchSender sender_{destination_};
    ServerStatementSink destination_sink_{sender_};
    TableRowReader rows_{source_, destination_};
    TableProcedure procedure_{context_, source_, plan_.dump, words_.steps, *this, rows_};
    struct SendFailure {
        std::string statement;
        SessionError error;
    };
    SendFailure failure_;          // the last statement the sender reported failed
    std::deque<int> row_counts_;   // rows of each row statement not yet answered
    long long rows_answered_ = 0;  // rows of the statements answered so far in this table
};

void CopyRun::sinkFailed(SinkStep step, const std::string& db, const std::string& t) {
    const bool multiple = plan_.dump.multiple_rows;
    switch (step) {
        case SinkStep::DropBeforeCreate:
            return destinationError("Failed to drop table " + t + "!");
        case SinkStep::CreateTable:
            if (plan_.another_database) {
                return destinationError(printf1("Failed to CREATE TABLE %s on the destination server!", t));
            }
            return destinationError(printf1("Failed to CREATE TABLE %s.", db) +
                                    printf1("%s on the destination server!", t));
        case SinkStep::StandIn:
            return destinationError(
                printf1("Failed to create temporary table on the destination server for the view %s!", t));
        case SinkStep::DeleteRows:
            return destinationError(printf1("Failed to DELETE %s!", t));
        case SinkStep::DisableKeys:
            return destinationError(printf1("Failed to DISABLE KEYS of the table %s!", t));
        case SinkStep::LockForWrite:
            return destinationError(printf1("Failed to LOCK TABLES %s!", t));
        case SinkStep::AutocommitOff:
            return destinationError(printf1("Failed to SET AUTOCOMMIT of the table %s!", t));
        case SinkStep::RowStatement:
            return sendError(multiple ? "Failed to insert multi-rows records to the table " + t + "!"
                                      : "Failed to insert a record to the table " + t + "!");
        case SinkStep::RowBatch:
            return sendError(multiple ? "Failed to insert some multi-rows records to the table " + t + "!"
                                      : "Failed to insert some records to the table " + t + "!");
        case SinkStep::RowsLeft:
            return destinationError("Failed to insert multi-rows records to the table " + t + "!");
        case SinkStep::LastRows:
            return sendError("Failed to insert multi-row records to the table " + t + "!");
        case SinkStep::UnlockTables:
            return destinationError("Failed to UNLOCK TABLES on the destination server! - " + t);
        case SinkStep::EnableKeys:
            return destinationError(printf1("Failed to ENABLE KEYS of the table %s!", t));
        case SinkStep::Commit:
            return destinationError(printf1("Failed to COMMIT of the table %s!", t));
    }
}

}  // namespace

EngineResult runServerCopy(RunContext& context, const ServerCopyProbe& probe) {
    CopyRun run(context, probe);
    return run.run();
}

}  // namespace keelvault
