#pragma once

#include <string>
#include <vector>

namespace keelvault {

class MySqlSession;

// How a column's values are read, so that their text gives back the very
// value stored (see appendRowValues for how each is written).
enum class ColumnRead {
    Plain,
    // FLOAT: its text has six digits; as a DOUBLE it has every digit, and
    // -0 (which text cannot carry) as a negative number that rounds to it.
    FullFloat,
    // Text in a character set whose bytes a trip through another set may
    // change, or whose second byte of a character may be a backslash: the
    // raw bytes.
    RawBytes,
    // An ENUM with the member '': its error value (index 0) reads as '' too
    // and is told apart.
    EnumErrorValue,
};

struct TableColumn {
    std::string name;
    ColumnRead read = ColumnRead::Plain;
};

// Which columns a table's rows are read from and written to, and how. SELECT
// * leaves out INVISIBLE columns, and generated columns take no values, so a
// table with either kind is read and written through an explicit column
// list; a column read in a form of its own is read through one too.
struct TableColumns {
    bool explicit_list = false;        // the INSERT names the columns
    std::vector<TableColumn> columns;  // the columns read; empty for SELECT *

    // "SELECT * FROM t" or "SELECT `a`,`b` FROM t", with the expressions
    // of columns read in a form of their own.
    std::string selectStatement(const std::string& quoted_table, bool quote) const;
    // "(`a`,`b`)" for the INSERT, when explicit_list; else empty.
    std::string insertColumnList(bool quote) const;
};

// How a column of that SHOW COLUMNS type text and collation is read.
ColumnRead columnReadFor(const std::string& type, const std::string& collation);

// From SHOW FULL COLUMNS of the table; servers before 5.0 have neither kind.
TableColumns readTableColumns(MySqlSession& session, const std::string& quoted_table);

}  // namespace keelvault
