/*
 * Runs a task's stored list of SQL statements, one by one, over a single session to the source
 * server, counting each statement sent in the progress. A statement that fails is logged with its
 * one-based number and skipped. If the connection is lost, the run ends as Failed. A stop request
 * ends the run as Canceled; it is checked before and after each statement and after any failure.
 */
#include "core/engine/execute_script_engine.h"

#include <string>

#include "core/engine/mysql_session.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

EngineResult runExecuteScript(RunContext& context) {
    const CTask& task = context.task();
    if (task.script.empty()) {
        context.log(kLogError, "There are not any SQL statements to execute!");
        return EngineResult::Failed;
    }

    context.log(kLogInfo, "Connecting to the source MySQL server (" + task.source.host + ")... ");
    MySqlSession session;
    session.registerWith(context);
    if (!session.open(task.source)) return connectFailed(context, session);
    context.log(kLogInfo, connectSucceededLogText(session.versionText()));
    context.log(kLogInfo, "Executing MySQL script: " + std::to_string(task.script.size()) + " statements");

    context.progress().setStatementsTotal(static_cast<int64_t>(task.script.size()));
    int executed = 0;
    int number = 0;
    for (const std::string& statement : task.script) {
        ++number;
        if (context.stopRequested()) return EngineResult::Canceled;
        // Empty entries still advance `number`, so the logged numbers match positions in the
        // script, but they are not sent or counted.
        if (statement.empty()) continue;
        std::string sql = statement;
        // One trailing semicolon is dropped before sending; for example, "DELETE FROM t;" goes out
        // as "DELETE FROM t".
        if (sql.back() == ';') sql.pop_back();
        context.progress().addStatements();
        if (!session.execute(sql)) {
            // A blocked call cancelled by a stop fails; that is not the statement's fault.
            if (context.stopRequested()) return EngineResult::Canceled;
            const SessionError error = session.error();
            if (error.connectionLost()) {
                // Every later statement would fail the same way: one line, and the run ends.
                context.log(kLogError, kConnectionLostLogText);
                context.log(kLogWarning, error.logText());
                return EngineResult::Failed;
            }
            context.log(kLogError, "Failed to execute the SQL statement! NO. " + std::to_string(number) + " : " + sql);
            context.log(kLogWarning, error.logText());
            continue;
        }
        ++executed;
        if (context.stopRequested()) return EngineResult::Canceled;
    }

    context.log(kLogInfo, "Executed: " + std::to_string(executed) + " statements");
    session.close();
    return EngineResult::Finished;
}

}  // namespace keelvault
