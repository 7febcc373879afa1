/*
 * MySqlSession wraps one client connection. open creates the handle, applies timeouts and the init
 * hook, connects, marks the socket close-on-exec and reports the connection through on_connected_.
 * close runs before_close_ and then frees the handle. While open, error() reads the handle
 * directly; after a failed connect it returns the error kept before the handle was closed. execute
 * drains every result, storeQuery and useQuery return stored or streamed rows, and queryValue
 * reads a single cell. The free functions build client flags, charset statements and the log and
 * dialog texts.
 */
#include "core/engine/mysql_session.h"

#include <errmsg.h>
#include <fcntl.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/engine/sql_quote.h"
#include "core/model/task_log.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// Literal flag values, checked against the library's macros below.
constexpr unsigned long kClientCompress = 32;
constexpr unsigned long kClientSsl = 2048;
static_assert(kClientCompress == CLIENT_COMPRESS && kClientSsl == CLIENT_SSL);
static_assert(kErrorDatabaseAccessDenied == ER_DBACCESS_DENIED_ERROR && kErrorAccessDenied == ER_ACCESS_DENIED_ERROR &&
              kErrorPacketTooLarge == ER_NET_PACKET_TOO_LARGE &&
              kErrorTableAccessDenied == ER_TABLEACCESS_DENIED_ERROR &&
              kErrorColumnAccessDenied == ER_COLUMNACCESS_DENIED_ERROR &&
              kErrorSpecificAccessDenied == ER_SPECIFIC_ACCESS_DENIED_ERROR &&
              kErrorRoutineAccessDenied == ER_PROCACCESS_DENIED_ERROR && kErrorCannotUser == ER_CANNOT_USER);
static_assert(kFirstClientError == CR_MIN_ERROR && kClientUnknownError == CR_UNKNOWN_ERROR &&
              kClientServerGone == CR_SERVER_GONE_ERROR && kClientServerLost == CR_SERVER_LOST);

// For example, "  utf8 \n" becomes "utf8", and text that is all blanks becomes empty.
std::string trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The library initialises itself on the first mysql_init, which is not safe
// when two threads do it at once.
void initLibraryOnce() {
    static std::once_flag once;
    // call_once makes the library's global setup run exactly once, whichever thread opens first.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

}  // namespace

// Compression plus SSL gives 32 | 2048 = 2080.
unsigned long clientFlagsFor(const CServerSettings& settings) {
    unsigned long flags = 0;
    if (settings.use_compression) flags |= kClientCompress;
    if (settings.use_ssl) flags |= kClientSsl;
    return flags;
}

// An empty name stays empty. A server at version kVersionUtf8mb4 or later gets utf8mb4 whatever
// its default; an older server keeps its default.
std::string connectionCharsetFor(const std::string& default_charset, unsigned long version) {
    if (default_charset.empty()) return {};
    return version >= kVersionUtf8mb4 ? "utf8mb4" : default_charset;
}

// The name is escaped for use inside quotes. Servers older than kVersionSetNames get three SET
// statements, newer ones a single SET NAMES, and an empty name gives no statements.
std::vector<std::string> charsetStatements(const std::string& default_charset, unsigned long version) {
    const std::string charset = escapeStringLiteral(connectionCharsetFor(default_charset, version));
    if (charset.empty()) return {};
    if (version < kVersionSetNames) {
        return {"SET CHARACTER_SET_CLIENT='" + charset + "'", "SET CHARACTER_SET_RESULTS='" + charset + "'",
                "SET CHARACTER_SET_CONNECTION='" + charset + "'"};
    }
    return {"SET NAMES '" + charset + "'"};
}

// For example, Source with error 2003 gives "Failed to connect to the source MySQL server!  Error
// NO. 2003  " followed by the error text. The head fits in 96 bytes even for the largest unsigned
// number.
std::string connectFailedLogText(unsigned int error_number, const std::string& error_text, ServerRole role) {
    const char* which = role == ServerRole::Source ? "source " : role == ServerRole::Destination ? "destination " : "";
    char head[96];
    std::snprintf(head, sizeof head, "Failed to connect to the %sMySQL server!  Error NO. %u  ", which, error_number);
    return head + error_text;
}

