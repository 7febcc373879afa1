/*
 * Writes a backup to SQL or PHP files in this order: writeHeader, then writeDatabaseBlock and
 * writeTable for each database, writeRoutinesAndEvents, and last writeFooter. The table steps are
 * run by procedure_, which is built with the file wording kFileWording, this writer as *this, and
 * its row reader. The writer's row and object hooks send text to the current file, log failures
 * with the file's path and keep a digest for each table. Every public entry first calls useFile,
 * which points file_ and sink_ at the file the later hooks use. Views are queued on the file and
 * written in writeFooter, before the session settings are put back.
 */
#include "core/engine/dump_writer.h"

#include <cstdio>
#include <utility>

#include "core/engine/dump_statements.h"
#include "core/engine/mysql_session.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// The texts and ways of a backup to files in the shared table steps.
constexpr TableWording kFileWording{
    "Backup the view ",
    "Backup the records from the table OK - %lld records",
    "they are not written.",
    "Failed to get all records of table %s !",
    /*reason_after_every_source_failure=*/true,
    /*closes_after_row_failure=*/false,
    /*source_lock_through_triggers=*/true,
    /*release_write_lock_early=*/false,
};

// What a failed write of a table step was writing, for its log line.
std::string fileStepText(SinkStep step, bool multiple_rows, const std::string& table) {
    // Each text fills the gap in "Failed to write ... to the backup file! - " in sinkFailed.
    // Drop-before-create shares the CREATE TABLE text, and a row statement's text depends on
    // whether several rows go into one statement.
    switch (step) {
        case SinkStep::DropBeforeCreate:
        case SinkStep::CreateTable:
            return "the CREATE TABLE";
        case SinkStep::StandIn:
            return "create temporary table for the view " + table;
        case SinkStep::DeleteRows:
            return "the DELETE";
        case SinkStep::DisableKeys:
            return "DISABLE KEYS";
        case SinkStep::LockForWrite:
            return "LOCK TABLES";
        case SinkStep::AutocommitOff:
            return "SET AUTOCOMMIT";
        case SinkStep::RowStatement:
            return multiple_rows ? "multi-rows records" : "a record";
        case SinkStep::RowBatch:
        case SinkStep::RowsLeft:
            return "some records";
        case SinkStep::LastRows:
            return "multi-row records";
        case SinkStep::UnlockTables:
            return "UNLOCK TABLES";
        case SinkStep::EnableKeys:
            return "ENABLE KEYS";
        case SinkStep::Commit:
            return "COMMIT";
    }
    // An enumerator not listed above gives an empty text.
    return {};
}

}  // namespace

