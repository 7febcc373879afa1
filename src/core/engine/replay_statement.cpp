#include "core/engine/replay_statement.h"

#include <algorithm>
#include <cctype>

#include "core/engine/batch_sender.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

constexpr size_t npos = std::string_view::npos;

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool identifierChar(char c) {
    // Bytes at or above 0x80 count as name characters, so a name in a multibyte encoding reads as
    // one word.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

size_t skipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && blank(text[at])) ++at;
    return at;
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// `word` (upper case) at `at`, as a whole word.
bool wordAt(std::string_view text, size_t at, std::string_view word) {
    // Checked before indexing, so a word running past the end, or an at beyond the text, gives
    // false instead of reading out of range.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (upper(text[at + i]) != word[i]) return false;
    }
    const size_t end = at + word.size();
    // The word must not run on into a longer name: at "SETTINGS" the word "SET" fails because T
    // follows.
    return end == text.size() || !identifierChar(text[end]);
}

// Moves past `word` and the blanks after it when it stands at `at`.
bool takeWord(std::string_view text, size_t& at, std::string_view word) {
    if (!wordAt(text, at, word)) return false;
    at = skipBlanks(text, at + word.size());
    return true;
}

// The statement's text without the comments before it, and without the
// "/*!NNNNN ... */" wrapper that makes a server run its text.
std::string_view body(std::string_view statement) {
    size_t at = skipBlanks(statement, 0);
    for (;;) {
        if (statement.substr(at, 2) == "/*" && statement.substr(at, 3) != "/*!" && statement.substr(at, 4) != "/*M!") {
            const size_t end = statement.find("*/", at + 2);
            // An unterminated comment leaves no body, so the statement stays a Barrier.
            if (end == npos) return {};
            at = skipBlanks(statement, end + 2);
        } else if (statement.substr(at, 2) == "--" || statement.substr(at, 1) == "#") {
            const size_t end = statement.find('\n', at);
            if (end == npos) return {};
            at = skipBlanks(statement, end + 1);
        } else {
            break;
        }
    }
    std::string_view text = statement.substr(at);
    const size_t prefix = text.substr(0, 4) == "/*M!" ? 4 : text.substr(0, 3) == "/*!" ? 3 : 0;
    if (prefix == 0) return text;
    size_t from = prefix;
    while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from]))) ++from;
    size_t end = text.size();
    while (end > from && blank(text[end - 1])) --end;
    if (end - from < 2 || text.substr(end - 2, 2) != "*/") return {};
    from = skipBlanks(text, from);
    end -= 2;
    while (end > from && blank(text[end - 1])) --end;
    return text.substr(from, end - from);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One name part at `at`, quoted or bare; moves past it. Empty when none.
std::string namePart(std::string_view text, size_t& at) {
    // A backquoted part ends where pastQuoted says. unquotedName then drops the quotes, and an
    // unterminated quote gives an empty part.
    if (at < text.size() && text[at] == '`') {
        const size_t end = pastQuoted(text, at);
        if (end == npos) return {};
        const std::string part = unquotedName(text.substr(at, end - at));
        at = end;
        return part;
    }
    const size_t start = at;
    while (at < text.size() && identifierChar(text[at])) ++at;
    return std::string(text.substr(start, at - start));
}

// "name" or "database.name" at `at`; moves past it and the blanks after it.
std::optional<ReplayTable> tableName(std::string_view text, size_t& at) {
    ReplayTable table;
    table.table = namePart(text, at);
    if (table.table.empty()) return std::nullopt;
    // With a dot, the first part moves into database: "db.t" gives database db and table t.
    if (at < text.size() && text[at] == '.') {
        ++at;
        table.database = std::move(table.table);
        table.table = namePart(text, at);
        if (table.table.empty()) return std::nullopt;
    }
    // Blanks are skipped so that the caller's next takeWord sees the following keyword.
    at = skipBlanks(text, at);
    return table;
}

// Whether `word` stands anywhere in the text outside quotes.
bool holdsWord(std::string_view text, std::string_view word) {
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        // Quoted text is passed over whole, so a word inside a string or a quoted name never
        // counts. An unterminated quote ends the search with false.
        if (c == '\'' || c == '"' || c == '`') {
            at = pastQuoted(text, at);
            if (at == npos) return false;
            continue;
        }
        // The previous character must not be a name character, so "RESELECT" does not hold SELECT.
        if ((at == 0 || !identifierChar(text[at - 1])) && wordAt(text, at, word)) return true;
        ++at;
    }
    return false;
}

