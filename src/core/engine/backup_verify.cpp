#include "core/engine/backup_verify.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/engine/batch_sender.h"
#include "core/engine/mysql_session.h"
#include "core/engine/scratch_account.h"
#include "core/engine/script_reader.h"
#include "core/engine/sql_quote.h"
#include "core/engine/table_columns.h"
#include "core/engine/table_digest.h"
#include "core/engine/verify_read_back.h"
#include "core/engine/verify_statements.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

constexpr size_t kMaxDatabaseName = 64;
constexpr size_t kStatementHead = 200;  // of a failed statement, in its log line
// Rows go to the scratch tables in batches larger than a restore's: every
// batch costs a question about its table's engine and a commit, which on a
// large table took a quarter of the verify with 1,000 rows a batch.
constexpr size_t kBatchStatements = 100000;
constexpr size_t kBatchBytes = 4 << 20;

bool endsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    }
    return true;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool sameServer(const CServerSettings& a, const CServerSettings& b) {
    const auto host = [](std::string h) {
        for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return h == "localhost" || h == "::1" ? std::string("127.0.0.1") : h;
    };
    return a.port == b.port && host(a.host) == host(b.host);
}

// The server refused a statement for want of a right: the temporary
// account has none outside the scratch databases.
bool isAccessDenied(unsigned int error) {
    switch (error) {
        case kErrorDatabaseAccessDenied:
        case kErrorAccessDenied:
        case kErrorTableAccessDenied:
        case kErrorColumnAccessDenied:
        case kErrorSpecificAccessDenied:
        case kErrorRoutineAccessDenied:
            return true;
        default:
            return false;
    }
}

std::string head(const std::string& statement) {
    return statement.size() <= kStatementHead ? statement : statement.substr(0, kStatementHead) + "...";
}

// How a step of the verify ended: nullopt when it may go on, otherwise the
// report the verify ends with (its line already logged).
using Ending = std::optional<VerifyReport>;

class VerifyRun {
public:
    VerifyRun(RunContext& context, const VerifyRequest& request)
        : context_(context), request_(request), progress_(context.progress()) {
        sender_.setJoinRows(true);
        sender_.setLimits(kBatchStatements, kBatchBytes);
        sender_.setFailureHandler([this](const std::string& statement, const SessionError& error) {
            return statementFailed(statement, error);
        });
        sender_.setSentHandler([this](const std::string&, bool ok) { statementSent(ok); });
    }

    ~VerifyRun() { cleanUp(); }

    // Drops what this verify created, as the saved server's user on a fresh
    // connection (the ones in use may have been cancelled or lost).
    void cleanUp() {
        read_back_.reset();
        scratch_.close();
        session_.close();
        if (created_.empty() && !account_.exists()) return;
        MySqlSession session;
        session.setTimeouts(context_.settings().timeouts);
        if (!session.open(request_.target)) {
            if (!created_.empty()) {
                line(kLogError, "Cannot reconnect to drop the scratch databases; drop them by hand:");
                for (const std::string& name : created_) line(kLogError, "  " + name);
            }
            if (account_.exists()) {
                line(kLogError,
                     "Cannot reconnect to drop the temporary account; drop it by hand: " + account_.accountText());
            }
            created_.clear();
            account_ = ScratchAccount{};
            return;
        }
        for (const std::string& name : created_) {
            if (!session.execute("DROP DATABASE IF EXISTS " + quoteName(name, true))) {
                line(kLogError, "Failed to drop the scratch database " + name + "  " + session.error().logText());
            }
        }
        created_.clear();
        if (const Status dropped = account_.drop(session); !dropped) {
            line(kLogError, "Failed to drop the temporary account " + account_.accountText() + "  " + dropped.error());
            account_ = ScratchAccount{};
        }
    }