std::string dumpTimeText(const TaskTime& t) {
    char buf[64];
    // The year is unpadded and every other field has two digits, in the form year-month-day
    // hour:minute:second.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// rows_ reads the member source_, not the moved-from parameter, so source_ must be declared before
// rows_.
DumpWriter::DumpWriter(MySqlSession& session, RunContext& context, const DumpPlan& plan, DumpSource source)
    : context_(context),
      plan_(plan),
      source_(std::move(source)),
      rows_(session, context, source_.server),
      procedure_(context, session, plan, kFileWording, *this, rows_) {}

void DumpWriter::useFile(DumpFile& file) {
    // The same file with a live sink keeps its sink; any other file gets a fresh StatementSink, so
    // statements always go to the file passed last.
    if (file_ == &file && sink_) return;
    file_ = &file;
    sink_.emplace(file);
}

bool DumpWriter::fileError(const std::string& message) {
    // Always returns false so callers can return it as their failure; file_ must already be set by
    // useFile.
    context_.log(kLogError, message + file_->path());
    return false;
}

bool DumpWriter::writeHeader(DumpFile& file) {
    useFile(file);
    const std::string& eol = file.eol();
    const std::string time = dumpTimeText(source_.time);
    std::string header;
    // The SQL header is "--" comment lines. The PHP header is a comment block closed by "?>", then
    // a new "<?" that stays open for the code that follows.
    if (file.form() == DumpForm::Sql) {
        header = "-- Keelvault Professional Edition 2.0" + eol + "--" + eol + "-- Host: " + source_.server.host + eol +
                 "--" + eol + "-- MySQL Server Version: " + source_.version_text + eol + "--" + eol + "-- " + time +
                 eol + "--" + eol + "-- ------------------------------------------------------" + eol + eol;
    } else {
        header = "<?" + eol + "/**************************************************" + eol + "**" + eol +
                 "** Keelvault 2.0 Professional Edition" + eol + "**" + eol + "** Host: " + source_.server.host + eol +
                 "**" + eol + "** MySQL Server Version: " + source_.version_text + eol + "**" + eol + "** " + time +
                 eol + "**" + eol + "**************************************************/" + eol + "?>" + eol + eol +
                 "<?" + eol;
    }
    // Flushed at once, so the title is in the file even if a later step fails.
    if (!file.write(header) || !file.flush()) return fileError("Failed to write the title to the backup file! - ");
    if (file.form() == DumpForm::Php) {
        if (!file.write(phpConnectLine(source_.server, eol)) || !file.flush()) {
            return fileError("Failed to write the connect statement to the PHP file! - ");
        }
    }

    StatementSink& sink = *sink_;
    // Built from the same settings that writeFooter passes to sessionClosingStatements, so every
    // @OLD_ value saved here is restored there.
    if (!sink.statements(sessionOpeningStatements(plan_.session(source_.server_charset)))) {
        return fileError("Failed to write the title to the backup file! - ");
    }
    return true;
}

bool DumpWriter::writeDatabaseBlock(DumpFile& file, const std::string& database, const std::string& charset,
                                    const std::string& default_charset) {
    useFile(file);
    const char* failure = "Failed to write the CREATE and USE database to the backup file! - ";
    // The character-set lines are written even when no CREATE DATABASE follows.
    if (!sink_->statements(plan_.databaseCharsetStatements(charset))) return fileError(failure);
    if (!plan_.create_database) return true;
    const std::string create = createDatabaseStatement(database, plan_.quote, default_charset, plan_.charset_clause);
    const std::string& eol = file.eol();
    std::string block;
    if (file.form() == DumpForm::Sql) {
        block = create + ";" + eol + useDatabaseStatement(database, plan_.quote) + ";" + eol + eol;
    } else {
        block = phpCreateDatabaseLines(create, database, eol);
    }
    if (!file.write(block)) return fileError(failure);
    // Recorded only once the CREATE and USE are written; writeFooter compares each queued view's
    // database against it to decide whether a USE is needed.
    file.current_database = database;
    return true;
}

void DumpWriter::beginDatabase(const std::string& database, bool whole_database) {
    procedure_.beginDatabase(database, whole_database);
}

TableResult DumpWriter::writeTable(DumpFile& file, const std::string& database, const std::string& name) {
    useFile(file);
    // The digest restarts for each table, so rowsDone records only that table's rows.
    digest_.reset();
    // The kind is asked of the server, whatever the selection stored.
    return procedure_.run(database, name, std::nullopt);
}

bool DumpWriter::writeRoutinesAndEvents(DumpFile& file, const std::string& database) {
    useFile(file);
    return procedure_.writeRoutinesAndEvents(database, [] { return true; });
}

// The statement-text argument is not used; the log names the step and the file path.
void DumpWriter::sinkFailed(SinkStep step, const std::string&, const std::string& table) {
    fileError(std::string("Failed to write ") + fileStepText(step, plan_.multiple_rows, table) +
              " to the backup file! - ");
}

// The third argument is not used; head and tail go out as one statement.
bool DumpWriter::sendRowStatement(std::string_view head, std::string_view tail, int) {
    return file_->writeStatement(head, tail);
}

bool DumpWriter::sendRowBatch(std::vector<std::string>& batch) {
    return file_->writeStatements(batch);
}

void DumpWriter::rowRead(std::string_view values) {
    // Progress is given the file's total bytes written so far, not the size of this row.
    context_.progress().addRowOutput(static_cast<int64_t>(file_->bytesWritten()));
    digest_.addRow(values);
}

// The rows must have reached the system before the table counts as done.
bool DumpWriter::rowsWritten() {
    if (file_->flush()) return true;
    return fileError(plan_.multiple_rows ? "Failed to write multi-row records to the backup file! - "
                                         : "Failed to write a record to the backup file! - ");
}

void DumpWriter::rowsDone(const std::string& database, const std::string& table) {
    digests_.push_back(TableDigestEntry{database, table, digest_.rows(), digest_.hex(), file_->path(), {}});
}

void DumpWriter::viewRead(const std::string& database, SchemaObject view) {
    // Kept with its database on the file and written by writeFooter after all of that file's
    // tables.
    file_->pending_views.push_back(DumpFile::PendingView{database, std::move(view)});
}

void DumpWriter::objectUnreadable(ObjectKind kind, const std::string& database, const std::string& name,
                                  const std::string& reason) {
    // Never left out in silence: the backup lacks it, so it is no complete
    // backup, and the log says why.
    context_.log(kLogError, std::string("Failed to read the ") + objectKindWord(kind) + " " + database + "." + name +
                                "; it is not in the backup!  " + reason);
    // The count runs for the whole writer, across every table and database.
    ++objects_left_out_;
}

bool DumpWriter::objectSent(ObjectKind kind, const std::string& database, const std::string& name, bool, bool whole) {
    const char* word = objectKindWord(kind);
    // A definition that was not sent whole fails the step; the fourth argument is not used.
    if (!whole) return fileError(std::string("Failed to write the ") + word + " " + name + " to the backup file! - ");
    context_.log(kLogInfo, std::string("Backup the ") + word + " " + database + "." + name + " - OK");
    return true;
}

bool DumpWriter::writeFooter(DumpFile& file) {
    useFile(file);
    StatementSink& sink = *sink_;
    // A failed view returns before pending_views is cleared and before the closing session lines
    // are written.
    for (const DumpFile::PendingView& view : file.pending_views) {
        bool ok = true;
        // Views of an earlier database in the same file go back into it.
        if (plan_.create_database && view.database != file.current_database) {
            ok = sink.statement(useDatabaseStatement(view.database, plan_.quote));
            file.current_database = view.database;
        }
        // Created under the character set settings it was made with.
        const ObjectStatements statements = viewStatements(view.view, plan_.quote);
        // The && chain stops at the first failed write, so none of the later parts of that view
        // are written.
        ok = ok && sink.statements(statements.drops) && sink.statements(statements.before) &&
             sink.statement(statements.create) && sink.statements(statements.after);
        if (!ok) return fileError("Failed to write CREATE VIEW to the backup file! - ");
    }
    file.pending_views.clear();

    // The session settings are restored before the PHP page end is appended.
    if (!sink.statements(sessionClosingStatements(plan_.session(source_.server_charset))) || !file.flush()) {
        return fileError("Failed to write the end of the backup file! - ");
    }
    if (file.form() == DumpForm::Php) {
        if (!file.write(phpPageEnd(file.eol())) || !file.flush()) return fileError(kPhpPageEndFailedLogText);
    }
    return true;
}

}  // namespace keelvault