// The last value a SET gives FOREIGN_KEY_CHECKS; "@OLD_FOREIGN_KEY_CHECKS"
// and a read of "@@FOREIGN_KEY_CHECKS" are other names or no assignment.
std::optional<bool> foreignKeyChecksSet(std::string_view text) {
    constexpr std::string_view kName = "FOREIGN_KEY_CHECKS";
    std::optional<bool> value;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\'' || text[at] == '"' || text[at] == '`') {
            at = pastQuoted(text, at);
            if (at == npos) break;
            // Steps back one place because the loop's ++at follows.
            --at;
            continue;
        }
        if ((at > 0 && identifierChar(text[at - 1])) || !wordAt(text, at, kName)) continue;
        size_t after = skipBlanks(text, at + kName.size());
        // Only a name followed by = is an assignment.
        if (after >= text.size() || text[after] != '=') continue;
        after = skipBlanks(text, after + 1);
        size_t end = after;
        while (end < text.size() && (identifierChar(text[end]) || text[end] == '\'' || text[end] == '@')) ++end;
        const std::string v = lowered(std::string(text.substr(after, end - after)));
        // Any value other than 0, off, 'off' or false counts as on, including a variable such as
        // @OLD_FOREIGN_KEY_CHECKS. Each assignment overwrites the last, so "SET
        // FOREIGN_KEY_CHECKS=0, FOREIGN_KEY_CHECKS=1" gives true.
        value = !(v == "0" || v == "off" || v == "'off'" || v == "false");
    }
    return value;
}

ReplayStatement classifySet(std::string_view text, std::string_view statement) {
    ReplayStatement s;
    // 3 steps over SET, which the caller has already matched.
    size_t at = skipBlanks(text, 3);
    // Statements that BatchSender sees as controlling transactions, SET ROLE, SET DEFAULT ..., and
    // any SET holding SELECT go to one connection.
    if (BatchSender::controlsTransactions(statement) || wordAt(text, at, "ROLE") || wordAt(text, at, "DEFAULT") ||
        holdsWord(text, "SELECT")) {
        s.kind = ReplayKind::OneByOne;
        return s;
    }
    // Settings of the server or of one statement: run once, in their place.
    for (std::string_view word : {"GLOBAL", "@@GLOBAL", "PASSWORD", "STATEMENT", "TRANSACTION", "PERSIST"}) {
        // Returning s unchanged keeps the Barrier kind.
        if (wordAt(text, at, word)) return s;
    }
    // 7 is the length of SESSION; SET SESSION TRANSACTION stays a Barrier like SET TRANSACTION.
    if (wordAt(text, at, "SESSION") && wordAt(text, skipBlanks(text, at + 7), "TRANSACTION")) return s;
    s.kind = ReplayKind::Session;
    s.foreign_key_checks = foreignKeyChecksSet(text);
    const std::string lower = lowered(std::string(text));
    // This is a plain substring search, so one of these names anywhere in the SET, even inside a
    // longer word or a value, sets the flag.
    for (const char* name : {"sjis", "cp932", "big5", "gbk", "gb18030"}) {
        if (lower.find(name) != npos) s.names_hiding_backslash = true;
    }
    return s;
}

ReplayStatement classifyRows(std::string_view text, std::string_view statement) {
    ReplayStatement s;
    // Without both a target and a row list the statement stays a Barrier.
    const std::string_view target = BatchSender::insertTarget(text);
    const size_t rows = BatchSender::rowListStart(text);
    if (target.empty() || rows == npos) return s;
    // The target is a view into text, so its offset is found by pointer difference.
    size_t at = static_cast<size_t>(target.data() - text.data());
    const std::optional<ReplayTable> table = tableName(text, at);
    if (!table) return s;
    s.kind = ReplayKind::Rows;
    s.table = *table;
    // rows_at is counted from the start of the whole statement, adding back what body stripped in
    // front, so that rowsNumberColumn can work on the statement as received.
    s.rows_at = static_cast<size_t>(text.data() - statement.data()) + rows;
    size_t head = skipBlanks(text, 0);
    const bool replace = wordAt(text, head, "REPLACE");
    takeWord(text, head, "INSERT");
    bool ignore = false;
    // Modifiers are taken only in this order; each one present is stepped over so the next can be
    // seen.
    for (std::string_view word : {"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"}) {
        if (takeWord(text, head, word) && word == "IGNORE") ignore = true;
    }
    // A parenthesis between the table name and the rows means a column list.
    const bool column_list = text.substr(at, rows - at).find('(') != npos;
    s.ordered = replace || ignore || column_list;
    return s;
}

