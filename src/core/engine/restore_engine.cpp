#include "core/engine/restore_engine.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/batch_sender.h"
#include "core/engine/mysql_session.h"
#include "core/engine/parallel_replay.h"
#include "core/engine/replay_statement.h"
#include "core/engine/restore_plan.h"
#include "core/engine/row_loaders.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

class RestoreRun {
public:
    RestoreRun(RunContext& context, RestorePlan plan, const SqlFileReaderFactory& make_reader)
        : context_(context), plan_(std::move(plan)), make_reader_(make_reader) {
        sender_.setJoinRows(true);
        sender_.setFailureHandler([this](const std::string& statement, const SessionError& error) {
            return onStatementFailed(statement, error);
        });
    }

    EngineResult run() {
        if (plan_.listed_files == 0) {
            say(kLogError, "There are not any files to restore!");
            return EngineResult::Failed;
        }
        const CServerSettings& destination = context_.task().destination;
        context_.log(kLogInfo, "Connecting to the destination MySQL server (" + destination.host + ")... ");
        session_.registerWith(context_);
        if (!session_.open(destination)) return connectFailed(context_, session_);
        context_.log(kLogInfo, connectSucceededLogText(session_.versionText()));
        // A statement the server cannot take would cost the connection: the
        // server drops it on a packet above its limit.
        const unsigned long long packet = session_.maxAllowedPacket();
        max_statement_ = packet > 1 ? static_cast<size_t>(packet - 1) : SIZE_MAX;
        say(kLogInfo, "Restoring MySQL databases by SQL/GZIP files: " + std::to_string(plan_.listed_files) + " files");
        // Rows may load on several connections when no failure has to skip
        // the rest of a batch of the reader's.
        parallel_ =
            context_.settings().restore_connections > 1 && (plan_.statementAtATime() || plan_.continue_on_sql_error);
        if (parallel_) session_.queryValue("SELECT DATABASE()", database_);

        bool stop = false;
        context_.progress().addFilesTotal(static_cast<int64_t>(plan_.files.size()));
        for (const RestoreFileEntry& entry : plan_.files) {
            if (context_.stopRequested()) return EngineResult::Canceled;
            const Outcome outcome = restoreEntry(entry);
            if (outcome == Outcome::Canceled) return canceled();
            if (context_.stopRequested()) return canceled();
            if (outcome == Outcome::Lost) {
                endLoading();
                session_.close();
                logFailedCount();
                return EngineResult::Failed;
            }
            if (outcome == Outcome::Stop) {
                stop = true;
                break;
            }
        }
        endLoading();
        session_.close();
        logFailedCount();
        return stop ? EngineResult::Failed : EngineResult::Finished;
    }

private:
    // Lost: the connection is gone, which ends the run whatever the flags say.
    enum class Outcome { Next, Stop, Canceled, Lost };

    EngineResult canceled() {
        endLoading();
        logFailedCount();
        return EngineResult::Canceled;
    }

    // How the run went, before its last line.
    void logFailedCount() {
        if (failed_ == 0) return;
        say(kLogWarning, std::to_string(failed_.load()) + (failed_ == 1 ? " SQL statement" : " SQL statements") +
                             " failed during the restore.");
        failed_ = 0;
    }

    // One failed statement: its text, then the server's reason.
    void statementFailed(const std::string& statement, const std::string& reason) {
        ++failed_;
        std::lock_guard lock(log_mutex_);
        context_.log(kLogError, "Failed to execute the SQL statement: " + statement);
        context_.log(kLogWarning, reason);
    }

    // Loaders log from their own threads: every line of the run goes through here.
    void say(uint8_t level, const std::string& text) {
        std::lock_guard lock(log_mutex_);
        context_.log(level, text);
    }