    VerifyReport run() {
        const std::string digests_path = backupDigestsPath(request_.record);
        if (request_.record.file_type == kFileTypePhp) return failed("cannot verify PHP backups");
        const std::optional<BackupDigests> digests = loadBackupDigests(digests_path);
        if (!digests) return failed("the backup has no digests; it cannot be verified");
        digests_ = *digests;
        for (const TableDigestEntry& t : digests_.tables) unrestored_.insert({t.database, t.table});
        // Each recorded table is restored, then compared, weighing its rows both times.
        for (int pass = 0; pass < 2; ++pass) {
            for (const TableDigestEntry& t : digests_.tables) {
                progress_.planTable(t.database, t.table, static_cast<int64_t>(t.rows));
            }
        }
        same_server_ = sameServer(request_.source, request_.target);
        source_names_.insert(request_.source_databases.begin(), request_.source_databases.end());

        if (stopped()) return canceled();
        for (MySqlSession* session : {&session_, &scratch_}) session->registerWith(context_);
        line(kLogInfo, "Connecting to the MySQL server (" + request_.target.host + ")... ");
        if (!session_.open(request_.target)) {
            if (auto line = connectFailureLine(session_, context_.stopToken())) return failed(*line);
            return canceled();
        }
        if (stopped()) return canceled();
        if (Ending end = openScratchSession()) return *end;
        const unsigned long long packet = scratch_.maxAllowedPacket();
        max_statement_ = packet > 1 ? static_cast<size_t>(packet - 1) : SIZE_MAX;
        // Tables come in any order; a foreign key to a later one must not stop them.
        scratch_.execute("SET FOREIGN_KEY_CHECKS=0");

        for (const std::string& file : request_.record.files) {
            if (stopped()) return stop();
            if (Ending end = replayFile(file)) return *end;
        }
        restoredTable({});  // the last table restored is done
        // Tables whose statements never came count as restored all the same.
        for (const auto& [database, table] : unrestored_) {
            progress_.beginTable(database, table, 0);
            progress_.endTable();
        }
        if (skipped_ > 0) {
            line(kLogInfo, "Views, triggers, routines and events are not compared; " + std::to_string(skipped_) +
                               (skipped_ == 1 ? " statement was" : " statements were") + " not restored.");
        }
        return compare();
    }

private:
    // The connection every statement of the backup goes through: a
    // temporary account that reaches the scratch databases and nothing else.
    Ending openScratchSession() {
        if (const Status made = account_.create(session_); !made) return stoppedOr(made.error());
        const std::string account = account_.accountText();
        line(kLogInfo, "Restoring as the temporary account " + account);
        if (const Status granted = account_.grant(session_, scratchGrantPattern(static_cast<long>(::getpid())));
            !granted) {
            return stoppedOr(granted.error());
        }
        if (!scratch_.open(account_.connectionSettings(request_.target))) {
            return stoppedOr("cannot connect as the temporary account " + account + "  " + scratch_.error().logText());
        }
        // Another account of a matching name and host would have other rights.
        std::string current;
        if (!scratch_.queryValue("SELECT CURRENT_USER()", current) ||
            !sameNoCase(current, account_.user() + "@" + account_.host())) {
            return stoppedOr("the server did not log in the temporary account " + account);
        }
        read_back_ = std::make_unique<VerifyReadBack>(scratch_, context_, account_.connectionSettings(request_.target));
        // The statements of the file are checked as this mode and character set read them.
        scratch_.execute(kVerifySessionSqlMode);
        read_charset_ = scratch_.versionNumber() >= kVersionUtf8mb4 ? "utf8mb4" : "utf8";
        scratch_.setCharacterSet(read_charset_);
        return std::nullopt;
    }

    void line(uint8_t level, const std::string& text) { context_.log(level, text); }
    bool stopped() const { return context_.stopRequested(); }

    VerifyReport failed(const std::string& error) {
        line(kLogError, "Verify failed: " + error);
        VerifyReport report;
        report.status = VerifyStatus::Failed;
        report.error = error;
        report.summary = "Verify failed: " + error;
        return report;
    }
    // Said at once: the scratch databases are dropped after it.
    VerifyReport canceled() {
        context_.logCanceled();
        VerifyReport report;
        report.status = VerifyStatus::Canceled;
        report.summary = "Verify canceled";
        return report;
    }
    // A step that failed because a stop cancelled its server call is a stop.
    VerifyReport stoppedOr(const std::string& error) { return stopped() ? canceled() : failed(error); }

