#include "core/engine/verify_statements.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "core/engine/script_reader.h"

namespace keelvault {

namespace {

// Reading a statement the way the server reads it: blanks and comments
// between tokens, quoted names and literals as one token each. Whatever
// could be read two ways (an executable comment, a literal or comment that
// is never closed) is Unsafe, and nothing after it is read.
enum class Tok { End, Word, Name, String, DoubleQuoted, Number, Hex, Punct, Unsafe };

struct Token {
    Tok kind = Tok::End;
    std::string_view text;  // as written, quotes included

    bool is(char c) const { return kind == Tok::Punct && text[0] == c; }
    // `upper` is an upper-case keyword.
    bool isWord(std::string_view upper) const {
        return kind == Tok::Word && text.size() == upper.size() &&
               std::equal(text.begin(), text.end(), upper.begin(),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    }
    bool isName() const { return kind == Tok::Word || kind == Tok::Name; }
};

bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    Token next() {
        if (unsafe_ || !skipBlanksAndComments()) return unsafe();
        if (at_ >= s_.size()) return Token{};
        const size_t start = at_;
        const char c = s_[at_];
        if (c == '`' || c == '\'' || c == '"') {
            // A name has no backslash escapes; a literal has them.
            const size_t end = closingQuote(c, at_ + 1, c != '`');
            if (end == std::string_view::npos) return unsafe();
            at_ = end;
            return token(c == '`' ? Tok::Name : c == '\'' ? Tok::String : Tok::DoubleQuoted, start);
        }
        if (isDigit(c) || (c == '.' && at_ + 1 < s_.size() && isDigit(s_[at_ + 1]))) return number();
        if (isWordByte(c)) {
            while (at_ < s_.size() && isWordByte(s_[at_])) ++at_;
            return token(Tok::Word, start);
        }
        ++at_;
        return token(Tok::Punct, start);
    }

private:
    Token token(Tok kind, size_t start) const { return Token{kind, s_.substr(start, at_ - start)}; }
    Token unsafe() {
        unsafe_ = true;
        return Token{Tok::Unsafe, {}};
    }

    // Past the closing quote, or npos when it never comes.
    size_t closingQuote(char quote, size_t from, bool backslashes) const {
        for (size_t i = from; i < s_.size(); ++i) {
            if (backslashes && s_[i] == '\\') {
                ++i;
            } else if (s_[i] == quote) {
                if (i + 1 < s_.size() && s_[i + 1] == quote) {
                    ++i;
                } else {
                    return i + 1;
                }
            }
        }
        return std::string_view::npos;
    }

    // False at an executable comment or one never closed.
    bool skipBlanksAndComments() {
        for (;;) {
            while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
            const std::string_view rest = s_.substr(at_);
            if (rest.starts_with("#") ||
                (rest.starts_with("--") && (rest.size() == 2 || static_cast<unsigned char>(rest[2]) <= ' '))) {
                const size_t eol = s_.find('\n', at_);
                at_ = eol == std::string_view::npos ? s_.size() : eol + 1;
            } else if (rest.starts_with("/*")) {
                if (rest.starts_with("/*!") || rest.starts_with("/*M!")) return false;
                const size_t close = s_.find("*/", at_ + 2);
                if (close == std::string_view::npos) return false;
                at_ = close + 2;
            } else {
                return true;
            }
        }
    }

    Token number() {
        const size_t start = at_;
        const auto run = [this](auto accept) {
            const size_t from = at_;
            while (at_ < s_.size() && accept(s_[at_])) ++at_;
            return at_ > from;
        };
        const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        const auto bitDigit = [](char c) { return c == '0' || c == '1'; };
        Tok kind = Tok::Number;
        if (s_.substr(at_, 2) == "0x" || s_.substr(at_, 2) == "0b") {
            const bool hex = s_[at_ + 1] == 'x';
            at_ += 2;
            // "0x" with no digits is a name.
            kind = (hex ? run(hexDigit) : run(bitDigit)) ? Tok::Hex : Tok::Word;
        } else {
            run(isDigit);
            if (at_ < s_.size() && s_[at_] == '.') {
                ++at_;
                run(isDigit);
            }
            if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
                size_t digits = at_ + 1;
                if (digits < s_.size() && (s_[digits] == '+' || s_[digits] == '-')) ++digits;
                if (digits < s_.size() && isDigit(s_[digits])) {
                    at_ = digits;
                    run(isDigit);
                }
            }
        }
        // Digits that run on into letters are a name.
        if (at_ < s_.size() && isWordByte(s_[at_])) {
            run(isWordByte);
            kind = Tok::Word;
        }
        return token(kind, start);
    }