std::string serverErrorLogText(unsigned int error_number, const std::string& error_text) {
    return "Error NO. " + std::to_string(error_number) + "  " + error_text;
}

std::string connectSucceededLogText(const std::string& version_text) {
    return "Connect to the MySQL server successfully!  MySQL version: " + version_text;
}

std::string connectFailedDialogText(unsigned int error_number, const std::string& error_text) {
    char head[96];
    std::snprintf(head, sizeof head, "Failed to connect to the MySQL server!\n\nError NO. %u\n", error_number);
    return head + error_text;
}

std::string connectSucceededDialogText(const std::string& version_text) {
    return "Connect to the MySQL server successfully!\n\nMySQL version: " + version_text;
}

// Both client codes and server codes are listed here, all meaning the connection itself is gone.
bool isConnectionLost(unsigned int error_number) {
    switch (error_number) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_SERVER_LOST_EXTENDED:
        case ER_SERVER_SHUTDOWN:
        case ER_CONNECTION_KILLED:
            return true;
        default:
            return false;
    }
}

MySqlSession::~MySqlSession() {
    close();
}

// This clears on_connected_, so registerWith must set that hook after calling this.
void MySqlSession::setConnectionHooks(std::function<void(MySqlSession&)> on_init,
                                      std::function<void(MySqlSession&)> before_close) {
    on_init_ = std::move(on_init);
    on_connected_ = nullptr;
    before_close_ = std::move(before_close);
}

// The context is captured by reference and must outlive the session's open connection. The
// connection is registered once connected and unregistered just before close.
void MySqlSession::registerWith(RunContext& context) {
    setConnectionHooks({}, [&context](MySqlSession& session) { context.unregisterConnection(session); });
    on_connected_ = [&context](MySqlSession& session) { context.registerConnection(session); };
    setTimeouts(context.settings().timeouts);
}

std::optional<std::string> connectFailureLine(const MySqlSession& session, const std::stop_token& stop,
                                              ServerRole role) {
    // A stop request makes a failed connect count as cancelled, not as an error to log.
    if (stop.stop_requested()) return std::nullopt;
    const SessionError error = session.error();
    return connectFailedLogText(error.number, error.text, role);
}

EngineResult connectFailed(RunContext& context, const MySqlSession& session, ServerRole role) {
    const std::optional<std::string> line = connectFailureLine(session, context.stopToken(), role);
    if (!line) return EngineResult::Canceled;
    context.log(kLogError, *line);
    return EngineResult::Failed;
}

// Any earlier connection is closed and its kept error cleared first. on_init_ runs before
// connecting so it can still set options. If connecting fails, the error is saved before close,
// because error() can no longer ask the handle afterwards.
bool MySqlSession::open(const CServerSettings& settings) {
    close();
    kept_error_ = SessionError{};
    initLibraryOnce();
    MYSQL* handle = mysql_init(nullptr);
    if (!handle) {
        kept_error_ = SessionError{CR_OUT_OF_MEMORY, "Out of memory"};
        return false;
    }
    mysql_ = handle;
    if (timeouts_) {
        // A server that stops answering (hung, stopped, cut off) ends the
        // call with an error instead of holding the run forever.
        mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeouts_->connect_seconds);
        mysql_options(mysql_, MYSQL_OPT_READ_TIMEOUT, &timeouts_->read_seconds);
        mysql_options(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &timeouts_->write_seconds);
    }
    if (on_init_) on_init_(*this);
    if (settings.use_compression) mysql_options(mysql_, MYSQL_OPT_COMPRESS, nullptr);
    MYSQL* connected =
        mysql_real_connect(mysql_, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(), nullptr,
                           static_cast<unsigned int>(settings.port), nullptr, clientFlagsFor(settings));
    // mysql_real_connect returns the handle it was given on success.
    if (connected != mysql_) {
        keepError();
        close();
        return false;
    }
    // No program this one starts may hold the session (and its locks) open.
    const my_socket socket = mysql_get_socket(mysql_);
    // FD_CLOEXEC keeps the socket from being inherited across exec.
    if (socket != MARIADB_INVALID_SOCKET) ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    if (on_connected_) on_connected_(*this);
    return true;
}

