#include "core/engine/backup_files_engine.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/engine/backup_digests.h"
#include "core/engine/backup_naming.h"
#include "core/engine/dump_plan.h"
#include "core/engine/dump_statements.h"
#include "core/engine/dump_writer.h"
#include "core/engine/mysql_session.h"
#include "core/engine/progress_plan.h"
#include "core/engine/selection_resolver.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/platform/safe_files.h"
#include "core/scheduler/retention.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

std::string formatCount(const char* format, long long value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// A file of the run, closed and waiting under its temporary name until the
// run knows whether the backup is complete.
struct FinishedFile {
    std::string path;                      // the name it is meant to have
    std::string temp;                      // where it lies; empty when written in place (a device)
    bool whole = false;                    // every table in it was written whole
    std::vector<TableDigestEntry> tables;  // digests of the tables in it
};

// How backing up one database ended.
enum class Flow { Go, Stop, Lost };

class BackupRun {
public:
    BackupRun(RunContext& context, unsigned long version_override)
        : context_(context),
          task_(context.task()),
          options_(task_.backup_options),
          plan_(backupPlanFor(options_, task_.buffer_options)),
          layout_(plan_.layout),
          file_(plan_.form, plan_.lf_only) {
        session_.setVersionOverride(version_override);
    }

    // Files of a run left early are no backup.
    ~BackupRun() {
        for (const FinishedFile& file : finished_) {
            if (!file.temp.empty()) ::unlink(file.temp.c_str());
        }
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

        if (task_.databases.empty()) return failure("There are not any databases to backup!");
        std::error_code ec;
        std::filesystem::create_directory(backupDataFolderPath(context_.env().data_folder), ec);
        if (layout_ != BackupLayout::SameFile && !prepareBackupFolder(options_, start_, folder_)) {
            return failure("Backup directory name is empty!");
        }

        if (context_.stopRequested()) return canceled();
        context_.log(kLogInfo, "Connecting to the source MySQL server (" + task_.source.host + ")... ");
        session_.registerWith(context_);
        if (!session_.open(task_.source)) {
            if (auto line = connectFailureLine(session_, context_.stopToken())) return failure(*line);
            return canceled();
        }
        context_.log(kLogInfo, connectSucceededLogText(session_.versionText()));
        if (context_.stopRequested()) return canceled();

        // A backup file is replayed on a server like its source.
        plan_.fitTo(session_.versionNumber(), session_.versionNumber());
        DumpSource source{task_.source, session_.versionText(), start_, {}};
        if (plan_.set_charset) source.server_charset = session_.applyServerCharset().connection;
        if (plan_.source_utc) session_.execute(utcTimeZoneStatement());
        writer_.emplace(session_, context_, plan_, std::move(source));

        context_.log(kLogInfo, "Backing up the selected databases and tables...");
        if (singleFile() && !openFile(singleFilePath())) {
            file_.abandon(false);
            session_.close();
            return EngineResult::Failed;
        }
        if (plan_.flush_logs) session_.execute("FLUSH LOGS");

        const std::vector<CDatabaseItem> working =
            resolveSelection(session_, task_.databases, plan_.new_tables, plan_.new_databases);
        for (const LeftOutTables& left_out : tablesLeftOut(session_, working)) {
            context_.log(kLogWarning, leftOutLogText("Not in the selection, so not backed up: ", left_out));
        }
        for (const CDatabaseItem& database : working) {
            if (database.selected != kNotSelected) planSelectedTables(session_, database, context_.progress());
        }
        for (const CDatabaseItem& database : working) {
            if (database.selected == kNotSelected) continue;
            if (context_.stopRequested()) return canceled();
            const Flow flow = backupDatabase(database);
            // A stop cancels the connection, so what looks lost then is the stop.
            if (flow == Flow::Stop || context_.stopRequested()) return canceled();
            if (flow == Flow::Lost) return connectionLost();
        }
        if (singleFile()) finishFile();
        session_.close();

        // Only a backup that holds everything selected is one: anything
        // less is neither put in place nor recorded, so retention never
        // deletes a good copy in its favour.
        if (!complete_ || writer_->objectsLeftOut() > 0 || !placeFiles()) {
            setAside();
            return EngineResult::Finished;
        }
        if (plan_.compress) logCompression();
        writeDigests();
        recordBackup();
        applyRetention(task_, context_.env());
        return EngineResult::Finished;
    }

private:
    bool singleFile() const { return layout_ == BackupLayout::SameFile || layout_ == BackupLayout::OneFile; }

    EngineResult failure(const std::string& message) {
        context_.log(kLogError, message);
        file_.abandon(false);
        session_.close();
        return EngineResult::Failed;
    }

    EngineResult canceled() {
        session_.close();
        stopWithOpenFile();
        task_.run_now = 0;
        return EngineResult::Canceled;
    }

    // Nothing more can be read: one line says so, rather than a failure for
    // every table left.
    EngineResult connectionLost() {
        context_.log(kLogError, kConnectionLostLogText);
        session_.close();
        stopWithOpenFile();
        return EngineResult::Failed;
    }

    void stopWithOpenFile() {
        if (file_.isOpen()) {
            countOutput();
            FinishedFile cut{file_.path(), {}, false, {}};
            file_.detach(cut.temp);
            finished_.push_back(std::move(cut));
        }
        setAside();
    }

    // The run made no backup: its files are neither put in place nor
    // recorded. New files stay beside their names as ".incomplete"; in
    // same-file mode the last complete backup stays as it was.
    void setAside() {
        for (FinishedFile& file : finished_) {
            if (file.temp.empty()) continue;
            if (layout_ == BackupLayout::SameFile) {
                ::unlink(file.temp.c_str());
                context_.log(kLogError,
                             "The backup file is not complete; the last complete backup is kept - " + file.path);
                continue;
            }
            // Never over another run's file of the same name.
            const std::string kept = placeFile(file.temp, file.path + ".incomplete", false);
            if (kept.empty()) {
                ::unlink(file.temp.c_str());
                context_.log(kLogError, "The backup file is not complete and was removed - " + file.path);
            } else if (file.whole) {
                context_.log(kLogError, "The backup is not complete; its file is kept as " + kept);
            } else {
                context_.log(kLogError, "The backup file is not complete and is kept as " + kept);
            }
        }
        finished_.clear();
    }

    // Puts the files of a complete backup under their names. Same-file mode
    // writes over its one file; a new file never takes the name of an
    // existing one (another run of the same second, another task's backup)
    // but the first free numbered name, and that is the name recorded.
    bool placeFiles() {
        const bool replace = layout_ == BackupLayout::SameFile;
        for (size_t i = 0; i < finished_.size(); ++i) {
            FinishedFile& file = finished_[i];
            const std::string placed = file.temp.empty() ? file.path : placeFile(file.temp, file.path, replace);
            if (placed.empty()) {
                context_.log(kLogError, "Failed to put the backup file in place! - " + file.path);
                // The ones already in place go aside with the rest.
                for (size_t j = 0; j < i && !replace; ++j) finished_[j].temp = written_[j];
                written_.clear();
                return false;
            }
            file.temp.clear();
            for (TableDigestEntry& table : file.tables) table.file = placed;
            written_.push_back(placed);
        }
        return true;
    }

    // A name format without %DATABASE% or %TABLE% gives every file of a
    // per-database or per-table run the same name; the later ones are
    // numbered rather than written over what this run has just written.
    std::string newFilePath(const std::string& database, const std::string& table) {
        const std::string path =
            backupFilePath(folder_, options_, BackupNameValues{task_name_, task_.source.host, database, table, start_});
        if (run_paths_.insert(path).second) return path;
        for (int n = 2;; ++n) {
            std::string numbered = numberedPath(path, n);
            if (run_paths_.insert(numbered).second) return numbered;
        }
    }

    std::string singleFilePath() {
        return layout_ == BackupLayout::SameFile ? options_.same_file_path : newFilePath("", "");
    }

    // Creates a file and writes its header; failures are logged.
    bool openFile(std::string path) {
        file_cut_short_ = false;
        digests_from_ = writer_->digests().size();
        const int level = plan_.gzip_level;
        if (level != 0) path += ".gz";
        if (!file_.create(path, level, context_.settings().file_mode)) {
            context_.log(kLogError, "Failed to create the backup file! - " + path);
            complete_ = false;
            return false;
        }
        if (writer_->writeHeader(file_)) return true;
        complete_ = false;
        return false;
    }

    // The bytes of the file being finished go into the run's total.
    void countOutput() {
        context_.progress().setOutputBytes(static_cast<int64_t>(file_.bytesWritten()));
        context_.progress().closeOutput();
    }

    // Writes the footer and closes the file; it waits beside its name until
    // the run knows whether the backup is complete. A file that failed on
    // the way, or holds a table cut short, makes the backup incomplete.
    void finishFile() {
        if (!file_.isOpen()) return;
        FinishedFile done{file_.path(), {}, false, {}};
        done.whole = !file_.failed() && writer_->writeFooter(file_) && !file_cut_short_;
        countOutput();
        if (!file_.detach(done.temp) && done.whole) {
            context_.log(kLogError, "Failed to write the end of the backup file! - " + done.path);
            done.whole = false;
        }
        if (!done.whole) complete_ = false;
        done.tables.assign(writer_->digests().begin() + static_cast<std::ptrdiff_t>(digests_from_),
                           writer_->digests().end());
        finished_.push_back(std::move(done));
    }

    // `flow`, unless the session's last call found the connection gone.
    Flow unlessLost(Flow flow) const { return session_.error().connectionLost() ? Flow::Lost : flow; }

    Flow backupDatabase(const CDatabaseItem& database) {
        const std::string& name = database.name;
        context_.log(kLogInfo, "Backing up the database " + name + "...");
        if (!session_.selectDatabase(name)) {
            context_.log(kLogError, "Failed to use database " + name);
            context_.log(kLogWarning, session_.error().logText());
            complete_ = false;
            return unlessLost(Flow::Go);
        }
        CharsetStep charset;
        if (plan_.set_charset) charset = session_.applyDatabaseCharset();
        // Values read back for a verify must be read in the same character set.
        session_.queryValue("SELECT @@CHARACTER_SET_RESULTS", read_charsets_[name]);
        if (layout_ == BackupLayout::PerDatabase && !openFile(newFilePath(name, ""))) {
            finishFile();
            return unlessLost(Flow::Go);
        }
        if (layout_ != BackupLayout::PerTable) {
            if (file_.failed()) return Flow::Go;
            if (!writer_->writeDatabaseBlock(file_, name, charset.connection, charset.name)) {
                complete_ = false;
                if (layout_ == BackupLayout::PerDatabase) finishFile();
                return Flow::Go;
            }
        }
        writer_->beginDatabase(name, database.selected == kWholeDatabase);
        std::vector<DumpFile::PendingView> database_views;
        for (const CTableItem* table : tablesInReplayOrder(database, writer_->catalogue())) {
            if (context_.stopRequested()) return Flow::Stop;
            // A file that failed is given up; its remaining tables are skipped.
            if (layout_ != BackupLayout::PerTable && file_.failed()) break;
            const char* what = table->kind == kKindView ? "Backing up the view " : "Backing up the table ";
            context_.log(kLogInfo, what + name + "." + table->table + "...");
            if (layout_ == BackupLayout::PerTable) {
                if (!openFile(newFilePath(name, table->table)) ||
                    !writer_->writeDatabaseBlock(file_, name, charset.connection, charset.name)) {
                    complete_ = false;
                    finishFile();
                    continue;
                }
            }
            context_.progress().beginTable(name, table->table, -1);
            const TableResult result = writer_->writeTable(file_, name, table->table);
            context_.progress().endTable();
            if (result == TableResult::Canceled) return Flow::Stop;
            // Failed before its first byte or after its first rows, the
            // table is not in the file whole.
            if (result == TableResult::Failed) {
                file_cut_short_ = true;
                complete_ = false;
                if (unlessLost(Flow::Go) == Flow::Lost) return Flow::Lost;
            }
            if (layout_ == BackupLayout::PerTable) {
                // A view's file holds its stand-in; the view itself may select
                // from tables of later files, so it waits for the last file.
                for (DumpFile::PendingView& view : file_.pending_views) database_views.push_back(std::move(view));
                file_.pending_views.clear();
                finishFile();
            }
            if (context_.stopRequested()) return Flow::Stop;
        }
        finishDatabase(name, charset, std::move(database_views));
        return unlessLost(Flow::Go);
    }

    // The routines, events and views of a database, after its tables.
    void finishDatabase(const std::string& name, const CharsetStep& charset,
                        std::vector<DumpFile::PendingView> database_views) {
        if (layout_ == BackupLayout::PerTable) {
            // With a file per table they come in a file of their own.
            if (writer_->hasRoutinesOrEvents() || !database_views.empty()) {
                if (openFile(newFilePath(name, "")) &&
                    writer_->writeDatabaseBlock(file_, name, charset.connection, charset.name) &&
                    writer_->writeRoutinesAndEvents(file_, name)) {
                    file_.pending_views = std::move(database_views);
                } else {
                    complete_ = false;
                }
                finishFile();
            }
        } else if (!file_.failed()) {
            writer_->writeRoutinesAndEvents(file_, name);
        }
        if (layout_ == BackupLayout::PerDatabase) finishFile();
    }

    // Files are compressed as they are written; the run's log still shows
    // the compression step with its counts. A level gzip does not know
    // leaves the files uncompressed, each reported with code 102.
    void logCompression() {
        context_.log(kLogInfo,
                     formatCount("Compressing %lld SQL backup files...", static_cast<long long>(written_.size())));
        long long compressed = 0;
        for (const std::string& path : written_) {
            if (plan_.gzip_level != 0) {
                ++compressed;
                continue;
            }
            context_.log(kLogError, "Failed to compress the SQL file! Error No: 102, File: " + path);
        }
        context_.log(kLogInfo, formatCount("Compress %lld SQL backup files successfully.", compressed));
    }

    // The side file of the digests: every table whose rows the backup holds,
    // with the file it is in, so a verify names any of them that is missing.
    void writeDigests() {
        if (written_.empty()) return;
        BackupDigests digests;
        digests.task = task_name_;
        digests.run_time = start_;
        for (const FinishedFile& file : finished_) {
            for (TableDigestEntry entry : file.tables) {
                entry.charset = read_charsets_[entry.database];
                digests.tables.push_back(std::move(entry));
            }
        }
        const std::string path = backupDigestsPath(written_);
        if (!saveBackupDigests(path, digests)) {
            context_.log(kLogWarning, "Failed to write the digests of the backup; it cannot be verified - " + path);
        }
    }

    void recordBackup() {
        // Nothing selected, nothing written: no backup to count.
        if (written_.empty()) return;
        CBackupRecord record;
        record.year = start_.year;
        record.month = start_.month;
        record.day = start_.day;
        record.hour = start_.hour;
        record.minute = start_.minute;
        record.second = start_.second;
        record.file_mode = plan_.stored_file_mode;
        record.file_type = plan_.stored_file_type;
        record.reserved = 0;
        record.subdirectory = folder_.subdirectory;
        record.files = written_;
        std::lock_guard lock(task_.mutex());
        task_.backups.push_back(std::move(record));
    }

    RunContext& context_;
    CTask& task_;
    const CBackupOptions options_;
    DumpPlan plan_;
    const BackupLayout layout_;
    TaskTime start_;
    BackupFolder folder_;
    MySqlSession session_;
    std::optional<DumpWriter> writer_;
    DumpFile file_;
    std::vector<FinishedFile> finished_;                // files closed so far, not yet in place
    std::vector<std::string> written_;                  // the names the backup's files got
    std::set<std::string> run_paths_;                   // every new file name this run has used
    std::map<std::string, std::string> read_charsets_;  // database -> character set its rows were read in
    std::string task_name_;
    size_t digests_from_ = 0;      // the first digest of the open file
    bool file_cut_short_ = false;  // the open file lacks a table, or part of one
    bool complete_ = true;         // everything selected has been written whole so far
};

}  // namespace

EngineResult runBackupToFiles(RunContext& context, unsigned long version_override) {
    BackupRun run(context, version_override);
    return run.run();
}

}  // namespace keelvault
