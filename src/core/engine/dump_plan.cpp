#include "core/engine/dump_plan.h"

#include "core/engine/mysql_session.h"

namespace keelvault {

namespace {

// The time zone statements exist from 4.1.3 on.
constexpr unsigned long kVersionTimeZone = 40103;

// What backups and copies read alike.
DumpPlan statementPlanFor(const CBackupOptions& o, const CBufferOptions& buffer) {
    DumpPlan plan;
    plan.flush_logs = o.flushLogs();
    plan.flush_tables = o.flushTables();
    plan.lock_tables = o.lockTables();
    plan.set_charset = o.setCharset();
    plan.new_tables = o.newTables();
    plan.new_databases = o.newDatabases();
    plan.charset_lines = o.setNames();
    plan.create_database = o.createDatabase();
    plan.structure = o.structure();
    plan.records = o.records();
    plan.drop_table = o.dropTable();
    plan.delete_rows = o.deleteRecords();
    plan.complete_insert = o.completeInsert();
    plan.multiple_rows = o.multipleRows();
    plan.insert_kind = InsertKind{o.replaceRows(), o.insertDelayed(), o.insertIgnore()};
    plan.buffer_mode = buffer.bufferMode();
    plan.batch_statements = buffer.batchRecords();
    plan.wrapping = RowWrapping{o.disableKeys(), o.addLockTables(), o.autocommit()};
    plan.unique_checks = o.uniqueChecks();
    plan.foreign_key_checks = o.foreignKeyChecks();
    plan.sql_notes = o.sqlNotes();
    plan.quote_names = o.quoteNames();
    plan.keyword_columns = o.keywordColumns();
    plan.consistent_snapshot = o.consistentSnapshot();
    if (plan.consistent_snapshot) {
        // Both would commit the snapshot's transaction on the spot; the
        // tables the snapshot cannot hold are locked together elsewhere.
        plan.lock_tables = false;
        plan.flush_tables = false;
    }
    return plan;
}

}  // namespace

void DumpPlan::fitTo(unsigned long source_version, unsigned long destination_version) {
    quote = quote_names && source_version >= kVersionQuoteNames;
    show_create = source_version >= kVersionShowCreateTable;
    set_names = source_version >= kVersionSetNames;
    charset_clause = destination_version >= kVersionSetNames;
    source_utc = source_version >= kVersionTimeZone;
    time_zone = source_utc && destination_version >= kVersionTimeZone;
    quote_column_list = columns_by_own_option ? keyword_columns : quote;
    quote_read_columns = columns_by_own_option ? keyword_columns || quote : quote;
}

SessionSettings DumpPlan::session(const std::string& charset) const {
    SessionSettings s;
    if (charset_lines) s.charset = charset;
    s.set_names = set_names;
    s.unique_checks = unique_checks;
    s.foreign_key_checks = foreign_key_checks;
    s.time_zone = time_zone;
    s.sql_notes = sql_notes;
    return s;
}

std::vector<std::string> DumpPlan::databaseCharsetStatements(const std::string& charset) const {
    if (!charset_lines) return {};
    return charsetStatements(charset, set_names);
}

DumpPlan backupPlanFor(const CBackupOptions& options, const CBufferOptions& buffer) {
    DumpPlan plan = statementPlanFor(options, buffer);
    plan.stored_file_mode = options.flag(kOptFileMode);
    plan.stored_file_type = options.flag(kOptFileType);
    plan.form = options.fileType() == kFileTypePhp ? DumpForm::Php : DumpForm::Sql;
    plan.layout = backupLayoutFor(options);
    plan.lf_only = options.unix_newlines != 0;
    // Compression never applies to PHP files.
    plan.compress = plan.form == DumpForm::Sql && options.gzip != 0;
    const int level = options.compression_level;
    plan.gzip_level = plan.compress && level >= 1 && level <= 9 ? level : 0;
    // In a file a mode of no known kind holds the whole table.
    if (buffer.mode != kBufferNone && buffer.mode != kBufferRecords) plan.buffer_mode = kBufferAll;
    return plan;
}

std::string CopyPlan::destinationFor(const std::string& database, const std::string& task_name, const std::string& host,
                                     const TaskTime& start) const {
    // The "another database" kinds always write into the task's destination
    // database; falling back to the source name there could aim the copy at
    // the source database itself on the same server.
    if (!another_database || destination_database.empty()) return database;
    if (!new_database) return destination_database;
    return expandDestinationName(destination_database, task_name, host, database, start);
}

CopyPlan copyPlanFor(const CTask& task) {
    CopyPlan plan;
    const CBackupOptions& options = task.backup_options;
    plan.dump = statementPlanFor(options, task.buffer_options);
    plan.dump.columns_by_own_option = true;
    plan.restore = task.task_type == kTypeRestoreFromServer || task.task_type == kTypeRestoreFromDatabase;
    plan.another_database = task.task_type == kTypeBackupToDatabase || task.task_type == kTypeRestoreFromDatabase;
    // The restore kinds copy the stored selection as it is.
    if (plan.restore) plan.dump.new_tables = plan.dump.new_databases = false;
    plan.new_database = options.new_database != 0;
    plan.destination_database = options.destination_database;
    return plan;
}

}  // namespace keelvault
