/*
 * Turns a stored task into the plan a restore run follows, keeping only its SQL and GZIP entries
 * in their stored order, marking which of them are unpacked, and copying the statement batching
 * and the two continue-on-error flags.
 */
#include "core/engine/restore_plan.h"

#include <cctype>

namespace keelvault {

namespace {

// Lowercases only the last three characters before comparing, so "DUMP.GZ" matches while
// "a.gz.sql" and any path shorter than three characters do not.
bool hasGzExtension(const std::string& path) {
    if (path.size() < 3) return false;
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".gz";
}

}  // namespace

RestorePlan restorePlanOf(const CTask& task) {
    RestorePlan plan;
    plan.listed_files = task.restore_files.size();
    for (const CRestoreFile& entry : task.restore_files) {
        // Any other kind is passed over without a word.
        if (entry.kind != kRestoreSqlFile && entry.kind != kRestoreGzipFile) continue;
        plan.files.push_back({entry.full_path, entry.kind == kRestoreGzipFile && hasGzExtension(entry.full_path)});
    }
    plan.batches = StatementBatches::of(task.buffer_options);
    plan.continue_on_sql_error = task.restore_options.continue_on_sql_error != 0;
    plan.continue_on_file_error = task.restore_options.continue_on_file_error != 0;
    return plan;
}

}  // namespace keelvault