    bool nameTaken(const std::string& name) {
        if (same_server_ && source_names_.count(name)) return true;
        std::string count;
        const std::string query =
            "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + escapeStringLiteral(name) + "'";
        return !scratch_.queryValue(query, count) || count != "0";
    }

    // The scratch database of a database of the backup, created on first use.
    Ending ensureScratch(const std::string& database, const std::string& create_tail) {
        if (scratch_names_.count(database)) return std::nullopt;
        std::string name;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            name = scratchDatabaseName(static_cast<long>(::getpid()), next_++, database);
            if (!nameTaken(name)) break;
            name.clear();
        }
        if (name.empty()) return failed("no free scratch database name for " + database);
        // Dropped at the end unless the server said it made nothing.
        created_.push_back(name);
        if (!scratch_.execute("CREATE DATABASE " + quoteName(name, true) + create_tail)) {
            const SessionError error = scratch_.error();
            if (!error.fromClient()) created_.pop_back();
            return stoppedOr("cannot create the scratch database " + name + "  " + error.logText());
        }
        scratch_names_[database] = name;
        return std::nullopt;
    }

    Ending useScratch(const std::string& database) {
        if (Ending end = ensureScratch(database, "")) return end;
        if (!scratch_.selectDatabase(scratch_names_[database])) {
            return stoppedOr("cannot use the scratch database " + scratch_names_[database] + "  " +
                             scratch_.error().logText());
        }
        current_ = database;
        return std::nullopt;
    }

    // Files without a USE of their own hold the one database their tables were recorded under.
    Ending useDatabaseOfFile(const std::string& file) {
        std::set<std::string> databases;
        for (const TableDigestEntry& t : digests_.tables)
            if (t.file == file) databases.insert(t.database);
        if (databases.size() != 1) return std::nullopt;  // the statement fails and says why
        return useScratch(*databases.begin());
    }

    Ending replayFile(const std::string& file) {
        line(kLogInfo, "Restoring...  " + file);
        const bool gzip = endsWithNoCase(file, ".gz");
        SqlFileReader reader;
        reader.setMaxStatementSize(max_statement_);
        if (!reader.open(file, gzip)) {
            line(kLogError, gzip ? gzipFailedLogText(kGzipCannotOpen, file) : "Failed to open the file! - " + file);
            return std::nullopt;
        }
        current_.clear();
        VerifyStatementFeed feed(reader);
        VerifyStatementFeed::Item item;
        while (feed.next(item)) {
            if (stopped()) return stop();
            switch (item.kind) {
                case VerifyStatementFeed::Item::Kind::Statement:
                    if (Ending end = runStatement(file, std::move(item.text), item.classified)) return end;
                    break;
                case VerifyStatementFeed::Item::Kind::ReadFault:
                    // What was read before the fault goes first, so the log keeps its order.
                    if (Ending end = flush()) return end;
                    line(kLogError, item.damaged ? gzipFailedLogText(kGzipDamaged, file)
                                                 : "Failed to get some SQL statement from the file! - " + file);
                    break;
                case VerifyStatementFeed::Item::Kind::Oversized:
                    if (Ending end = flush()) return end;
                    line(kLogError, "Failed to execute the SQL statement: " + head(item.text) +
                                        "  (larger than the server's max_allowed_packet)");
                    break;
            }
        }
        if (Ending end = flush()) return end;
        restoredTable({});
        return std::nullopt;
    }

    Ending runStatement(const std::string& file, std::string statement, const ClassifiedStatement& c) {
        // What the statement does, or says in the log, comes after what is queued.
        if (c.action != VerifyAction::Run || (c.table_statement && current_.empty())) {
            if (Ending end = flush()) return end;
        }
        switch (c.action) {
            case VerifyAction::Skip:
                ++skipped_;
                if (c.table_statement) {
                    if (current_.empty()) {
                        if (Ending end = useDatabaseOfFile(file)) return end;
                    }
                    not_restored_.insert({current_, c.name});
                    line(kLogInfo,
                         "The table " + c.name +
                             " keeps its rows elsewhere (another server or other tables); it is not restored.");
                }
                return std::nullopt;
            case VerifyAction::Refuse:
                return refuse("A statement of the backup is not one a backup writes; it is not run: " +
                              head(statement));
            case VerifyAction::Qualified:
                if (same_server_ && source_names_.count(c.name)) {
                    return failed("refused: a statement of the backup writes to the source database " + c.name +
                                  " on its own server");
                }
                return refuse("A statement names the database " + c.name + "; it is not run: " + head(statement));
            case VerifyAction::CreateDatabase:
                return ensureScratch(c.name, c.tail);
            case VerifyAction::UseDatabase:
                return useScratch(c.name);
            case VerifyAction::DropDatabase:  // only the scratch copy could be meant; it stays until the end
            case VerifyAction::KeepSetting:
                return std::nullopt;
            case VerifyAction::Run:
                break;
        }
        if (c.table_statement && current_.empty()) {
            if (Ending end = useDatabaseOfFile(file)) return end;
        }
        if (c.table_statement && not_restored_.count({current_, c.name})) {
            if (Ending end = flush()) return end;
            return refuse("A statement works on the table " + c.name +
                          ", which is not restored; it is not run: " + head(statement));
        }
        if (c.table_statement) {
            const std::pair<std::string, std::string> table{current_, c.name};
            // The queued rows are the open table's: they count for it before it ends.
            if (restoring_ && *restoring_ != table) {
                if (Ending end = flush()) return end;
            }
            restoredTable(table);
        }
        progress_.addStatements();
        progress_.addBytes(static_cast<int64_t>(statement.size()));
        queued_rows_.push_back(restoring_ ? static_cast<int64_t>(c.rows) : 0);
        sender_.add(std::move(statement));
        return afterSending();
    }

    // Sends what is queued; what the server refused is in the log by then.
    Ending flush() {
        sender_.flush();
        return afterSending();
    }

    Ending afterSending() {
        // The statements still queued are the last ones given to the sender.
        while (queued_rows_.size() > sender_.queued()) queued_rows_.pop_front();
        if (stopped()) return stop();
        if (lost_) return failed("lost the connection to the server");
        return std::nullopt;
    }

    // A stop: what was read but not sent is dropped.
    VerifyReport stop() {
        sender_.discard();
        queued_rows_.clear();
        return canceled();
    }

    void statementSent(bool ok) {
        if (queued_rows_.empty()) return;
        if (ok && queued_rows_.front() > 0) progress_.addRows(queued_rows_.front());
        queued_rows_.pop_front();
    }

    BatchSender::AfterFailure statementFailed(const std::string& statement, const SessionError& error) {
        // A call cancelled by a stop is not the statement's fault.
        if (stopped()) return BatchSender::AfterFailure::SkipRest;
        line(kLogError, "Failed to execute the SQL statement: " + head(statement));
        line(kLogWarning, error.logText());
        if (error.connectionLost()) {
            lost_ = true;
            return BatchSender::AfterFailure::SkipRest;
        }
        // It reached past the scratch databases.
        if (isAccessDenied(error.number)) ++refused_;
        return BatchSender::AfterFailure::Continue;
    }

    Ending refuse(const std::string& text) {
        ++refused_;
        line(kLogError, text);
        return std::nullopt;
    }

    // The statements of a recorded table begin (and those of the one before
    // end): it counts as restored once. An empty table ends the one open.
    void restoredTable(const std::pair<std::string, std::string>& table) {
        if (restoring_ && *restoring_ == table) return;
        if (restoring_) {
            progress_.endTable();
            restoring_.reset();
        }
        if (table.second.empty() || unrestored_.erase(table) == 0) return;
        restoring_ = table;
        progress_.beginTable(table.first, table.second, expectedRows(table));
    }

    int64_t expectedRows(const std::pair<std::string, std::string>& table) const {
        for (const TableDigestEntry& t : digests_.tables)
            if (t.database == table.first && t.table == table.second) return static_cast<int64_t>(t.rows);
        return -1;
    }

    VerifyReport compare() {
        VerifyReport report;
        // The values were written in UTC (see the dump's session lines).
        scratch_.execute("SET TIME_ZONE='+00:00'");
        size_t equal = 0;
        for (const TableDigestEntry& expected : digests_.tables) {
            if (stopped()) return canceled();
            TableCheck check;
            check.expected = expected;
            progress_.beginTable(expected.database, expected.table, static_cast<int64_t>(expected.rows));
            if (Ending end = readBack(check)) return *end;
            progress_.endTable();
            if (check.verdict == TableVerdict::Equal) ++equal;
            line(check.verdict == TableVerdict::Equal ? kLogInfo : kLogError, check.lineText());
            report.tables.push_back(std::move(check));
        }
        const size_t different = report.tables.size() - equal;
        // A file with statements of its own is not the backup that was written, whatever its tables hold.
        const bool same = different == 0 && refused_ == 0;
        report.status = same ? VerifyStatus::Equal : VerifyStatus::Different;
        report.summary = "Verified " + std::to_string(report.tables.size()) +
                         (report.tables.size() == 1 ? " table: " : " tables: ") + std::to_string(equal) + " equal, " +
                         std::to_string(different) + " different";
        if (refused_ > 0) {
            report.summary += "; " + std::to_string(refused_) + (refused_ == 1 ? " statement" : " statements") +
                              " of the file refused";
        }
        line(same ? kLogInfo : kLogError, report.summary);
        return report;
    }

    Ending readBack(TableCheck& check) {
        const TableDigestEntry& expected = check.expected;
        const auto scratch = scratch_names_.find(expected.database);
        if (scratch == scratch_names_.end() || !scratch_.selectDatabase(scratch->second) ||
            scratch_.tableKind(expected.table) != kKindTable) {
            check.verdict = TableVerdict::Missing;
            return std::nullopt;
        }
        if (!expected.charset.empty() && scratch_.setCharacterSet(expected.charset)) {
            read_charset_ = expected.charset;
        } else if (!expected.charset.empty()) {
            line(kLogWarning,
                 "Cannot read in the character set " + expected.charset + "  " + scratch_.error().logText());
        }
        const std::string q = quoteName(expected.table, true);
        const std::string select = readTableColumns(scratch_, q).selectStatement(q, true);
        TableDigest digest;
        switch (read_back_->read(expected.table, select, expected.rows, read_charset_, digest,
                                 [this] { progress_.addRows(); })) {
            case VerifyReadBack::Outcome::Read:
                break;
            case VerifyReadBack::Outcome::NotOpened:
                line(kLogWarning, "Cannot read the table " + expected.table + "  " + scratch_.error().logText());
                check.verdict = TableVerdict::Missing;
                return std::nullopt;
            case VerifyReadBack::Outcome::Broke:
                if (stopped()) return canceled();
                return failed("cannot read the table " + expected.table + " back  " + read_back_->error().logText());
        }
        check.rows_read = digest.rows();
        if (digest.rows() != expected.rows) {
            check.verdict = TableVerdict::RowsDiffer;
        } else if (digest.hex() != expected.digest) {
            check.verdict = TableVerdict::ValuesDiffer;
        } else {
            check.verdict = TableVerdict::Equal;
        }
        return std::nullopt;
    }

    RunContext& context_;
    const VerifyRequest& request_;
    RunProgress& progress_;
    MySqlSession session_;      // the saved server's user: the account, and no statement of the file
    MySqlSession scratch_;      // the temporary account: every statement of the file
    std::string read_charset_;  // the client character set scratch_ talks in
    // Large tables are read back over more connections of the temporary account.
    std::unique_ptr<VerifyReadBack> read_back_;
    // Row statements of one table travel together; everything else alone, in order.
    BatchSender sender_{scratch_};
    std::deque<int64_t> queued_rows_;  // rows each statement given to the sender counts, until sent
    bool lost_ = false;                // the connection to the target is gone
    ScratchAccount account_;
    BackupDigests digests_;
    bool same_server_ = false;
    std::set<std::string> source_names_;
    std::map<std::string, std::string> scratch_names_;  // database of the backup -> its scratch database
    std::vector<std::string> created_;
    std::string current_;  // database of the backup selected last in this file
    int next_ = 1;
    size_t max_statement_ = SIZE_MAX;
    size_t skipped_ = 0;
    size_t refused_ = 0;  // statements not run, or denied to the temporary account
    std::set<std::pair<std::string, std::string>> not_restored_;  // database of the backup, table
    // Recorded tables (database, table) whose statements have not come yet,
    // and the one whose statements come now.
    std::set<std::pair<std::string, std::string>> unrestored_;
    std::optional<std::pair<std::string, std::string>> restoring_;
};

}  // namespace