    std::string_view s_;
    size_t at_ = 0;
    bool unsafe_ = false;
};

class Reader {
public:
    explicit Reader(std::string_view text) : lexer_(text) { current_ = lexer_.next(); }

    const Token& peek() const { return current_; }
    Token take() {
        Token t = current_;
        current_ = lexer_.next();
        return t;
    }
    bool atEnd() const { return current_.kind == Tok::End; }
    bool more() const { return current_.kind != Tok::End && current_.kind != Tok::Unsafe; }

    bool word(std::string_view upper_word) {
        if (!current_.isWord(upper_word)) return false;
        take();
        return true;
    }
    bool words(std::initializer_list<std::string_view> sequence) {
        for (std::string_view w : sequence)
            if (!word(w)) return false;
        return true;
    }
    bool punct(char c) {
        if (!current_.is(c)) return false;
        take();
        return true;
    }
    // A bare or backquoted name.
    bool name(std::string& out) {
        if (!current_.isName()) return false;
        out = nameOf(take());
        return true;
    }
    // A bare word (a variable, a character set), upper-cased.
    bool plainWord(std::string& out) {
        if (current_.kind != Tok::Word) return false;
        out = upper(take().text);
        return true;
    }

    static std::string nameOf(const Token& t) {
        if (t.kind != Tok::Name) return std::string(t.text);
        std::string out;
        for (size_t i = 1; i + 1 < t.text.size(); ++i) {
            out += t.text[i];
            if (t.text[i] == '`') ++i;  // doubled
        }
        return out;
    }

private:
    Lexer lexer_;
    Token current_;
};

ClassifiedStatement withAction(VerifyAction action, std::string name = {}) {
    ClassifiedStatement out;
    out.action = action;
    out.name = std::move(name);
    return out;
}
ClassifiedStatement refused() {
    return withAction(VerifyAction::Refuse);
}
ClassifiedStatement skipped() {
    return withAction(VerifyAction::Skip);
}
ClassifiedStatement runAsIs() {
    return withAction(VerifyAction::Run);
}
ClassifiedStatement onTable(VerifyAction action, std::string table) {
    ClassifiedStatement out = withAction(action, std::move(table));
    out.table_statement = true;
    return out;
}
ClassifiedStatement endsHere(Reader& r, ClassifiedStatement done) {
    return r.atEnd() ? done : refused();
}

bool oneOf(const std::string& word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The table a statement works on: `out` runs on it. False with `out` set
// otherwise when it is not a plain name of the current database.
bool tableName(Reader& r, ClassifiedStatement& out) {
    std::string name;
    if (!r.name(name)) {
        out = refused();
        return false;
    }
    if (r.punct('.')) {
        out = withAction(VerifyAction::Qualified, name);
        return false;
    }
    out = onTable(VerifyAction::Run, name);
    return true;
}

// The contents of a simple string literal ('...' without escapes) or a bare word.
bool simpleText(Reader& r, std::string& out) {
    const Token t = r.peek();
    if (t.kind == Tok::Word) return r.plainWord(out);
    if (t.kind != Tok::String || t.text.find_first_of("\\'", 1) != t.text.size() - 1) return false;
    out = upper(t.text.substr(1, t.text.size() - 2));
    r.take();
    return true;
}

// Session variables a backup sets and saves.
bool isSessionVariable(const std::string& v) {
    return oneOf(v,
                 {"CHARACTER_SET_CLIENT", "CHARACTER_SET_RESULTS", "CHARACTER_SET_CONNECTION", "COLLATION_CONNECTION",
                  "UNIQUE_CHECKS", "FOREIGN_KEY_CHECKS", "SQL_MODE", "TIME_ZONE", "SQL_NOTES", "AUTOCOMMIT"});
}

// The user variable a backup keeps a session variable in while it changes it.
bool isSavedAs(const std::string& user_variable, const std::string& variable) {
    if (!isSessionVariable(variable)) return false;
    if (user_variable == "OLD_" + variable) return true;
    static constexpr std::pair<std::string_view, std::string_view> kSaved[] = {
        {"SAVED_CS_CLIENT", "CHARACTER_SET_CLIENT"},
        {"SAVED_CS_RESULTS", "CHARACTER_SET_RESULTS"},
        {"SAVED_COL_CONNECTION", "COLLATION_CONNECTION"},
        {"SAVED_SQL_MODE", "SQL_MODE"},
        {"SAVED_TIME_ZONE", "TIME_ZONE"}};
    return std::any_of(std::begin(kSaved), std::end(kSaved),
                       [&](const auto& p) { return p.first == user_variable && p.second == variable; });
}

// Modes under which the server reads quotes or backslashes otherwise than
// this reader does.
bool readsLiteralsAsWeDo(const std::string& sql_mode) {
    size_t from = 0;
    while (from <= sql_mode.size()) {
        size_t comma = sql_mode.find(',', from);
        if (comma == std::string::npos) comma = sql_mode.size();
        const std::string mode = sql_mode.substr(from, comma - from);
        if (oneOf(mode,
                  {"NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI", "ORACLE", "MSSQL", "DB2", "POSTGRESQL", "MAXDB"}))
            return false;
        from = comma + 1;
    }
    return true;
}

// Client character sets in which a backslash byte can end a character.
bool keepsBackslashes(const std::string& charset) {
    return !oneOf(charset, {"BIG5", "CP932", "GBK", "SJIS", "GB18030", "DEFAULT"});
}

ClassifiedStatement setStatement(Reader& r) {
    std::string value;
    if (r.word("NAMES")) {
        std::string collation;
        if (!simpleText(r, value) || (r.word("COLLATE") && !simpleText(r, collation)) || !r.atEnd()) {
            return refused();
        }
        // Statements would be read in a character set this reader does not know.
        return keepsBackslashes(value) ? runAsIs() : skipped();
    }
    std::string user_variable, variable;
    if (r.punct('@')) {
        // SET @OLD_X=@@X
        if (!r.plainWord(user_variable) || !r.punct('=') || !r.punct('@') || !r.punct('@') || !r.plainWord(variable) ||
            !r.atEnd())
            return refused();
        return isSavedAs(user_variable, variable) ? runAsIs() : refused();
    }
    if (!r.plainWord(variable) || !isSessionVariable(variable) || !r.punct('=')) return refused();
    if (r.punct('@')) {
        // Back to what it was: the saved value was the session's own.
        if (!r.plainWord(user_variable) || !r.atEnd()) return refused();
        return isSavedAs(user_variable, variable) ? runAsIs() : refused();
    }
    if (variable == "SQL_MODE") {
        if (r.peek().kind != Tok::String || !simpleText(r, value) || !r.atEnd()) return refused();
        return readsLiteralsAsWeDo(value) ? runAsIs() : skipped();
    }
    if (variable == "CHARACTER_SET_CLIENT") {
        if (!simpleText(r, value) || !r.atEnd()) return refused();
        return keepsBackslashes(value) ? runAsIs() : skipped();
    }
    const Token literal = r.take();
    if (literal.kind != Tok::String && literal.kind != Tok::Number && literal.kind != Tok::Word) return refused();
    return endsHere(r, variable == "UNIQUE_CHECKS" ? withAction(VerifyAction::KeepSetting) : runAsIs());
}

bool ifExists(Reader& r) {
    return !r.peek().isWord("IF") || r.words({"IF", "EXISTS"});
}
bool ifNotExists(Reader& r) {
    return !r.peek().isWord("IF") || r.words({"IF", "NOT", "EXISTS"});
}

// A character set or collation name, as a database's options name it.
bool charsetName(Reader& r, std::string& out) {
    r.punct('=');
    if (!simpleText(r, out) || out.empty()) return false;
    return std::all_of(out.begin(), out.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

ClassifiedStatement createDatabase(Reader& r) {
    ClassifiedStatement out = withAction(VerifyAction::CreateDatabase);
    if (!ifNotExists(r) || !r.name(out.name)) return refused();
    // Rebuilt from what was read, so nothing else reaches the server.
    while (r.more()) {
        r.word("DEFAULT");
        std::string value;
        if (r.word("COLLATE")) {
            if (!charsetName(r, value)) return refused();
            out.tail += " COLLATE " + value;
        } else if (r.word("CHARSET") || r.words({"CHARACTER", "SET"})) {
            if (!charsetName(r, value)) return refused();
            out.tail += " DEFAULT CHARACTER SET " + value;
        } else {
            return refused();
        }
    }
    return endsHere(r, out);
}

bool isLocalEngine(const std::string& engine) {
    return oneOf(engine, {"INNODB", "XTRADB", "MYISAM", "ARIA", "MARIA", "MEMORY", "HEAP", "CSV", "ARCHIVE",
                          "BLACKHOLE", "ROCKSDB", "TOKUDB", "MROONGA"});
}

// The columns and keys of a table, then its options (a sequence has
// options only). Nothing may name another database's table (a foreign key),
// no rows may come from elsewhere (LIKE, SELECT), and no files go outside
// the server's data folder (DATA or INDEX DIRECTORY). A table whose rows are
// kept elsewhere (another server, other tables) is not restored: its rows
// are not in the backup, and writing to it would write there.
ClassifiedStatement tableDefinition(Reader& r, const ClassifiedStatement& table, bool columns) {
    int depth = columns ? 1 : 0;
    bool options = !columns;
    Token previous;
    while (r.more()) {
        const Token t = r.take();
        if (t.is('(')) {
            ++depth;
        } else if (t.is(')')) {
            options = options || --depth == 0;
        } else if (t.is('.') && previous.isName() && r.peek().isName()) {
            return withAction(VerifyAction::Qualified, Reader::nameOf(previous));
        } else if (!options) {
            // Columns and keys: only names of another database matter.
        } else if (t.isWord("SELECT") || t.isWord("DIRECTORY") ||
                   (depth == 0 && (t.isWord("LIKE") || t.isWord("VALUES") || t.isWord("TABLE")))) {
            // Rows from elsewhere, or files put in a folder of the server's
            // (where the source table's own may be).
            return refused();
        } else if (t.isWord("ENGINE") || (depth == 0 && t.isWord("TYPE"))) {
            r.punct('=');
            std::string engine;
            if (!simpleText(r, engine)) return refused();
            if (!isLocalEngine(engine)) return onTable(VerifyAction::Skip, table.name);
        } else if (t.isWord("CONNECTION") || t.isWord("UNION")) {
            return onTable(VerifyAction::Skip, table.name);
        }
        previous = t;
    }
    return options ? endsHere(r, table) : refused();
}

ClassifiedStatement createTable(Reader& r, bool sequence) {
    ClassifiedStatement out;
    if (!ifNotExists(r)) return refused();
    if (!tableName(r, out)) return out;
    if (sequence) return tableDefinition(r, out, false);
    if (!r.punct('(') || r.peek().isWord("LIKE")) return refused();
    return tableDefinition(r, out, true);
}

// A word that says what is created or dropped: views, triggers, routines
// and events are written by a backup but not restored by the verify.
bool isObjectWord(const Token& t) {
    return t.isWord("VIEW") || t.isWord("TRIGGER") || t.isWord("PROCEDURE") || t.isWord("FUNCTION") ||
           t.isWord("EVENT");
}

ClassifiedStatement createStatement(Reader& r) {
    if (r.word("DATABASE") || r.word("SCHEMA")) return createDatabase(r);
    if (r.word("TABLE")) return createTable(r, false);
    if (r.word("SEQUENCE")) return createTable(r, true);
    // CREATE [OR REPLACE] [ALGORITHM=...] [DEFINER=...] [SQL SECURITY ...] VIEW ...
    for (int i = 0; i < 16 && r.more() && !r.peek().is('('); ++i) {
        if (isObjectWord(r.take())) return skipped();
    }
    return refused();
}

ClassifiedStatement dropStatement(Reader& r) {
    ClassifiedStatement out;
    if (r.word("DATABASE") || r.word("SCHEMA")) {
        out.action = VerifyAction::DropDatabase;
        if (!ifExists(r) || !r.name(out.name)) return refused();
        return endsHere(r, out);
    }
    if (r.word("TABLE")) {
        if (!ifExists(r)) return refused();
        if (!tableName(r, out)) return out;
        return endsHere(r, out);
    }
    return isObjectWord(r.peek()) ? skipped() : refused();
}

// A value as the dump writer writes one: NULL, a number, a quoted text or a
// hex literal. No expression: nothing that could call or read anything.
bool literalValue(Reader& r) {
    Token t = r.take();
    if (t.is('-') || t.is('+')) return r.take().kind == Tok::Number;
    return t.kind == Tok::String || t.kind == Tok::Number || t.kind == Tok::Hex || t.isWord("NULL");
}

ClassifiedStatement insertStatement(Reader& r) {
    while (r.word("LOW_PRIORITY") || r.word("DELAYED") || r.word("HIGH_PRIORITY")) {
    }
    r.word("IGNORE");
    ClassifiedStatement out;
    if (!r.word("INTO")) return refused();
    if (!tableName(r, out)) return out;
    std::string column;
    if (r.punct('(')) {
        do {
            if (!r.name(column)) return refused();
        } while (r.punct(','));
        if (!r.punct(')')) return refused();
    }
    if (!r.word("VALUES") && !r.word("VALUE")) return refused();
    do {
        ++out.rows;
        if (!r.punct('(')) return refused();
        if (!r.punct(')')) {
            do {
                if (!literalValue(r)) return refused();
            } while (r.punct(','));
            if (!r.punct(')')) return refused();
        }
    } while (r.punct(','));
    return endsHere(r, out);
}

// "<verb> <table> <words>": the statement, on one table of the current
// database, then one of `after` each.
ClassifiedStatement tableThen(Reader& r, std::initializer_list<std::initializer_list<std::string_view>> after) {
    ClassifiedStatement out;
    if (!tableName(r, out)) return out;
    for (const auto& choices : after) {
        if (std::none_of(choices.begin(), choices.end(), [&r](std::string_view w) { return r.word(w); })) {
            return refused();
        }
    }
    return endsHere(r, out);
}

}  // namespace

ClassifiedStatement classifyVerifyStatement(std::string_view statement) {
    Reader r(statement);
    if (r.word("SET")) return setStatement(r);
    if (r.word("USE")) {
        ClassifiedStatement out = withAction(VerifyAction::UseDatabase);
        if (!r.name(out.name)) return refused();
        return endsHere(r, out);
    }
    if (r.word("CREATE")) return createStatement(r);
    if (r.word("DROP")) return dropStatement(r);
    if (r.word("INSERT") || r.word("REPLACE")) return insertStatement(r);
    if (r.words({"DELETE", "FROM"})) return tableThen(r, {});
    if (r.word("LOCK") && (r.word("TABLES") || r.word("TABLE"))) return tableThen(r, {{"WRITE"}});
    if (r.words({"ALTER", "TABLE"})) return tableThen(r, {{"DISABLE", "ENABLE"}, {"KEYS"}});
    if (r.words({"UNLOCK", "TABLES"}) || r.word("COMMIT")) return endsHere(r, runAsIs());
    return refused();
}

namespace {

constexpr size_t kFeedBlockBytes = 256 << 10;  // handed over at once
constexpr size_t kFeedAheadBytes = 8 << 20;    // read ahead of the caller at most

}  // namespace

VerifyStatementFeed::VerifyStatementFeed(SqlFileReader& reader) : reader_(reader) {
    thread_ = std::thread([this] { run(); });
}

VerifyStatementFeed::~VerifyStatementFeed() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool VerifyStatementFeed::hand(Block& block, size_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || queued_bytes_ < kFeedAheadBytes; });
    if (stopping_) return false;
    queued_bytes_ += bytes;
    queue_.emplace_back(std::move(block), bytes);
    block.clear();
    changed_.notify_all();
    return true;
}

void VerifyStatementFeed::run() {
    const CBufferOptions one_by_one;  // each statement as soon as it is read
    std::vector<std::string> statements;
    Block block;
    size_t bytes = 0;
    bool going = true;
    while (going && !stopping_ && reader_.position() < reader_.length()) {
        if (reader_.readStatements(statements, one_by_one) == 0) {
            Item fault;
            fault.kind = Item::Kind::ReadFault;
            fault.damaged = reader_.damaged();
            block.push_back(std::move(fault));
        }
        for (std::string& statement : statements) {
            if (!statement.empty() && statement.back() == ';') statement.pop_back();
            if (statement.empty()) continue;
            Item item;
            item.classified = classifyVerifyStatement(statement);
            bytes += statement.size();
            item.text = std::move(statement);
            block.push_back(std::move(item));
        }
        statements.clear();
        if (auto oversized = reader_.takeOversized()) {
            Item item;
            item.kind = Item::Kind::Oversized;
            item.text = std::move(oversized->head);
            block.push_back(std::move(item));
        }
        if (bytes >= kFeedBlockBytes) {
            going = hand(block, bytes);
            bytes = 0;
        }
    }
    if (going && !block.empty()) hand(block, bytes);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool VerifyStatementFeed::next(Item& item) {
    while (current_item_ >= current_.size()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || !queue_.empty(); });
        if (queue_.empty()) return false;
        current_ = std::move(queue_.front().first);
        queued_bytes_ -= queue_.front().second;
        queue_.pop_front();
        current_item_ = 0;
        changed_.notify_all();
    }
    item = std::move(current_[current_item_++]);
    return true;
}

}  // namespace keelvault
