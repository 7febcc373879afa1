/*
 * Reads a restored table's rows back into a digest, either with one streamed SELECT on the first
 * connection or as primary-key ranges spread over several connections by a chunked reader. read()
 * clears the last error, asks rangeSelects whether the table qualifies for ranges, and only then
 * asks connections() for the extra sessions. Without ranges or extra sessions it falls back to
 * readOne. The extra sessions in others_ are opened lazily and kept for later tables. Once
 * others_failed_ is set, no new ones are opened, and a range read that broke off drops them all.
 */
#include "core/engine/verify_read_back.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/engine/dump_statements.h"
#include "core/engine/row_text_reader.h"
#include "core/engine/row_values.h"
#include "core/engine/sql_quote.h"
#include "core/engine/table_digest.h"
#include "core/engine/table_rows.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// As a backup reads a large table: ranges of about this many rows, on this
// many connections, the first included.
constexpr long long kRangeRows = 25000;
constexpr long long kMaxRanges = 64;
constexpr size_t kConnections = 4;

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isIntegerType(const std::string& type) {
    return type == "tinyint" || type == "smallint" || type == "mediumint" || type == "int" || type == "bigint";
}

}  // namespace

VerifyReadBack::VerifyReadBack(MySqlSession& session, RunContext& context, CServerSettings settings)
    : session_(session), context_(context), settings_(std::move(settings)) {}

VerifyReadBack::~VerifyReadBack() = default;

VerifyReadBack::Outcome VerifyReadBack::read(const std::string& table, const std::string& select, uint64_t rows,
                                             const std::string& charset, TableDigest& digest,
                                             const std::function<void()>& row_read) {
    error_ = SessionError{};
    std::vector<std::string> selects = rangeSelects(table, select, rows);
    // Extra connections are opened only for a table that has range selects, so small tables never
    // cause connections to be opened.
    std::vector<MySqlSession*> reading = selects.empty() ? std::vector<MySqlSession*>{} : connections(charset);
    if (reading.empty()) return readOne(select, digest, row_read);
    return readRanges(std::move(reading), std::move(selects), digest, row_read);
}

// Only InnoDB gives a plain SELECT's rows in key order, so only there do the
// ranges, one after the other, give the rows as the one SELECT does.
std::vector<std::string> VerifyReadBack::rangeSelects(const std::string& table, const std::string& select,
                                                      uint64_t rows) {
    // SHOW KEYS gives one row per column of the key, so anything but exactly one row rules out a
    // composite or missing primary key. Field 4 is Column_name.
    if (!TableRowReader::mayReadInRanges(static_cast<long long>(rows))) return {};
    const std::string quoted = quoteName(table, true);
    StoredResult keys = session_.storeQuery("SHOW KEYS FROM " + quoted + " WHERE Key_name = 'PRIMARY'");
    RowView key;
    if (!keys || keys.rowCount() != 1 || keys.fieldCount() < 5 || !keys.next(key) || !key[4]) return {};
    const std::string column = key[4];
    StoredResult facts = session_.storeQuery(
        "SELECT t.ENGINE, c.DATA_TYPE FROM information_schema.TABLES t JOIN information_schema.COLUMNS c ON "
        "c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME WHERE t.TABLE_SCHEMA = DATABASE() AND "
        "t.TABLE_NAME = '" +
        escapeStringLiteral(table) + "' AND c.COLUMN_NAME = '" + escapeStringLiteral(column) + "'");
    RowView fact;
    // The engine and type are lower-cased before comparing, so "InnoDB" matches. Only the five
    // integer types pass; a decimal key is read in one query.
    if (!facts.next(fact) || !fact[0] || !fact[1] || lowerCase(fact[0]) != "innodb" ||
        !isIntegerType(lowerCase(fact[1]))) {
        return {};
    }
    const std::string q = quoteName(column, true);
    StoredResult bounds = session_.storeQuery("SELECT MIN(" + q + "), MAX(" + q + ") FROM " + quoted);
    RowView row;
    if (!bounds.next(row) || !row[0] || !row[1]) return {};
    // Keys beyond the signed 64-bit range are read in one query.
    errno = 0;
    char* end_low = nullptr;
    char* end_high = nullptr;
    const long long low = std::strtoll(row[0], &end_low, 10);
    const long long high = std::strtoll(row[1], &end_high, 10);
    if (errno != 0 || *end_low != '\0' || *end_high != '\0' || high <= low) return {};
    // Worked example: 1,000,000 rows gives 40 ranges, 10,000,000 gives 400 but is capped at 64,
    // and 30,000 gives 1 and is raised to 2.
    const long long ranges = std::min(kMaxRanges, std::max(2LL, static_cast<long long>(rows) / kRangeRows));
    return keyRangeSelects(select, q, low, high, ranges);
}

