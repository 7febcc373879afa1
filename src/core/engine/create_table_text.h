#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/mysql_result.h"

namespace keelvault {

class MySqlSession;

// Follows a statement's text character by character and tells which
// characters belong to a quoted name or literal ('...', "..." with backslash
// escapes, `...`).
class QuoteTracker {
public:
    // True when `c` is part of a quoted name or literal, its quotes included.
    bool quoted(char c);

private:
    char quote_ = 0;
    bool escape_ = false;
};

// A statement on one line: every CR and LF removed, except inside quoted
// names and literals, where they are part of the name or value.
std::string joinedLines(std::string_view text);

// The second column of "SHOW CREATE TABLE `name`" (backquoted whatever the
// quoting option says) on one line (joinedLines). Empty on failure or when
// there is no row.
std::string showCreateText(MySqlSession& session, const std::string& name);

// The CREATE TABLE IF NOT EXISTS statement of a table, without a trailing ";".
// From 32320 on (`show_create`) it is the server's own text; below, it is
// built from the column list (`fields` from MySqlSession::listFields) with
// the type texts of string columns from SHOW COLUMNS. Empty on failure.
std::string createTableStatement(MySqlSession& session, const std::string& table, const std::string& engine,
                                 const std::vector<FieldDescription>& fields, bool quote, bool show_create);

// The text with the sequences of the table's own `database` named without
// it (NEXTVAL(`db`.`s`) becomes NEXTVAL(`s`)), so that the table finds them
// in whichever database it is created; quoted text is left alone.
std::string withOwnSequencesUnqualified(std::string_view create_text, const std::string& database);

// The CREATE TABLE text built from the column list alone (servers below 32320).
std::string createTableFromColumns(MySqlSession& session, const std::string& table, const std::string& engine,
                                   const std::vector<FieldDescription>& fields, bool quote);

// "CREATE VIEW v AS SELECT 1 AS `a`,1 AS `b`": a stand-in with the view's
// column names for views whose columns no table can hold.
std::string standInViewStatement(const std::string& quoted_view, const std::vector<FieldDescription>& fields,
                                 bool quote);

}  // namespace keelvault