    // Rows load on several connections from the first file on, when they may.
    void startLoading() {
        if (!parallel_ || replay_) return;
        loaders_ =
            std::make_unique<RowLoaders>(context_, [this](const std::string& statement, const SessionError& error) {
                return onStatementFailed(statement, error);
            });
        if (loaders_->open(context_.task().destination, context_.settings().restore_connections) == 0) {
            if (!context_.stopRequested())
                say(kLogWarning,
                    "The rows are restored on one connection: another could not be opened. " + loaders_->error());
            loaders_.reset();
            parallel_ = false;
            return;
        }
        replay_ = std::make_unique<ParallelReplay>(
            session_, *loaders_,
            [this](std::string statement) {
                sender_.add(std::move(statement));
                sender_.flush();
                return !context_.stopRequested() && !lost_ && !loaders_->lost();
            },
            database_);
    }

    // Ends the loaders; a run cut short says which tables hold only part of their rows.
    void endLoading() {
        if (!loaders_) return;
        loaders_->finish();
        if (context_.stopRequested() || lost_ || loaders_->lost()) {
            for (const ReplayTable& table : replay_->partlyLoaded()) {
                say(kLogWarning,
                    "The table " + table.text() + " is partly restored: the run ended before all its rows were in.");
            }
        }
        replay_.reset();
        loaders_.reset();
    }

    Outcome restoreEntry(const RestoreFileEntry& entry) {
        say(kLogInfo, "Restoring...  " + entry.path);
        // A GZIP file is unpacked as it is read, never onto the disk.
        std::unique_ptr<SqlFileReader> reader = make_reader_ ? make_reader_() : std::make_unique<SqlFileReader>();
        reader->setMaxStatementSize(max_statement_);
        if (!reader->open(entry.path, entry.gzip)) {
            std::error_code ec;
            const bool missing = !std::filesystem::exists(entry.path, ec) && !ec;
            if (entry.gzip) {
                // Passed over whatever the FILE flag says, as a damaged one is.
                say(kLogError, missing ? "The file does not exist: " + entry.path
                                       : gzipFailedLogText(kGzipCannotOpen, entry.path));
                return Outcome::Next;
            }
            say(kLogError, missing ? "The file does not exist: " + entry.path : "Failed to open the file!");
            return plan_.continue_on_file_error ? Outcome::Next : Outcome::Stop;
        }
        if (context_.stopRequested()) return Outcome::Canceled;
        context_.progress().beginFile(entry.path, static_cast<int64_t>(reader->length()));
        const Outcome outcome = replay(*reader, entry.path);
        context_.progress().endFile();
        reader->close();
        return outcome;
    }

    // Sends every statement of an open file. After a failing statement with
    // the SQL flag clear the rest of its batch is skipped, but later batches
    // of the same file are still read and sent; the run stops after the file.
    // Row statements reach the server in groups (BatchSender). With the SQL
    // flag clear every reader batch of modes 1 and 2 is sent whole before
    // the next is read, so a failure can skip the rest of exactly its own
    // batch; with the flag set no failure skips anything, and the groups
    // need not end where the reader's batches do.
    //
    // Damaged GZIP data end the file where they begin, after the statements
    // before them, and the run goes on with the next file.
    Outcome replay(SqlFileReader& reader, const std::string& path) {
        file_stop_ = false;
        startLoading();
        const bool per_statement = plan_.statementAtATime();
        std::vector<std::string> statements;
        reader.seekToStart();
        while (reader.position() < reader.length()) {
            if (context_.stopRequested()) return canceledFile();
            if (reader.readStatements(statements, plan_.batches) == 0 && !reader.damaged()) {
                // What was read before the fault goes first, so the log keeps its order.
                if (replay_ && !replay_->finishFile()) return endedFile();
                sender_.flush();
                if (const auto end = interrupted()) return *end;
                say(kLogError, "Failed to get some SQL statement from the file!");
                if (!plan_.continue_on_file_error) return Outcome::Stop;
                // Going on: the statements completed before the fault are still sent.
            }
            bool batch_stopped = false;
            for (std::string& statement : statements) {
                if (context_.stopRequested()) return canceledFile();
                if (!statement.empty() && statement.back() == ';') statement.pop_back();
                if (statement.empty()) continue;
                context_.progress().addStatements();
                if (replay_) {
                    const ParallelReplay::Step step = replay_->add(statement);
                    if (step == ParallelReplay::Step::Next) continue;
                    if (step == ParallelReplay::Step::End) return endedFile();
                    // The file's transactions or locks: one connection from here on.
                    endLoading();
                    parallel_ = false;
                }
                if (sender_.add(std::move(statement))) continue;
                // A blocked call cancelled by a stop fails; that is not the statement's fault.
                if (const auto end = interrupted()) return *end;
                if (file_stop_ && !per_statement) {
                    batch_stopped = true;
                    break;
                }
            }
            statements.clear();
            context_.progress().setFileBytes(static_cast<int64_t>(reader.position()));
            // A statement too large for the server ended the batch; it is
            // reported in its place and never sent.
            auto oversized = reader.takeOversized();
            if ((!per_statement && !plan_.continue_on_sql_error) || oversized) {
                const bool stop_before = file_stop_;
                sender_.flush();
                if (const auto end = interrupted()) return *end;
                if (file_stop_ && !stop_before) batch_stopped = true;
            }
            if (oversized && !batch_stopped) {
                const SessionError too_large{kErrorPacketTooLarge,
                                             "Got a packet bigger than 'max_allowed_packet' bytes (" +
                                                 std::to_string(oversized->size) + " bytes; the server takes " +
                                                 std::to_string(max_statement_) + ")"};
                statementFailed(oversized->head + "...", too_large.logText());
                if (!plan_.continue_on_sql_error) file_stop_ = true;
            }
        }
        if (replay_ && !replay_->finishFile()) return endedFile();
        sender_.flush();
        if (const auto end = interrupted()) return *end;
        if (reader.damaged()) say(kLogError, gzipFailedLogText(kGzipDamaged, path));
        return file_stop_ ? Outcome::Stop : Outcome::Next;
    }