// The first connection and the others, each in its database, character set,
// time zone and mode; empty when no other can be had.
std::vector<MySqlSession*> VerifyReadBack::connections(const std::string& charset) {
    // At most kConnections - 1, that is three, others are opened. If one fails to open, the ones
    // already open are kept and no further attempt is made on later calls.
    while (!others_failed_ && others_.size() < kConnections - 1) {
        auto session = std::make_unique<MySqlSession>();
        session->registerWith(context_);
        if (!session->open(settings_)) {
            // Fewer connections still read in ranges.
            others_failed_ = true;
            break;
        }
        others_.push_back(std::move(session));
    }
    if (others_.empty()) return {};
    StoredResult settings = session_.storeQuery("SELECT DATABASE(), @@time_zone, @@sql_mode");
    RowView row;
    // If the first connection's settings cannot be read, the table is read in one query, but the
    // others are kept for the next table.
    if (!settings.next(row) || !row[0] || !row[1] || !row[2]) return {};
    const std::string set =
        "SET time_zone = '" + escapeStringLiteral(row[1]) + "', sql_mode = '" + escapeStringLiteral(row[2]) + "'";
    // The first connection comes first in the list.
    std::vector<MySqlSession*> reading{&session_};
    for (const std::unique_ptr<MySqlSession>& other : others_) {
        // A single failure to set up one connection discards every extra connection for the rest
        // of the run, since a mismatch in database, character set, time zone or mode could change
        // the rows' text.
        if (!other->selectDatabase(row[0]) || !other->setCharacterSet(charset) || !other->execute(set)) {
            others_.clear();
            others_failed_ = true;
            return {};
        }
        reading.push_back(other.get());
    }
    return reading;
}

VerifyReadBack::Outcome VerifyReadBack::readOne(const std::string& select, TableDigest& digest,
                                                const std::function<void()>& row_read) {
    RowStream result = session_.useQuery(select);
    if (!result) return Outcome::NotOpened;
    const std::vector<FieldDescription> fields = result.fields();
    const ValueEscaper escaper = session_.escaper();
    std::string values;
    RowView row;
    // next() returns false both at the end and when the stream breaks, so the session's error
    // decides whether the read was Read or Broke.
    while (result.next(row)) {
        values.clear();
        appendRowValues(values, escaper, row, fields);
        digest.addRow(values);
        row_read();
    }
    error_ = session_.error();
    return error_.number == 0 ? Outcome::Read : Outcome::Broke;
}

VerifyReadBack::Outcome VerifyReadBack::readRanges(std::vector<MySqlSession*> connections,
                                                   std::vector<std::string> selects, TableDigest& digest,
                                                   const std::function<void()>& row_read) {
    ChunkedRowTextReader reader(connections, std::move(selects),
                                [](std::string& out, const RowView& row, const std::vector<FieldDescription>& fields,
                                   const ValueEscaper& escaper) { appendRowValues(out, escaper, row, fields); });
    std::string_view text;
    bool stopped = false;
    while (reader.next(text)) {
        digest.addRow(text);
        row_read();
        // A stop request is checked after each row, so a stop takes effect within one row.
        if ((stopped = context_.stopRequested())) break;
    }
    if (!stopped && reader.error().number == 0) return Outcome::Read;
    // Connections left amid a range are of no further use.
    reader.stop([&connections] {
        for (MySqlSession* connection : connections) connection->interrupt();
    });
    // A stop has no server error, so a client-side one is made to say why the rows broke off.
    error_ = stopped ? SessionError{kClientUnknownError, "stopped"} : reader.error();
    // The extra connections are dropped and never reopened, so every later table is read with one
    // SELECT on the first connection.
    others_.clear();
    others_failed_ = true;
    return Outcome::Broke;
}

}  // namespace keelvault