ReplayStatement classifyCreateOrDrop(std::string_view text, bool create) {
    ReplayStatement s;
    // 6 and 4 are the lengths of CREATE and DROP.
    size_t at = skipBlanks(text, create ? 6 : 4);
    // OR must be followed by REPLACE; CREATE OR REPLACE TABLE is then read like CREATE TABLE.
    if (create && takeWord(text, at, "OR")) {
        if (!takeWord(text, at, "REPLACE")) return s;
    }
    // A temporary table exists only on the connection that created it.
    if (wordAt(text, at, "TEMPORARY")) {
        s.kind = ReplayKind::OneByOne;
        return s;
    }
    // Anything other than TABLE here, such as a view, an index or a database, stays a Barrier.
    if (!takeWord(text, at, "TABLE")) return s;
    if (takeWord(text, at, "IF")) {
        if (create && !takeWord(text, at, "NOT")) return s;
        if (!takeWord(text, at, "EXISTS")) return s;
    }
    const std::optional<ReplayTable> table = tableName(text, at);
    if (!table) return s;
    // A CREATE must go on with its column list; one followed by LIKE, or by anything other than a
    // parenthesis, stays a Barrier.
    if (create) {
        // Rows read from elsewhere: whatever is loading meanwhile must be done.
        if (at >= text.size() || text[at] != '(' || holdsWord(text, "SELECT")) return s;
    } else if (at < text.size() && !wordAt(text, at, "RESTRICT") && !wordAt(text, at, "CASCADE")) {
        // A DROP with more after its name than RESTRICT or CASCADE, such as a list of tables,
        // stays a Barrier.
        return s;
    }
    s.kind = ReplayKind::TableDdl;
    s.table = *table;
    return s;
}

}  // namespace

namespace {

// Compares as lower case, without copies: asked for every row statement.
int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter one sorts first: "ab" comes before
    // "abc".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool ReplayTable::operator==(const ReplayTable& o) const {
    // Lengths are compared first as a quick reject; case folding never changes them.
    return table.size() == o.table.size() && database.size() == o.database.size() &&
           compareNoCase(table, o.table) == 0 && compareNoCase(database, o.database) == 0;
}

bool ReplayTable::operator<(const ReplayTable& o) const {
    const int d = compareNoCase(database, o.database);
    // Ordered by database and then by table, both without regard to case, so std::map keys agree
    // with operator==.
    return d != 0 ? d < 0 : compareNoCase(table, o.table) < 0;
}

std::string ReplayTable::text() const {
    return database.empty() ? table : database + "." + table;
}

std::string unquotedName(std::string_view name) {
    // Anything not wrapped in backquotes is returned as written.
    if (name.size() < 2 || name.front() != '`' || name.back() != '`') return std::string(name);
    std::string out;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        out += name[i];
        // The second backquote of a doubled pair is skipped, so it is kept once.
        if (name[i] == '`' && name[i + 1] == '`') ++i;
    }
    return out;
}

