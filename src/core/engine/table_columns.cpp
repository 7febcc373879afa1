#include "core/engine/table_columns.h"

#include <strings.h>

#include <algorithm>

#include "core/engine/mysql_session.h"
#include "core/engine/schema_objects.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

// The words of SHOW COLUMNS' Extra text, e.g. "VIRTUAL GENERATED", "INVISIBLE".
bool hasWord(const std::string& extra, const char* word) {
    const size_t length = std::char_traits<char>::length(word);
    for (size_t at = 0; at + length <= extra.size(); ++at) {
        const bool starts = at == 0 || extra[at - 1] == ' ' || extra[at - 1] == ',';
        const bool ends = at + length == extra.size() || extra[at + length] == ' ' || extra[at + length] == ',';
        if (starts && ends && strncasecmp(extra.c_str() + at, word, length) == 0) return true;
    }
    return false;
}

bool isGenerated(const std::string& extra) {
    return hasWord(extra, "VIRTUAL") || hasWord(extra, "PERSISTENT") || hasWord(extra, "STORED") ||
           hasWord(extra, "GENERATED");
}

bool startsWith(const std::string& text, const char* head) {
    return strncasecmp(text.c_str(), head, std::char_traits<char>::length(head)) == 0;
}

// Multi-byte sets whose second byte may be 0x5C (a backslash to anything
// that reads the text byte by byte), or whose characters do not all come
// back the same through Unicode.
bool rawBytesCharset(const std::string& collation) {
    static constexpr const char* kSets[] = {"big5_", "cp932_", "eucjpms_", "gb18030_", "gbk_", "sjis_", "ujis_"};
    return std::any_of(std::begin(kSets), std::end(kSets), [&](const char* set) { return startsWith(collation, set); });
}

bool isTextType(const std::string& type) {
    for (const char* head : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum(", "set("}) {
        if (startsWith(type, head)) return true;
    }
    return false;
}

// Whether an ENUM type text, "enum('a','','b')", has the member ''.
bool hasEmptyMember(const std::string& type) {
    size_t at = type.find('(');
    while (at != std::string::npos && at + 2 < type.size() && type[at + 1] == '\'') {
        size_t end = at + 2;
        // A doubled quote is a quote inside the member.
        while (end < type.size() && !(type[end] == '\'' && (end + 1 >= type.size() || type[end + 1] != '\''))) {
            end += type[end] == '\'' ? 2 : 1;
        }
        if (end == at + 2) return true;
        at = end + 1 < type.size() && type[end + 1] == ',' ? end + 1 : std::string::npos;
    }
    return false;
}

std::string readExpression(const TableColumn& column, bool quote) {
    const std::string q = quoteName(column.name, quote);
    switch (column.read) {
        case ColumnRead::FullFloat:
            // -0 + 0e0 is 0, so the sign is looked at first; -1e-50 becomes
            // -0 again in a FLOAT.
            return "IF(" + q + " = 0 AND ATAN2(" + q + ", -1) < 0, -1e-50, " + q + " + 0e0)";
        case ColumnRead::RawBytes:
            return "CAST(" + q + " AS BINARY)";
        case ColumnRead::EnumErrorValue:
            // The error value is '' alone, every member text gets a quote in front.
            return "IF(" + q + " + 0 = 0, '', CONCAT('''', " + q + "))";
        case ColumnRead::Plain:
            break;
    }
    return q;
}

}  // namespace

ColumnRead columnReadFor(const std::string& type, const std::string& collation) {
    // FLOAT(M,D) is read at its D decimals, which give its value back.
    if (startsWith(type, "float") && (type.size() == 5 || type[5] == ' ')) return ColumnRead::FullFloat;
    if (rawBytesCharset(collation) && isTextType(type)) return ColumnRead::RawBytes;
    if (startsWith(type, "enum(") && hasEmptyMember(type)) return ColumnRead::EnumErrorValue;
    return ColumnRead::Plain;
}

std::string TableColumns::selectStatement(const std::string& quoted_table, bool quote) const {
    if (columns.empty()) return "SELECT * FROM " + quoted_table;
    std::string select = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) select += ',';
        select += readExpression(columns[i], quote);
    }
    return select + " FROM " + quoted_table;
}

std::string TableColumns::insertColumnList(bool quote) const {
    if (!explicit_list) return {};
    std::string list = "(";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) list += ',';
        list += quoteName(columns[i].name, quote);
    }
    return list + ")";
}

TableColumns readTableColumns(MySqlSession& session, const std::string& quoted_table) {
    TableColumns result;
    if (session.versionNumber() < kVersionSchemaObjects) return result;
    StoredResult listed = session.storeQuery("SHOW FULL COLUMNS FROM " + quoted_table);
    if (!listed || listed.fieldCount() < 7) return result;
    std::vector<TableColumn> columns;
    bool hidden = false, shaped = false;
    RowView row;
    while (listed.next(row)) {
        if (!row[0]) continue;
        const std::string extra(row.view(6));
        if (isGenerated(extra)) {
            hidden = true;
            continue;
        }
        if (hasWord(extra, "INVISIBLE")) hidden = true;
        TableColumn& column = columns.emplace_back();
        column.name = row.view(0);
        column.read = columnReadFor(std::string(row.view(1)), std::string(row.view(2)));
        shaped = shaped || column.read != ColumnRead::Plain;
    }
    if ((hidden || shaped) && !columns.empty()) {
        result.explicit_list = hidden;
        result.columns = std::move(columns);
    }
    return result;
}

}  // namespace keelvault
