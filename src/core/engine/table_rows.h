#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/mysql_session.h"
#include "core/model/task.h"

namespace keelvault {

class RunContext;
struct ReadingConnections;

// The rows of one table as the value lists of its row statements,
// "(v1,v2,...)", in the order one streamed SELECT gives them.
class TableRows {
public:
    virtual ~TableRows() = default;
    // The next row's text, valid until the next call; false when the rows
    // have ended (or broke off: see error()).
    virtual bool next(std::string_view& text) = 0;
    // Ends the reading at once, without fetching the rest from the server;
    // the connections read on are broken and not used again.
    virtual void interrupt() = 0;
    // Lets any reading thread finish; afterwards the error of a read that
    // broke off (number 0 when every row came), the server's or library's.
    virtual void finish() = 0;
    virtual SessionError error() const = 0;
};

// What the status of a table tells its reading.
struct TableFacts {
    bool locked = false;  // this session holds its read lock
    std::string engine;   // as the status names it; empty when it cannot
    long long rows = 0;   // the server's count
};

// Opens the rows of the tables of a run on its source connection.
class TableRowReader {
public:
    // Rows are fetched and formatted on threads of their own, escaped with the
    // source connection's character set, while the caller writes the rows
    // before. A large locked InnoDB table with a one-column integer key is
    // read in key ranges over several connections opened with `settings`.
    TableRowReader(MySqlSession& source, RunContext& context, const CServerSettings& settings);
    // Rows are fetched and formatted on the caller's thread, escaped for
    // `escaper`'s connection (the server the rows are sent to).
    TableRowReader(MySqlSession& source, MySqlSession& escaper);
    ~TableRowReader();
    TableRowReader(const TableRowReader&) = delete;
    TableRowReader& operator=(const TableRowReader&) = delete;

    enum class Opened { Rows, QueryFailed, NoResult };
    // Reads the rows of `name` that `select` gives. QueryFailed and NoResult
    // leave the source session's error for the caller to log.
    Opened open(const std::string& name, const std::string& select, const TableFacts& facts,
                std::unique_ptr<TableRows>& rows);

private:
    MySqlSession& source_;
    MySqlSession* escaper_ = nullptr;              // rows read on the caller's thread, escaped for it
    std::unique_ptr<ReadingConnections> reading_;  // for key ranges; null when rows are read on the caller's thread
};

}  // namespace keelvault
