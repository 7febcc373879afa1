#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/engine/backup_naming.h"  // expandDestinationName
#include "core/model/task_time.h"
#include "core/scheduler/task_environment.h"

namespace keelvault {

class MySqlSession;
class RunContext;

// What a copy run lets its caller watch or change; all optional.
struct ServerCopyProbe {
    // Non-zero: treat the source or destination as a server of that version.
    unsigned long source_version = 0;
    unsigned long destination_version = 0;
    // Each statement the engine sends to the destination, with its outcome.
    std::function<void(const std::string& sql, bool ok)> on_destination_statement;
    // Each statement the engine itself sends to the source, with its outcome.
    std::function<void(const std::string& sql, bool ok)> on_source_statement;
    // Each send of the statement queue: how many statements it held, and
    // whether all went through.
    std::function<void(size_t statements, bool ok)> on_queue_sent;
    // Once both connections are open.
    std::function<void(MySqlSession& source, MySqlSession& destination)> on_connected;
};

// The run of task types 2, 3, 7 and 8: copies the selected databases, tables,
// views and rows from the source server to the destination over two
// connections, statement by statement.
EngineResult runServerCopy(RunContext& context, const ServerCopyProbe& probe = {});

}  // namespace keelvault
