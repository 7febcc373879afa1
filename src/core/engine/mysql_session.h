#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/mysql_result.h"
#include "core/model/task.h"
#include "core/platform/program_settings.h"
#include "core/scheduler/task_environment.h"

namespace keelvault {

class RunContext;

// Server version thresholds (the number the client library reports).
inline constexpr unsigned long kVersionQuoteNames = 32306;       // backquoted names
inline constexpr unsigned long kVersionShowCreateTable = 32320;  // SHOW CREATE TABLE text
inline constexpr unsigned long kVersionSetNames = 40100;         // SET NAMES, DEFAULT CHARACTER SET
inline constexpr unsigned long kVersionUtf8mb4 = 50503;          // utf8mb4 exists

// Client flags for mysql_real_connect: CLIENT_COMPRESS (32) with compression,
// CLIENT_SSL (2048) with SSL, nothing else.
unsigned long clientFlagsFor(const CServerSettings& settings);

// The character set a session talks in after the character-set step. From
// 50503 on the connection uses utf8mb4 whatever the default is, so that no
// character stored in a table is turned into '?'. Empty name, empty result.
std::string connectionCharsetFor(const std::string& default_charset, unsigned long version);

// The statements the character-set step sends for a default character set:
// below 40100 the three SET CHARACTER_SET_* statements, from 40100 on
// SET NAMES, each naming connectionCharsetFor(). None for an empty name.
std::vector<std::string> charsetStatements(const std::string& default_charset, unsigned long version);

// Result of the character-set step.
struct CharsetStep {
    std::string name;        // the server's or database's default character set, trimmed; may be empty
    std::string connection;  // what the connection was set to; empty when nothing was sent
};

struct TableEntry {
    std::string name;
    uint8_t kind = kKindUnknown;
};

// Where a connection failure is logged from.
enum class ServerRole { Server, Source, Destination };

// Log lines of the worker threads and texts of the dialogs.
std::string connectFailedLogText(unsigned int error_number, const std::string& error_text,
                                 ServerRole role = ServerRole::Server);
std::string connectSucceededLogText(const std::string& version_text);
std::string connectFailedDialogText(unsigned int error_number, const std::string& error_text);
std::string connectSucceededDialogText(const std::string& version_text);
// The server's reason for a failed statement, as the warning line after it:
// "Error NO. %d  %s".
std::string serverErrorLogText(unsigned int error_number, const std::string& error_text);

// The connection itself is gone (the server went away, was shut down or
// killed the session, the network broke): nothing more can be sent on it.
bool isConnectionLost(unsigned int error_number);
// The error line of a run that ends because its connection was lost.
inline constexpr const char* kConnectionLostLogText = "The connection to the MySQL server was lost; the run ends here.";

// Error numbers the engines act on: the server's, below kFirstClientError,
// and the client library's own, from it on (the library's numbers).
enum SessionErrorNumber : unsigned {
    kErrorDatabaseAccessDenied = 1044,
    kErrorAccessDenied = 1045,
    kErrorPacketTooLarge = 1153,
    kErrorTableAccessDenied = 1142,
    kErrorColumnAccessDenied = 1143,
    kErrorSpecificAccessDenied = 1227,
    kErrorRoutineAccessDenied = 1370,
    kErrorCannotUser = 1396,  // CREATE or DROP USER failed: the account exists, or does not
    kFirstClientError = 2000,
    kClientUnknownError = 2000,
    kClientServerGone = 2006,
    kClientServerLost = 2013,
};

// What went wrong on a session, as the library or the server said it;
// number 0 when nothing did.
struct SessionError {
    unsigned int number = 0;
    std::string text;

    // The library's own error: the server's answer never came, so whatever
    // was asked may or may not have been done.
    bool fromClient() const { return number >= kFirstClientError; }
    bool connectionLost() const { return isConnectionLost(number); }
    // serverErrorLogText(): "Error NO. %d  %s".
    std::string logText() const { return serverErrorLogText(number, text); }
};

// One client connection to a MySQL server, used by one thread only (cancel()
// and interrupt() excepted). Every call of the client library goes through
// the session and the results it gives out.
class MySqlSession {
public:
    MySqlSession() = default;
    ~MySqlSession();
    MySqlSession(const MySqlSession&) = delete;
    MySqlSession& operator=(const MySqlSession&) = delete;

    // Called with the session right after its connection is set up (before
    // connecting) and right before it is closed, so that blocking calls can
    // be cancelled from elsewhere in between.
    void setConnectionHooks(std::function<void(MySqlSession&)> on_init,
                            std::function<void(MySqlSession&)> before_close);
    // Makes the session one of a run's: it is registered with the run's
    // connections once connected (and withdrawn before it is closed), and
    // the run's time-outs apply. A connect in progress is never registered:
    // a cancel that meets the library freeing the connect's socket after a
    // failure crashes, so the connect time-out bounds a connect instead, and
    // a stop is seen right after it.
    void registerWith(RunContext& context);
    // Connect, read and write time-outs of the next open(); without them the
    // library's own (no read or write limit) apply.
    void setTimeouts(const ConnectionTimeouts& timeouts) { timeouts_ = timeouts; }

