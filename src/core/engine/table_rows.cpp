#include "core/engine/table_rows.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/engine/dump_statements.h"
#include "core/engine/row_text_reader.h"
#include "core/engine/row_values.h"
#include "core/engine/sql_quote.h"
#include "core/scheduler/run_context.h"

namespace keelvault {

namespace {

// Large tables are read in ranges of about this many rows, two at a time; a
// range is small enough that the connection reading ahead finishes it
// within what it may hold.
constexpr long long kRangeRows = 25000;
constexpr long long kMaxRanges = 64;
// Connections a table is read over in key ranges, the first included.
constexpr size_t kReadConnections = 4;

}  // namespace

// The connections after the first that tables are read over in key ranges.
struct ReadingConnections {
    RunContext& context;
    CServerSettings settings;
    std::vector<std::unique_ptr<MySqlSession>> sessions;
    bool second_failed = false;  // no other could be opened; not tried again
    bool more_failed = false;    // one could not be opened; no more are tried
};

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One streamed query whose rows a thread of their own fetches and formats,
// from the first row asked for on.
class StreamedRows : public TableRows {
public:
    StreamedRows(MySqlSession& session, RowStream rows) : session_(session), rows_(std::move(rows)) {}
    // The reader first, then the result: leaving early reads the rest.
    ~StreamedRows() override { reader_.reset(); }

    bool next(std::string_view& text) override {
        if (!reader_) start();
        return reader_->next(text);
    }
    void interrupt() override {
        if (reader_) reader_->stop([this] { session_.interrupt(); });
        rows_.reset();
    }
    // The connection is the reader's until it has stopped.
    void finish() override {
        if (reader_) reader_->stop();
    }
    SessionError error() const override { return session_.error(); }

private:
    void start() {
        fields_ = rows_.fields();
        reader_.emplace(rows_, [this, escaper = session_.escaper()](std::string& out, const RowView& row) {
            appendRowValues(out, escaper, row, fields_);
        });
    }

    MySqlSession& session_;
    RowStream rows_;
    std::vector<FieldDescription> fields_;
    std::optional<RowTextReader> reader_;
};

// Key ranges over several connections, their queries sent from the first
// row asked for on; a connection that failed or was broken is not used again.
class RangedRows : public TableRows {
public:
    using Connections = std::vector<std::unique_ptr<MySqlSession>>;
    RangedRows(std::vector<MySqlSession*> connections, std::vector<std::string> selects, Connections& extra)
        : connections_(std::move(connections)), selects_(std::move(selects)), extra_(extra) {}

    bool next(std::string_view& text) override {
        if (!reader_) {
            reader_.emplace(connections_, std::move(selects_),
                            [](std::string& out, const RowView& row, const std::vector<FieldDescription>& fields,
                               const ValueEscaper& escaper) { appendRowValues(out, escaper, row, fields); });
        }
        return reader_->next(text);
    }
    void interrupt() override {
        if (reader_) {
            reader_->stop([this] {
                for (MySqlSession* connection : connections_) connection->interrupt();
            });
        }
        reader_.reset();
        extra_.clear();
    }
    void finish() override {
        if (!reader_) return;
        reader_->stop();
        if (reader_->error().number != 0) extra_.clear();
    }
    SessionError error() const override { return reader_ ? reader_->error() : SessionError{}; }

private:
    std::vector<MySqlSession*> connections_;
    std::vector<std::string> selects_;
    Connections& extra_;
    std::optional<ChunkedRowTextReader> reader_;
};

// One streamed query fetched and formatted on the caller's thread, with the
// values escaped for another connection.
class FetchedRows : public TableRows {
public:
    FetchedRows(MySqlSession& session, RowStream rows, ValueEscaper escaper)
        : session_(session), rows_(std::move(rows)), escaper_(escaper), fields_(rows_.fields()) {}