// This does nothing once closed, so the destructor and open can both call it. before_close_ sees
// the handle while it is still valid.
void MySqlSession::close() {
    if (!mysql_) return;
    if (before_close_) before_close_(*this);
    mysql_close(mysql_);
    mysql_ = nullptr;
}

void MySqlSession::keepError() {
    kept_error_ = SessionError{mysql_errno(mysql_), mysql_error(mysql_)};
}

SessionError MySqlSession::error() const {
    if (!mysql_) return kept_error_;
    return SessionError{mysql_errno(mysql_), mysql_error(mysql_)};
}

unsigned int MySqlSession::warningCount() const {
    return mysql_ ? mysql_warning_count(mysql_) : 0;
}

void MySqlSession::cancel() {
    if (mysql_) mariadb_cancel(mysql_);
}

// SO_LINGER with a zero timeout makes closing the socket send a reset instead of a graceful
// shutdown, before the running statement is cancelled.
void MySqlSession::interrupt() {
    if (!mysql_) return;
    const my_socket fd = mysql_get_socket(mysql_);
    if (fd != MARIADB_INVALID_SOCKET) {
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    mariadb_cancel(mysql_);
}

std::string MySqlSession::versionText() const {
    if (!mysql_) return {};
    const char* info = mysql_get_server_info(mysql_);
    return info ? info : "";
}

unsigned long MySqlSession::versionNumber() const {
    // A nonzero override takes precedence over the server's reported version.
    if (version_override_) return version_override_;
    return mysql_ ? mysql_get_server_version(mysql_) : 0;
}

// If the variable cannot be read, the step comes back empty and nothing is executed. The name is
// trimmed before it selects the connection charset.
CharsetStep MySqlSession::applyCharset(const char* query) {
    CharsetStep step;
    std::string value;
    if (!queryValue(query, value)) return step;
    step.name = trimmed(value);
    const unsigned long version = versionNumber();
    for (const std::string& statement : charsetStatements(step.name, version)) execute(statement);
    step.connection = connectionCharsetFor(step.name, version);
    return step;
}

CharsetStep MySqlSession::applyServerCharset() {
    return applyCharset("SELECT @@CHARACTER_SET_SERVER");
}

CharsetStep MySqlSession::applyDatabaseCharset() {
    return applyCharset("SELECT @@CHARACTER_SET_DATABASE");
}

bool MySqlSession::setCharacterSet(const std::string& name) {
    return mysql_ && mysql_set_character_set(mysql_, name.c_str()) == 0;
}

bool MySqlSession::allowMultipleStatements() {
    return mysql_ && mysql_set_server_option(mysql_, MYSQL_OPTION_MULTI_STATEMENTS_ON) == 0;
}

bool MySqlSession::selectDatabase(const std::string& database) {
    return mysql_ && mysql_select_db(mysql_, database.c_str()) == 0;
}

// Null entries are skipped. The error number is checked after the loop, because next returns false
// both at the end and when fetching breaks off.
bool MySqlSession::listDatabases(std::vector<std::string>& names) {
    names.clear();
    if (!mysql_) return false;
    StoredResult result(mysql_list_dbs(mysql_, nullptr));
    if (!result) return false;
    RowView row;
    while (result.next(row)) {
        if (row[0]) names.emplace_back(row.view(0));
    }
    return mysql_errno(mysql_) == 0;
}

// The names are collected inside a scope, so the listing's result is freed before tableKind sends
// one query per table.
bool MySqlSession::listTables(std::vector<TableEntry>& tables) {
    tables.clear();
    if (!mysql_) return false;
    std::vector<std::string> names;
    {
        StoredResult result(mysql_list_tables(mysql_, nullptr));
        if (!result) return false;
        RowView row;
        while (result.next(row)) {
            if (row[0]) names.emplace_back(row.view(0));
        }
        if (mysql_errno(mysql_) != 0) return false;
    }
    tables.reserve(names.size());
    for (std::string& name : names) {
        const uint8_t kind = tableKind(name);
        tables.push_back(TableEntry{std::move(name), kind});
    }
    return true;
}

// SHOW CREATE TABLE names its first column "Table" for a table and "View" for a view. A failed
// query or any other name gives kKindUnknown.
uint8_t MySqlSession::tableKind(const std::string& name) {
    StoredResult result = storeQuery("SHOW CREATE TABLE " + quoteName(name, quotingAllowed()));
    if (!result || result.fieldCount() == 0) return kKindUnknown;
    const std::string first = result.fields().front().name;
    if (first == "Table") return kKindTable;
    if (first == "View") return kKindView;
    return kKindUnknown;
}

bool MySqlSession::listFields(const std::string& table, std::vector<FieldDescription>& fields) {
    fields.clear();
    if (!mysql_) return false;
    const StoredResult result(mysql_list_fields(mysql_, table.c_str(), nullptr));
    if (!result) return false;
    fields = result.fields();
    return true;
}

bool MySqlSession::execute(const std::string& sql) {
    size_t done = 0;
    bool warnings = false;
    return execute(sql, done, warnings);
}

// done counts every result, including statements that return no rows: "INSERT ...; SELECT 1" gives
// 2. mysql_next_result returns 0 when more results follow, -1 when none are left, and a positive
// value on error.
bool MySqlSession::execute(const std::string& sql, size_t& done, bool& warnings) {
    done = 0;
    warnings = false;
    if (!query(sql)) return false;
    // Drain every result so the connection is ready for the next statement.
    for (;;) {
        const StoredResult result(mysql_store_result(mysql_));
        // A null result with a zero field count comes from a statement without rows, such as SET
        // or INSERT, and is not an error.
        if (!result && mysql_field_count(mysql_) != 0) return false;
        if (mysql_warning_count(mysql_) > 0) warnings = true;
        ++done;
        const int next = mysql_next_result(mysql_);
        if (next > 0) return false;
        if (next < 0) return true;
    }
}

bool MySqlSession::query(const std::string& sql) {
    return mysql_ && mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())) == 0;
}