ReplayStatement classifyReplayStatement(std::string_view statement) {
    const std::string_view text = body(statement);
    ReplayStatement s;
    // An empty body (blank text, only comments, or an unterminated comment or wrapper) stays a
    // Barrier.
    if (text.empty()) return s;
    size_t at = 0;
    if (wordAt(text, 0, "INSERT") || wordAt(text, 0, "REPLACE")) return classifyRows(text, statement);
    if (wordAt(text, 0, "SET")) return classifySet(text, statement);
    if (wordAt(text, 0, "CREATE")) return classifyCreateOrDrop(text, true);
    if (wordAt(text, 0, "DROP")) return classifyCreateOrDrop(text, false);
    if (takeWord(text, at, "USE")) {
        const std::optional<ReplayTable> name = tableName(text, at);
        // USE counts only for a single unqualified name with nothing after it: "USE db" sets
        // use_database to db.
        if (name && name->database.empty() && at == text.size()) {
            s.kind = ReplayKind::Session;
            s.use_database = name->table;
        }
        return s;
    }
    if (takeWord(text, at, "LOCK")) {
        if (!takeWord(text, at, "TABLES") && !takeWord(text, at, "TABLE")) return s;
        const std::optional<ReplayTable> table = tableName(text, at);
        // Several tables, or reading only: one connection keeps the file's locks.
        s.kind = ReplayKind::OneByOne;
        // Only LOCK TABLES t WRITE, with one table ending the statement, becomes LockTable; "LOCK
        // TABLES t READ" or a list of tables stays OneByOne.
        if (table && takeWord(text, at, "WRITE") && at == text.size()) {
            s.kind = ReplayKind::LockTable;
            s.table = *table;
        }
        return s;
    }
    if (takeWord(text, at, "UNLOCK")) {
        if ((takeWord(text, at, "TABLES") || takeWord(text, at, "TABLE")) && at == text.size())
            s.kind = ReplayKind::Unlock;
        return s;
    }
    if (takeWord(text, at, "ALTER")) {
        if (!takeWord(text, at, "TABLE")) return s;
        const std::optional<ReplayTable> table = tableName(text, at);
        if (!table) return s;
        const bool disable = takeWord(text, at, "DISABLE");
        if (!disable && !takeWord(text, at, "ENABLE")) return s;
        // KEYS must end the statement: "ALTER TABLE t DISABLE KEYS" gives DisableKeys for t, and
        // any other ALTER stays a Barrier.
        if (!takeWord(text, at, "KEYS") || at != text.size()) return s;
        s.kind = disable ? ReplayKind::DisableKeys : ReplayKind::EnableKeys;
        s.table = *table;
        return s;
    }
    // Matched at the start only; these words open or manage transactions or handlers, which one
    // connection must keep.
    for (std::string_view word : {"BEGIN", "START", "XA", "SAVEPOINT", "RELEASE", "HANDLER"}) {
        if (wordAt(text, 0, word)) s.kind = ReplayKind::OneByOne;
    }
    return s;
}

bool rowsNumberColumn(std::string_view statement, size_t rows_at, size_t column) {
    size_t at = rows_at;
    for (;;) {
        at = skipBlanks(statement, at);
        // Each row must open with a parenthesis, otherwise the result is false.
        if (at >= statement.size() || statement[at] != '(') return false;
        ++at;
        size_t field = 0;
        // depth counts parentheses, so a comma inside a call such as CONCAT(a,b) does not end a
        // field.
        int depth = 1;
        size_t value_start = at;
        bool checked = false;
        while (depth > 0) {
            if (at >= statement.size()) return false;
            const char c = statement[at];
            // Quoted values are skipped whole, and at lands just past the closing quote.
            if (c == '\'' || c == '"' || c == '`') {
                at = pastQuoted(statement, at);
                if (at == npos) return false;
                continue;
            }
            if (c == '(') ++depth;
            // A comma or closing parenthesis ends a field only at depth 1. The test comes before
            // the closing parenthesis lowers depth.
            const bool ends = depth == 1 && (c == ',' || c == ')');
            if (c == ')') --depth;
            if (ends) {
                if (field == column) {
                    size_t b = skipBlanks(statement, value_start);
                    size_t e = at;
                    while (e > b && blank(statement[e - 1])) --e;
                    // The value must be all digits with a nonzero first digit: 5 and 120 pass,
                    // while 0, 007, -1, NULL and '5' fail.
                    if (e == b || statement[b] < '1' || statement[b] > '9') return false;
                    for (size_t i = b; i < e; ++i) {
                        if (!std::isdigit(static_cast<unsigned char>(statement[i]))) return false;
                    }
                    checked = true;
                }
                ++field;
                value_start = at + 1;
            }
            ++at;
        }
        // A row too short to reach the column gives false.
        if (!checked) return false;
        at = skipBlanks(statement, at);
        // Reaching the end of the text after a row means every row passed. With column 0,
        // "(1,'a'),(2,'b')" gives true, while "(1,'a'),(NULL,'b')" gives false.
        if (at >= statement.size()) return true;
        // Anything after a row other than a comma, such as ON DUPLICATE KEY UPDATE, gives false.
        if (statement[at] != ',') return false;
        ++at;
    }
}

}  // namespace keelvault