    bool next(std::string_view& text) override {
        RowView row;
        if (!rows_.next(row)) return false;
        values_.clear();
        appendRowValues(values_, escaper_, row, fields_);
        text = values_;
        return true;
    }
    void interrupt() override {
        session_.interrupt();
        rows_.reset();
    }
    void finish() override {}
    SessionError error() const override { return session_.error(); }

private:
    MySqlSession& session_;
    RowStream rows_;
    ValueEscaper escaper_;
    std::vector<FieldDescription> fields_;
    std::string values_;
};

// For a large locked InnoDB table with a one-column integer key, the queries
// of the key ranges its rows are read in; empty when it is read with the one
// query `select`.
std::vector<std::string> rangeSelectsFor(MySqlSession& source, const std::string& name, const std::string& select,
                                         const TableFacts& facts) {
    std::vector<std::string> selects;
    // Only a table locked against writers reads the same over several
    // connections, and only InnoDB gives one plain query's rows in key
    // order, so the ranges leave the file as that query would.
    if (!facts.locked || facts.rows < 2 * kRangeRows) return selects;
    if (lowerCase(facts.engine) != "innodb") return selects;

    StoredResult keys = source.storeQuery("SHOW KEYS FROM " + quoteName(name, true) + " WHERE Key_name = 'PRIMARY'");
    if (!keys || keys.rowCount() != 1 || keys.fieldCount() < 5) return selects;
    RowView key;
    if (!keys.next(key) || !key[4]) return selects;
    const std::string column = key[4];
    std::string type;
    if (!source.queryValue("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                           "TABLE_NAME = '" +
                               escapeStringLiteral(name) + "' AND COLUMN_NAME = '" + escapeStringLiteral(column) + "'",
                           type)) {
        return selects;
    }
    type = lowerCase(type);
    if (type != "tinyint" && type != "smallint" && type != "mediumint" && type != "int" && type != "bigint") {
        return selects;
    }
    const std::string q = quoteName(column, true);
    StoredResult bounds = source.storeQuery("SELECT MIN(" + q + "), MAX(" + q + ") FROM " + quoteName(name, true));
    RowView row;
    if (!bounds.next(row) || !row[0] || !row[1]) return selects;
    // Keys beyond the signed 64-bit range are read in one query.
    errno = 0;
    char* end_low = nullptr;
    char* end_high = nullptr;
    const long long low = std::strtoll(row[0], &end_low, 10);
    const long long high = std::strtoll(row[1], &end_high, 10);
    if (errno != 0 || *end_low != '\0' || *end_high != '\0' || high <= low) return selects;

    const long long ranges = std::min(kMaxRanges, std::max(2LL, facts.rows / kRangeRows));
    return keyRangeSelects(select, q, low, high, ranges);
}

// The connections a table is read over in ranges, the first one first, the
// others with its settings; empty when no other can be had.
std::vector<MySqlSession*> readingConnections(MySqlSession& source, ReadingConnections& reading) {
    std::vector<MySqlSession*> connections;
    if (reading.second_failed) return connections;
    std::vector<std::unique_ptr<MySqlSession>>& sessions = reading.sessions;
    while (!reading.more_failed && sessions.size() < kReadConnections - 1) {
        auto session = std::make_unique<MySqlSession>();
        session->registerWith(reading.context);
        if (!session->open(reading.settings)) {
            // Fewer connections still read in ranges; none at all is the one
            // query. Either way no more are tried for this run.
            reading.more_failed = true;
            if (sessions.empty()) reading.second_failed = true;
            break;
        }
        sessions.push_back(std::move(session));
    }
    if (sessions.empty()) return connections;
    // The settings that shape the rows' texts, as the first connection has them now.
    StoredResult settings = source.storeQuery(
        "SELECT DATABASE(), @@character_set_client, @@character_set_connection, @@character_set_results, "
        "@@collation_connection, @@time_zone, @@sql_mode");
    RowView row;
    if (!settings.next(row) || !row[0]) {
        sessions.clear();
        return connections;
    }
    const auto value = [&row](unsigned i) {
        return row[i] ? "'" + escapeStringLiteral(row[i]) + "'" : std::string("NULL");
    };
    const std::string set = "SET character_set_client = " + value(1) + ", character_set_connection = " + value(2) +
                            ", character_set_results = " + value(3) + ", collation_connection = " + value(4) +
                            ", time_zone = " + value(5) + ", sql_mode = " + value(6);
    connections.push_back(&source);
    for (const std::unique_ptr<MySqlSession>& session : sessions) {
        if (!session->selectDatabase(row[0]) || !session->execute(set)) {
            sessions.clear();
            reading.second_failed = true;
            return {};
        }
        connections.push_back(session.get());
    }
    return connections;
}

}  // namespace

TableRowReader::TableRowReader(MySqlSession& source, RunContext& context, const CServerSettings& settings)
    : source_(source), reading_(std::make_unique<ReadingConnections>(ReadingConnections{context, settings, {}})) {}

TableRowReader::TableRowReader(MySqlSession& source, MySqlSession& escaper) : source_(source), escaper_(&escaper) {}

TableRowReader::~TableRowReader() = default;

TableRowReader::Opened TableRowReader::open(const std::string& name, const std::string& select, const TableFacts& facts,
                                            std::unique_ptr<TableRows>& rows) {
    std::vector<std::string> ranges;
    if (reading_ && !reading_->second_failed) ranges = rangeSelectsFor(source_, name, select, facts);
    std::vector<MySqlSession*> connections =
        ranges.empty() ? std::vector<MySqlSession*>{} : readingConnections(source_, *reading_);
    if (!connections.empty()) {
        rows = std::make_unique<RangedRows>(std::move(connections), std::move(ranges), reading_->sessions);
        return Opened::Rows;
    }
    if (!source_.query(select)) return Opened::QueryFailed;
    RowStream result = source_.useResult();
    if (!result) return Opened::NoResult;
    if (escaper_) {
        rows = std::make_unique<FetchedRows>(source_, std::move(result), escaper_->escaper());
    } else {
        rows = std::make_unique<StreamedRows>(source_, std::move(result));
    }
    return Opened::Rows;
}

}  // namespace keelvault