VerifyRequest verifyRequestFor(const CTask& task, const CBackupRecord& record, const CServerSettings& target) {
    VerifyRequest request;
    request.record = record;
    request.source = task.source;
    for (const CDatabaseItem& database : task.databases) request.source_databases.push_back(database.name);
    request.target = target;
    return request;
}

std::string TableCheck::verdictText() const {
    switch (verdict) {
        case TableVerdict::Equal:
            return "equal";
        case TableVerdict::RowsDiffer:
            return "different: rows " + std::to_string(rows_read) + " of " + std::to_string(expected.rows);
        case TableVerdict::ValuesDiffer:
            return "different: values";
        case TableVerdict::Missing:
            break;
    }
    return "missing";
}

std::string TableCheck::lineText() const {
    return expected.database + "." + expected.table + ": " + verdictText();
}

VerifyReport verifyBackup(RunContext& context, const VerifyRequest& request) {
    VerifyRun run(context, request);
    VerifyReport report = run.run();
    run.cleanUp();
    return report;
}

EngineResult engineResultOf(const VerifyReport& report) {
    switch (report.status) {
        case VerifyStatus::Equal:
            return EngineResult::Finished;
        case VerifyStatus::Canceled:
            return EngineResult::Canceled;
        case VerifyStatus::Different:
        case VerifyStatus::Failed:
            break;
    }
    return EngineResult::Failed;
}