    // Connects (closing any earlier connection first). On failure the
    // connection is closed and error() holds the library's error.
    bool open(const CServerSettings& settings);
    void close();
    bool isOpen() const { return mysql_ != nullptr; }
    // The library's handle, for tests that look at the library's own state.
    st_mysql* native() const { return mysql_; }

    // The error of the last call: the connection's, or while closed the one
    // a failed open() left.
    SessionError error() const;
    // Warnings the last statement left.
    unsigned int warningCount() const;

    // From another thread: a call blocked on the server returns at once with
    // an error, and the connection is of no further use.
    void cancel();
    // Breaks the connection so a stream's unread rows are not fetched on
    // release; a fetch waiting on the server returns at once. The socket is
    // reset on close rather than shut down politely: a server blocked on a
    // full send window would otherwise hold the table's locks until its
    // write timeout.
    void interrupt();

    std::string versionText() const;
    // The reported version, or the override when one is set.
    unsigned long versionNumber() const;
    // Makes the session act for a server of this version (0 removes it);
    // kept across open and close.
    void setVersionOverride(unsigned long version) { version_override_ = version; }
    // Backquoted names allowed at all (option 4 decides from here on).
    bool quotingAllowed() const { return versionNumber() >= kVersionQuoteNames; }

    // The character-set step, at server level or, after selectDatabase, at
    // database level. Never fails: an unknown set leaves the session as it was.
    CharsetStep applyServerCharset();
    CharsetStep applyDatabaseCharset();
    // The client character set the connection talks in, told to the server
    // and to the library's escaping; false when it is unknown.
    bool setCharacterSet(const std::string& name);
    // Lets one query carry several statements; false when the server refuses.
    bool allowMultipleStatements();

    bool selectDatabase(const std::string& database);
    // Every database name, in server order; false when the listing fails.
    bool listDatabases(std::vector<std::string>& names);
    // Every table and view of the selected database with its kind.
    bool listTables(std::vector<TableEntry>& tables);
    // Kind from SHOW CREATE TABLE: 1 table, 2 view, 0 on failure or anything else.
    uint8_t tableKind(const std::string& name);
    // The columns of a table of the selected database as the server lists
    // them, with their default values; false when it cannot list them.
    bool listFields(const std::string& table, std::vector<FieldDescription>& fields);

    // Sends one statement (or several, when allowed) and reads and drops
    // whatever it returns; false when one failed.
    bool execute(const std::string& sql);
    // As execute(); `done` counts the statements that finished before one
    // failed, and `warnings` tells whether any of them left warnings.
    bool execute(const std::string& sql, size_t& done, bool& warnings);
    // Sends a query whose result is then taken whole or as a stream.
    bool query(const std::string& sql);
    // The result of the query just sent; empty when it gave no rows or
    // could not be read.
    StoredResult storeResult();
    RowStream useResult();
    // query() and its result; empty on failure or when it gives no rows.
    StoredResult storeQuery(const std::string& sql);
    RowStream useQuery(const std::string& sql);
    // First column of the first row; false on failure, no row or NULL.
    bool queryValue(const std::string& sql, std::string& value);
    // The largest packet the server takes (max_allowed_packet); 0 when unknown.
    unsigned long long maxAllowedPacket();

    // Escapes values for this connection, as it is at the time of use.
    ValueEscaper escaper() const { return ValueEscaper(mysql_); }

private:
    CharsetStep applyCharset(const char* query);
    void keepError();

    st_mysql* mysql_ = nullptr;
    unsigned long version_override_ = 0;
    SessionError kept_error_;  // of a failed open, once the connection is closed
    std::function<void(MySqlSession&)> on_init_;
    std::function<void(MySqlSession&)> on_connected_;
    std::function<void(MySqlSession&)> before_close_;
    std::optional<ConnectionTimeouts> timeouts_;
};

// After a failed open() of a run. A stop cancels a connect in progress, which
// then fails: that is the stop, not a failure, so there is no error line
// (nullopt) and the run ends as canceled. Otherwise the failure line.
std::optional<std::string> connectFailureLine(const MySqlSession& session, const std::stop_token& stop,
                                              ServerRole role = ServerRole::Server);
// The same for engines that have nothing else to undo: logs the line and
// gives Failed, or Canceled with nothing logged.
EngineResult connectFailed(RunContext& context, const MySqlSession& session, ServerRole role = ServerRole::Server);

}  // namespace keelvault
