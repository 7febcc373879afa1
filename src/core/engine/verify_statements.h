#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keelvault {

// How a backup-file statement is treated while verifying. Only the shapes
// the dump writer produces are run, and only on the tables of the database
// in use; anything else is never sent.
enum class VerifyAction {
    Run,             // session setting, table or row statement of the current database
    CreateDatabase,  // `name` gets a scratch database; `tail` is its character set, rebuilt
    UseDatabase,
    DropDatabase,
    // A session setting the verify keeps its own value of: unique checks stay
    // on, since with them off the server takes back every row of a batch
    // sent to an empty table when one of them fails.
    KeepSetting,
    Qualified,  // names an object of the database `name` directly: never run
    Skip,       // a kind a backup writes but the verify does not restore (views, triggers,
                // routines, events, tables whose rows live elsewhere, settings it cannot read under)
    Refuse,     // no statement a backup writes: never run, and the backup cannot verify equal
};

struct ClassifiedStatement {
    VerifyAction action = VerifyAction::Refuse;
    std::string name;  // the database, or with table_statement the table
    std::string tail;
    // Run: works on the table `name` of the current database; Skip: that
    // table is not created.
    bool table_statement = false;
    size_t rows = 0;  // the rows an INSERT or REPLACE writes
};

// `statement` without its terminating ';'.
ClassifiedStatement classifyVerifyStatement(std::string_view statement);

// The statement that starts a verify session: the string literals of the
// statements that follow are read as they will be read by the server.
inline constexpr const char* kVerifySessionSqlMode = "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'";

}  // namespace keelvault