std::string verifyStartLine(const CServerSettings& target) {
    return "Verify the backup on " + target.connection_name;
}

OnDemandRun verifyRun(VerifyRequest request, std::string start_line, std::function<void(const VerifyReport&)> done) {
    auto report = std::make_shared<VerifyReport>();
    OnDemandRun run;
    // The verify's own lines end it: a summary, a failure or a stop.
    run.lines = RunLines{std::move(start_line), "", kRunKindVerify};
    run.engine = [request = std::move(request), report](RunContext& context) {
        *report = verifyBackup(context, request);
        return engineResultOf(*report);
    };
    run.done = [report, done = std::move(done)](const RunOutcome& outcome) {
        // Stopped before the verify began, or ended by an exception.
        if (outcome.result == EngineResult::Canceled && report->status != VerifyStatus::Canceled) {
            report->status = VerifyStatus::Canceled;
            report->summary = "Verify canceled";
        } else if (outcome.result == EngineResult::Failed && report->summary.empty()) {
            report->error = outcome.first_error;
            report->summary = "Verify failed: " + outcome.first_error;
        }
        if (done) done(*report);
    };
    return run;
}

std::string scratchDatabaseName(long pid, int n, const std::string& database) {
    std::string name = "kv_verify_" + std::to_string(pid) + "_" + std::to_string(n) + "_" + database;
    if (name.size() <= kMaxDatabaseName) return name;
    size_t cut = kMaxDatabaseName;
    // Back to the first byte of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

}  // namespace keelvault
