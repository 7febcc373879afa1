#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/engine/script_reader.h"
#include "core/model/task.h"

namespace keelvault {

// A file a restore replays.
struct RestoreFileEntry {
    std::string path;
    bool gzip = false;  // a GZIP entry whose name ends in ".gz" (any case); other GZIP entries are read as SQL
};

// A "Restore by SQL and GZIP files" task as its run reads it.
struct RestorePlan {
    size_t listed_files = 0;              // every stored entry, also those passed over
    std::vector<RestoreFileEntry> files;  // the SQL and GZIP entries, in order
    StatementBatches batches;             // how the reader hands statements over
    bool continue_on_sql_error = true;
    bool continue_on_file_error = true;

    bool statementAtATime() const { return batches.mode == kBufferNone; }
};

RestorePlan restorePlanOf(const CTask& task);

}  // namespace keelvault