    // The parallel replay ended early: a stop, or a lost connection.
    Outcome endedFile() {
        if (context_.stopRequested()) return canceledFile();
        lost_ = true;
        return Outcome::Lost;
    }

    // What ends a file at once: a stop, or the loss of the connection.
    std::optional<Outcome> interrupted() {
        if (context_.stopRequested()) return canceledFile();
        if (lost_) return Outcome::Lost;
        return std::nullopt;
    }

    // A stop: what was read but not sent is dropped, as if it had not been read.
    Outcome canceledFile() {
        sender_.discard();
        return Outcome::Canceled;
    }

    BatchSender::AfterFailure onStatementFailed(const std::string& statement, const SessionError& error) {
        if (context_.stopRequested()) return BatchSender::AfterFailure::SkipRest;
        if (error.connectionLost()) {
            // Every later statement would fail the same way: one line, and the run ends.
            if (!lost_.exchange(true)) {
                say(kLogError, kConnectionLostLogText);
                say(kLogWarning, error.logText());
            }
            return BatchSender::AfterFailure::SkipRest;
        }
        statementFailed(statement, error.logText());
        // A stop seen by then ends the batch before its next statement.
        if (context_.stopRequested()) return BatchSender::AfterFailure::SkipRest;
        if (plan_.continue_on_sql_error) return BatchSender::AfterFailure::Continue;
        file_stop_ = true;
        // Each statement is a reader batch of its own: the next one is still sent.
        return plan_.statementAtATime() ? BatchSender::AfterFailure::Continue : BatchSender::AfterFailure::SkipRest;
    }

    RunContext& context_;
    const RestorePlan plan_;
    const SqlFileReaderFactory& make_reader_;
    MySqlSession session_;
    BatchSender sender_{session_};
    std::atomic<bool> file_stop_ = false;  // a failure with the SQL flag clear: the run stops after this file
    std::atomic<bool> lost_ = false;       // a connection is gone
    size_t max_statement_ = SIZE_MAX;
    std::atomic<long long> failed_ = 0;
    std::mutex log_mutex_;
    bool parallel_ = false;
    std::string database_;  // the main connection's at the start
    std::unique_ptr<RowLoaders> loaders_;
    std::unique_ptr<ParallelReplay> replay_;
};

}  // namespace

EngineResult runRestoreFromFiles(RunContext& context, const SqlFileReaderFactory& make_reader) {
    RestoreRun run(context, restorePlanOf(context.task()), make_reader);
    return run.run();
}

}  // namespace keelvault
