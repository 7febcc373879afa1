/*
 * Builds the CREATE TABLE text a dump writes for a table. On servers that have it, the text is the
 * server's own SHOW CREATE TABLE output, joined onto one line and made IF NOT EXISTS. For older
 * servers it is assembled from the column list: type texts, UNSIGNED/ZEROFILL, nullability,
 * defaults and a primary key. QuoteTracker is the shared scanner: joinedLines and
 * withOwnSequencesUnqualified feed it every character in order, so that they change only text
 * outside quoted names and literals.
 */
#include "core/engine/create_table_text.h"

#include <strings.h>

#include <algorithm>
#include <string_view>

#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

// Replaced only when the server's text begins with exactly these bytes.
constexpr std::string_view kCreateTable = "CREATE TABLE";
// The functions of a sequence as SHOW CREATE TABLE writes them.
constexpr std::string_view kSequenceCalls[] = {"nextval", "lastval", "setval"};

// Removes every trailing semicolon, so "x;;" becomes "x".
std::string withoutTrailingSemicolon(std::string text) {
    while (!text.empty() && text.back() == ';') text.pop_back();
    return text;
}

// Bare defaults are written as they stand; Quoted ones go between single quotes, escaped.
enum class DefaultStyle { Bare, Quoted };

// The type text of a numeric column for the column-list form (those that
// take UNSIGNED and ZEROFILL and a bare default); empty for any other.
std::string numericTypeText(const FieldDescription& field) {
    // Integer types carry their display width and the others do not: an INT of length 11 gives
    // "INT(11) ". The trailing space lets flags follow directly.
    const std::string length = std::to_string(field.length);
    switch (field.type) {
        case kFieldDecimal:
        case kFieldNewDecimal:
            return "DECIMAL ";
        case kFieldTiny:
            return "TINYINT(" + length + ") ";
        case kFieldShort:
            return "SMALLINT(" + length + ") ";
        case kFieldLong:
            return "INT(" + length + ") ";
        case kFieldInt24:
            return "MEDIUMINT(" + length + ") ";
        case kFieldLongLong:
            return "BIGINT(" + length + ") ";
        case kFieldFloat:
            return "FLOAT ";
        case kFieldDouble:
            return "DOUBLE ";
        default:
            return {};
    }
}

// The type text of one column for the column-list form, with how its
// default value is written and whether it takes UNSIGNED and ZEROFILL.
std::string typeText(MySqlSession& session, const std::string& table, const FieldDescription& field, bool quote,
                     DefaultStyle& default_style, bool& numeric) {
    // Numeric, NULL, BIT and GEOMETRY columns take bare defaults; temporal and string columns take
    // quoted ones.
    const std::string length = std::to_string(field.length);
    std::string numeric_type = numericTypeText(field);
    numeric = !numeric_type.empty();
    default_style = numeric ? DefaultStyle::Bare : DefaultStyle::Quoted;
    if (numeric) return numeric_type;
    switch (field.type) {
        case kFieldNull:
            default_style = DefaultStyle::Bare;
            return "NULL ";
        case kFieldTimestamp:
        case kFieldTimestamp2:
            return "TIMESTAMP ";
        case kFieldDate:
        case kFieldNewDate:
            return "DATE ";
        case kFieldTime:
        case kFieldTime2:
            return "TIME ";
        case kFieldDateTime:
        case kFieldDateTime2:
            return "DATETIME ";
        case kFieldYear:
            return "YEAR ";
        case kFieldBit:
            default_style = DefaultStyle::Bare;
            // A length of 0 or 1 gives plain "BIT ", a length of 8 gives "BIT(8) ".
            return field.length < 2 ? "BIT " : "BIT(" + length + ") ";
        case kFieldGeometry:
            default_style = DefaultStyle::Bare;
            return "GEOMETRY ";
        default: {
            // String, ENUM, SET and BLOB columns: the server's own type text.
            std::string type;
            // The name is escaped for LIKE so that _ and % in it match only themselves. When the
            // query fails or finds no row, the type text is empty and only the space is returned.
            StoredResult result = session.storeQuery("SHOW COLUMNS FROM " + quoteName(table, quote) + " LIKE '" +
                                                     escapeForLike(field.name) + "'");
            RowView row;
            if (result && result.fieldCount() >= 2 && result.next(row) && row[1]) type.assign(row.view(1));
            return type + " ";
        }
    }
}

}  // namespace

// Outside a quote, only an opening quote character is reported as quoted. Inside one, a backslash
// (except within backquotes) makes the next character escaped, and the matching quote closes the
// quote and still counts as quoted. A doubled quote such as 'it''s' reads as two adjacent
// literals, so every character of it is still quoted.
bool QuoteTracker::quoted(char c) {
    if (quote_) {
        if (escape_) {
            escape_ = false;
        } else if (c == '\\' && quote_ != '`') {
            escape_ = true;
        } else if (c == quote_) {
            quote_ = 0;
        }
        return true;
    }
    if (c != '\'' && c != '"' && c != '`') return false;
    quote_ = c;
    return true;
}

// Line breaks outside quotes are dropped, not replaced with a space: "(\n  a int" becomes "(  a
// int".
std::string joinedLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    QuoteTracker tracker;
    for (char c : text) {
        if (!tracker.quoted(c) && (c == '\r' || c == '\n')) continue;
        out += c;
    }
    return out;
}

