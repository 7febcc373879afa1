#include "core/engine/dump_plan.h"

#include <algorithm>

#include "core/engine/mysql_session.h"

namespace keelvault {

namespace {

// The time zone statements exist from 4.1.3 on.
constexpr unsigned long kVersionTimeZone = 40103;

// What backups and copies read alike.
DumpPlan statementPlanFor(const CBackupOptions& o, const CBufferOptions& buffer) {
    const auto on = [&o](BackupFlag flag) { return o.flag(flag) != 0; };
    DumpPlan plan;
    plan.flush_logs = on(kOptFlushLogs);
    plan.flush_tables = on(kOptFlushTables);
    plan.lock_tables = on(kOptLockTables);
    plan.set_charset = on(kOptSetCharset);
    plan.new_tables = on(kOptNewTables);
    plan.new_databases = on(kOptNewDatabases);
    plan.charset_lines = on(kOptSetNames);
    plan.create_database = on(kOptCreateDatabase);
    plan.structure = on(kOptStructure);
    plan.records = on(kOptRecords);
    plan.drop_table = on(kOptDropTable);
    plan.delete_rows = on(kOptDeleteRecords);
    plan.complete_insert = on(kOptCompleteInsert);
    plan.multiple_rows = on(kOptMultipleRows);
    plan.insert_kind = InsertKind{on(kOptReplace), on(kOptInsertDelayed), on(kOptInsertIgnore)};
    plan.batch_statements = static_cast<size_t>(std::max<int32_t>(1, buffer.records));
    plan.wrapping = RowWrapping{on(kOptDisableKeys), on(kOptAddLockTables), on(kOptAutocommit)};
    plan.unique_checks = on(kOptUniqueChecks);
    plan.foreign_key_checks = on(kOptForeignKeyChecks);
    plan.sql_notes = on(kOptSqlNotes);
    plan.quote_names = on(kOptQuoteNames);
    plan.keyword_columns = on(kOptKeywordColumns);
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
    plan.form = plan.stored_file_type == kFileTypePhp ? DumpForm::Php : DumpForm::Sql;
    plan.layout = backupLayoutFor(options);
    plan.lf_only = options.unix_newlines != 0;
    // Compression never applies to PHP files.
    plan.compress = plan.form == DumpForm::Sql && options.gzip != 0;
    const int level = options.compression_level;
    plan.gzip_level = plan.compress && level >= 1 && level <= 9 ? level : 0;
    // A mode of no known kind holds the whole table.
    plan.buffer_mode = buffer.mode == kBufferNone      ? kBufferNone
                       : buffer.mode == kBufferRecords ? kBufferRecords
                                                       : kBufferAll;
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
    // A mode of no known kind sends each statement at once.
    const uint8_t mode = task.buffer_options.mode;
    plan.dump.buffer_mode = mode == kBufferRecords || mode == kBufferAll ? static_cast<BufferMode>(mode) : kBufferNone;
    plan.restore = task.task_type == kTypeRestoreFromServer || task.task_type == kTypeRestoreFromDatabase;
    plan.another_database = task.task_type == kTypeBackupToDatabase || task.task_type == kTypeRestoreFromDatabase;
    // The restore kinds copy the stored selection as it is.
    if (plan.restore) plan.dump.new_tables = plan.dump.new_databases = false;
    plan.new_database = options.new_database != 0;
    plan.destination_database = options.destination_database;
    return plan;
}

}  // namespace keelvault