StoredResult MySqlSession::storeResult() {
    return StoredResult(mysql_ ? mysql_store_result(mysql_) : nullptr);
}

RowStream MySqlSession::useResult() {
    return RowStream(mysql_ ? mysql_use_result(mysql_) : nullptr);
}

StoredResult MySqlSession::storeQuery(const std::string& sql) {
    if (!query(sql)) return StoredResult();
    return storeResult();
}

RowStream MySqlSession::useQuery(const std::string& sql) {
    if (!query(sql)) return RowStream();
    return useResult();
}

// This fails for a failed query, no columns, no row or a NULL first cell; otherwise value is the
// first cell of the first row.
bool MySqlSession::queryValue(const std::string& sql, std::string& value) {
    value.clear();
    StoredResult result = storeQuery(sql);
    if (!result || result.fieldCount() == 0) return false;
    RowView row;
    if (!result.next(row) || !row[0]) return false;
    value.assign(row.view(0));
    return true;
}

// This returns 0 when the variable cannot be read, and strtoull also gives 0 for text that is not
// a number.
unsigned long long MySqlSession::maxAllowedPacket() {
    std::string value;
    if (!queryValue("SELECT @@max_allowed_packet", value)) return 0;
    return std::strtoull(value.c_str(), nullptr, 10);
}

}  // namespace keelvault