std::string showCreateText(MySqlSession& session, const std::string& name) {
    StoredResult result = session.storeQuery("SHOW CREATE TABLE " + quoteName(name, true));
    if (!result || result.fieldCount() < 2) return {};
    RowView row;
    if (!result.next(row) || !row[1]) return {};
    return joinedLines(row.view(1));
}

// For example, a key column id and a string column name give "CREATE TABLE IF NOT EXISTS `t`(`id`
// INT(11) NOT NULL AUTO_INCREMENT, `name` varchar(20) NULL, PRIMARY KEY (`id`))TYPE=MyISAM".
std::string createTableFromColumns(MySqlSession& session, const std::string& table, const std::string& engine,
                                   const std::vector<FieldDescription>& fields, bool quote) {
    std::string text = "CREATE TABLE IF NOT EXISTS " + quoteName(table, quote) + "(";
    std::string keys;
    for (const FieldDescription& field : fields) {
        const std::string name = quoteName(field.name, quote);
        DefaultStyle default_style = DefaultStyle::Quoted;
        bool numeric = false;
        std::string column = name + " " + typeText(session, table, field, quote, default_style, numeric);
        if (numeric) {
            if (field.has(kFlagUnsigned)) column += "UNSIGNED ";
            if (field.has(kFlagZerofill)) column += "ZEROFILL ";
        }
        column += field.has(kFlagNotNull) ? "NOT NULL " : "NULL ";
        // AUTO_INCREMENT takes the place of any default.
        if (field.has(kFlagAutoIncrement)) {
            column += "AUTO_INCREMENT ";
        } else if (!field.default_value.empty()) {
            const std::string& value = field.default_value;
            // A default of "NULL" is always written bare, whatever the column type.
            if (value == "NULL" || default_style == DefaultStyle::Bare) {
                column += "DEFAULT " + value + " ";
            } else {
                column += "DEFAULT '" + escapeStringLiteral(value) + "' ";
            }
        }
        if (!column.empty() && column.back() == ' ') column.pop_back();
        text += column + ", ";
        if (field.has(kFlagPrimaryKey)) {
            if (!keys.empty()) keys += ", ";
            keys += name;
        }
    }
    // Drops the last ", ", which the loop adds after every column.
    if (!fields.empty()) text.resize(text.size() - 2);
    // Key columns appear in field order.
    if (!keys.empty()) text += ", PRIMARY KEY (" + keys + ")";
    text += engine.empty() ? ")" : ")TYPE=" + engine;
    return text;
}

std::string standInViewStatement(const std::string& quoted_view, const std::vector<FieldDescription>& fields,
                                 bool quote) {
    std::string text = "CREATE VIEW " + quoted_view + " AS SELECT ";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) text += ',';
        text += "1 AS " + quoteName(fields[i].name, quote);
    }
    return text;
}

// The qualifier is the database name backquoted with inner backquotes doubled, so "my`db" becomes
// "`my``db`.".
std::string withOwnSequencesUnqualified(std::string_view create_text, const std::string& database) {
    std::string qualifier = "`";
    for (const char c : database) qualifier += c == '`' ? std::string("``") : std::string(1, c);
    qualifier += "`.";
    std::string out;
    out.reserve(create_text.size());
    QuoteTracker tracker;
    for (size_t at = 0; at < create_text.size();) {
        const char c = create_text[at];
        if (tracker.quoted(c)) {
            out += c;
            ++at;
            continue;
        }
        out += c;
        ++at;
        // Only an unquoted "(" can open a sequence call; the name before it is matched
        // case-insensitively, so NEXTVAL( and nextval( both count.
        if (c != '(') continue;
        // The text before the "(" just appended.
        const std::string_view before = std::string_view(out).substr(0, out.size() - 1);
        const bool call = std::any_of(std::begin(kSequenceCalls), std::end(kSequenceCalls), [&](std::string_view f) {
            return before.size() >= f.size() &&
                   strncasecmp(before.data() + before.size() - f.size(), f.data(), f.size()) == 0;
        });
        // Skipped only when the bytes right after the "(" are exactly this database's qualifier;
        // any other database's name stays.
        if (!call || create_text.substr(at, qualifier.size()) != qualifier) continue;
        // The qualifier is a quoted name and a dot: through the tracker, not into the text.
        for (size_t i = 0; i < qualifier.size(); ++i) tracker.quoted(create_text[at + i]);
        at += qualifier.size();
    }
    return out;
}

// Returns empty when SHOW CREATE TABLE gave nothing.
std::string createTableStatement(MySqlSession& session, const std::string& table, const std::string& engine,
                                 const std::vector<FieldDescription>& fields, bool quote, bool show_create) {
    if (!show_create) return createTableFromColumns(session, table, engine, fields, quote);
    std::string text = showCreateText(session, table);
    if (text.empty()) return {};
    if (text.compare(0, kCreateTable.size(), kCreateTable) == 0) {
        text.replace(0, kCreateTable.size(), "CREATE TABLE IF NOT EXISTS");
    }
    return withoutTrailingSemicolon(std::move(text));
}

}  // namespace keelvault
