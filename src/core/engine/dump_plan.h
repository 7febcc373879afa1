#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/backup_naming.h"
#include "core/engine/dump_file.h"
#include "core/engine/dump_statements.h"
#include "core/model/task.h"
#include "core/model/task_time.h"

namespace keelvault {

// The statements around the rows of each table: each switches something off
// before the rows and back on after them.
struct RowWrapping {
    bool disable_keys = false;    // ALTER TABLE ... DISABLE KEYS, then ENABLE KEYS
    bool lock_for_write = false;  // LOCK TABLES ... WRITE, then UNLOCK TABLES
    bool autocommit_off = false;  // SET AUTOCOMMIT=0, then COMMIT
};

// What a backup or a copy does, read from the task's options in one place.
// The fields under "fitted" follow from the servers' versions as well and
// are set by fitTo() once both are known.
struct DumpPlan {
    // The files of a backup.
    DumpForm form = DumpForm::Sql;
    BackupLayout layout = BackupLayout::OneFile;
    bool lf_only = false;
    bool compress = false;  // SQL files are gzipped
    int gzip_level = 0;     // 1..9 as the files are written; 0 when not, or no level gzip knows
    // The option bytes as the backup record keeps them.
    uint8_t stored_file_mode = kNewFilesEachTime;
    uint8_t stored_file_type = kFileTypeSql;

    // The source server.
    bool flush_logs = false;
    bool flush_tables = false;
    bool lock_tables = false;  // LOCK TABLES ... READ LOCAL around each table
    // Every transactional table is read in one snapshot taken at one moment;
    // nothing that would end its transaction (LOCK TABLES, FLUSH) is sent.
    bool consistent_snapshot = false;
    bool set_charset = false;  // the character-set step, server and database level
    bool new_tables = false;
    bool new_databases = false;

    // Each database.
    bool charset_lines = false;  // SET lines naming the character set
    bool create_database = false;

    // Each table.
    bool structure = false;
    bool records = false;
    bool drop_table = false;
    bool delete_rows = false;
    bool complete_insert = false;
    bool multiple_rows = false;  // up to ten rows a statement
    InsertKind insert_kind;
    BufferMode buffer_mode = kBufferNone;
    size_t batch_statements = 1;  // statements a batch of kBufferRecords holds
    RowWrapping wrapping;

    // The session lines.
    bool unique_checks = false;
    bool foreign_key_checks = false;
    bool sql_notes = false;

    // Names as asked for; whether they can be is fitted.
    bool quote_names = false;
    // Column names are quoted by their own option (a copy) rather than by the
    // quoting of names (a backup file).
    bool columns_by_own_option = false;
    bool keyword_columns = false;

    // Fitted to the servers.
    bool quote = false;               // names in backquotes
    bool show_create = true;          // the server gives SHOW CREATE TABLE
    bool set_names = true;            // SET NAMES after the SET CHARACTER_SET lines
    bool charset_clause = true;       // CREATE DATABASE may name its character set
    bool source_utc = false;          // the source session reads TIMESTAMP values in UTC
    bool time_zone = false;           // the session lines set the time zone too
    bool quote_column_list = false;   // the column list of complete INSERTs
    bool quote_read_columns = false;  // the columns named when not all are read (hidden, generated)

    // Sets the fitted fields. A backup file is replayed on a server like its
    // source, so a backup passes the source version twice.
    void fitTo(unsigned long source_version, unsigned long destination_version);
    // The session lines of a run whose server character set is `charset`
    // (empty when the character-set step was not made).
    SessionSettings session(const std::string& charset) const;
    // The SET lines of a database whose connection character set is `charset`.
    std::vector<std::string> databaseCharsetStatements(const std::string& charset) const;
};

// The plan of a backup to files.
DumpPlan backupPlanFor(const CBackupOptions& options, const CBufferOptions& buffer);

// The plan of a copy (types 2, 3, 7 and 8): the statements of a backup plus
// where they go.
struct CopyPlan {
    DumpPlan dump;
    bool restore = false;           // the restore kinds: their wording, and the stored selection as it is
    bool another_database = false;  // the first database only, into the task's destination database
    bool new_database = false;      // the destination name has placeholders
    std::string destination_database;

    // The destination database a source database is copied into.
    std::string destinationFor(const std::string& database, const std::string& task_name, const std::string& host,
                               const TaskTime& start) const;
};

CopyPlan copyPlanFor(const CTask& task);

}  // namespace keelvault
