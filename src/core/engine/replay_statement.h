#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keelvault {

// What a statement of a restore file means to a replay on several
// connections. Only the shapes a dump writes are told apart; anything else
// is a Barrier, which runs once everything before it is done.
enum class ReplayKind {
    Rows,         // INSERT or REPLACE ... VALUES (...) into one table
    Session,      // changes the session only (SET, USE): every connection runs it
    TableDdl,     // CREATE TABLE or DROP TABLE of one table
    LockTable,    // LOCK TABLES of one table for writing
    Unlock,       // UNLOCK TABLES
    DisableKeys,  // ALTER TABLE ... DISABLE KEYS
    EnableKeys,   // ALTER TABLE ... ENABLE KEYS
    OneByOne,     // the file manages transactions or session state that one connection must keep
    Barrier,
};

// A table as a statement names it: the database when written, else empty.
// Two spellings that differ in case only are taken for one table, as a
// server on a case-insensitive file system takes them, so they never run
// side by side.
struct ReplayTable {
    std::string database;
    std::string table;

    bool operator==(const ReplayTable& o) const;
    bool operator<(const ReplayTable& o) const;
    // "database.table", or the table alone.
    std::string text() const;
};

struct ReplayStatement {
    ReplayKind kind = ReplayKind::Barrier;
    ReplayTable table;         // Rows, TableDdl, LockTable, DisableKeys, EnableKeys
    bool ordered = false;      // Rows whose order within the table matters (REPLACE, IGNORE, a column list)
    size_t rows_at = 0;        // Rows: where the parenthesised rows begin
    std::string use_database;  // Session: the database a USE selects
    std::optional<bool> foreign_key_checks;  // Session: what it sets FOREIGN_KEY_CHECKS to, when it does
    // Session: it names a character set whose second byte of a character
    // may be a backslash.
    bool names_hiding_backslash = false;
};

ReplayStatement classifyReplayStatement(std::string_view statement);

// Whether every row of "INSERT ... VALUES (...),(...)" (rows beginning at
// `rows_at`) gives its column number `column` (0 first) a positive whole
// number: such rows leave nothing for the server to number, so their order
// does not matter. Quoted values are skipped with backslash escapes.
bool rowsNumberColumn(std::string_view statement, size_t rows_at, size_t column);

// A name as written, without its backquotes ("`a``b`" -> "a`b").
std::string unquotedName(std::string_view name);

}  // namespace keelvault
