/*
 * Reads what a database holds besides table rows (triggers, routines, events, MERGE and sequence
 * tables) and the stored definition of single objects, and builds the SQL lines that replay such a
 * definition. Catalogue listings come from information_schema and SHOW EVENTS; definitions come
 * from SHOW CREATE, read while StoredBytes keeps the results character set at binary, or, for
 * views, in the view's own client character set. objectSettingsBefore and objectSettingsAfter are
 * used as a pair around one CREATE: the first saves the session settings into user variables and
 * sets the object's own, and the second restores from those variables. Tables are classified and
 * ordered from their engine name and CREATE TABLE text, which tableOption scans outside quoted
 * text.
 */
#include "core/engine/schema_objects.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "core/engine/create_table_text.h"
#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

// Servers whose version number is below this are not asked for events, even when they are new
// enough for triggers and routines.
constexpr unsigned long kVersionEvents = 50106;

// A value of the row; empty for NULL or no column (-1).
std::string cell(const RowView& row, int index) {
    // An index of -1 is what fieldIndex gives for a column the result lacks, so optional columns
    // read as empty text.
    if (index < 0) return {};
    return std::string(row.view(static_cast<unsigned>(index)));
}

// Reads definitions as the server keeps them: the bytes of an object are in
// the character set it was created in, which its own settings name, and any
// conversion on the way could lose characters.
class StoredBytes {
public:
    // The current value is read before switching, so the destructor can put it back; when it could
    // not be read, the destructor sets NULL instead.
    explicit StoredBytes(MySqlSession& session) : session_(session) {
        had_value_ = session_.queryValue("SELECT @@character_set_results", old_);
        session_.execute("SET CHARACTER_SET_RESULTS=binary");
    }
    // Runs on every way out of the reader's scope, including early returns, so the session never
    // stays on binary results.
    ~StoredBytes() {
        session_.execute(had_value_ ? "SET CHARACTER_SET_RESULTS='" + escapeStringLiteral(old_) + "'"
                                    : std::string("SET CHARACTER_SET_RESULTS=NULL"));
    }
    StoredBytes(const StoredBytes&) = delete;
    StoredBytes& operator=(const StoredBytes&) = delete;

private:
    MySqlSession& session_;
    std::string old_;
    bool had_value_ = false;
};

struct ShowCreate {
    const char* statement;
    const char* column;
};

// Triggers take their text from "SQL Original Statement", the other kinds from a "Create ..."
// column; an out-of-range kind gives empty text.
ShowCreate showCreateFor(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Trigger:
            return {"SHOW CREATE TRIGGER ", "SQL Original Statement"};
        case ObjectKind::Procedure:
            return {"SHOW CREATE PROCEDURE ", "Create Procedure"};
        case ObjectKind::Function:
            return {"SHOW CREATE FUNCTION ", "Create Function"};
        case ObjectKind::Event:
            return {"SHOW CREATE EVENT ", "Create Event"};
        case ObjectKind::View:
            return {"SHOW CREATE VIEW ", "Create View"};
    }
    return {"", ""};
}

std::string listingFailed(const char* what, const std::string& database, MySqlSession& session) {
    return std::string("Failed to list the ") + what + " of the database " + database + "!  " +
           session.error().logText();
}

// Only ASCII letters change, so bytes of other character sets are never altered by a locale.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A table option of a CREATE TABLE text such as "ENGINE=" (after its column
// list, outside any quoted name or literal); empty when there is none.
std::string tableOption(const std::string& create_text, const char* option) {
    // Example: for "CREATE TABLE t (a int) ENGINE=InnoDB ROW_FORMAT=DYNAMIC", depth returns to 0
    // at ")", the word after the next blank matches "ENGINE=" case-insensitively, and the value
    // runs to the following blank, giving "InnoDB".
    const size_t option_length = std::char_traits<char>::length(option);
    QuoteTracker tracker;
    int depth = 0;
    bool past_columns = false;
    for (size_t i = 0; i < create_text.size(); ++i) {
        const char c = create_text[i];
        // Characters the tracker reports as quoted are skipped, so a parenthesis or option word
        // inside a name, comment or literal is neither counted nor matched.
        if (tracker.quoted(c)) continue;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Later parentheses still change the depth, so words inside a PARTITION clause or
            // other nested list are not taken for table options.
            if (--depth == 0) past_columns = true;
        } else if (past_columns && depth == 0 && (i == 0 || create_text[i - 1] == ' ') &&
                   strncasecmp(create_text.c_str() + i, option, option_length) == 0) {
            const size_t from = i + option_length;
            size_t to = from;
            while (to < create_text.size() && create_text[to] != ' ' && create_text[to] != '\n') ++to;
            return create_text.substr(from, to - from);
        }
    }
    return {};
}

std::string engineName(const std::string& engine, const std::string& create_text) {
    const std::string named = upper(engine);
    // An engine that is empty or the word NULL falls back to the CREATE text; "mrg_myisam" from
    // either source becomes "MRG_MYISAM".
    return named.empty() || named == "NULL" ? upper(tableOption(create_text, "ENGINE=")) : named;
}

// The tables of the database (its name escaped for a literal) that
// `condition` on information_schema.TABLES picks; none when it cannot be read.
std::set<std::string> tablesWhere(MySqlSession& session, const std::string& db, const std::string& condition) {
    std::set<std::string> names;
    // `db` must already be escaped for a string literal, while `condition` is inserted as it
    // stands.
    StoredResult result = session.storeQuery("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                                             db + "' AND " + condition);
    RowView row;
    while (result.next(row)) names.insert(cell(row, 0));
    return names;
}

}  // namespace

const char* objectKindWord(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Trigger:
            return "trigger";
        case ObjectKind::Procedure:
            return "procedure";
        case ObjectKind::Function:
            return "function";
        case ObjectKind::Event:
            return "event";
        case ObjectKind::View:
            return "view";
    }
    return "";
}

DatabaseCatalogue readDatabaseCatalogue(MySqlSession& session, const std::string& database, bool whole_database) {
    DatabaseCatalogue catalogue;
    // An older server gives an empty catalogue without warnings.
    if (session.versionNumber() < kVersionSchemaObjects) return catalogue;
    const std::string db = escapeStringLiteral(database);

    {
        // ACTION_ORDER in the sort keeps each table's list in firing order once the rows are
        // grouped by table in the map.
        StoredResult result = session.storeQuery(
            "SELECT EVENT_OBJECT_TABLE, TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + db +
            "' ORDER BY EVENT_OBJECT_TABLE, ACTION_ORDER");
        if (!result) {
            catalogue.warnings.push_back(listingFailed("triggers", database, session));
        } else {
            RowView row;
            while (result.next(row)) catalogue.triggers[cell(row, 0)].push_back(cell(row, 1));
        }
    }
    // Both sets are read even for a partial selection, because tablesInReplayOrder needs them for
    // any selection.
    catalogue.merge_tables = tablesWhere(session, db, "UPPER(ENGINE) IN ('MRG_MYISAM','MRG_ISAM')");
    catalogue.sequences = tablesWhere(session, db, "TABLE_TYPE = 'SEQUENCE'");
    // With only some tables chosen, routines and events stay out of the catalogue.
    if (!whole_database) return catalogue;

    {
        StoredResult result = session.storeQuery(
            "SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA='" + db +
            "' AND ROUTINE_TYPE IN ('FUNCTION','PROCEDURE') ORDER BY ROUTINE_TYPE, ROUTINE_NAME");
        if (!result) {
            catalogue.warnings.push_back(listingFailed("stored routines", database, session));
        } else {
            RowView row;
            while (result.next(row)) {
                // Any type other than FUNCTION counts as a procedure; the query sorts FUNCTION
                // before PROCEDURE.
                const ObjectKind kind = cell(row, 0) == "FUNCTION" ? ObjectKind::Function : ObjectKind::Procedure;
                catalogue.routines.emplace_back(kind, cell(row, 1));
            }
        }
    }
    if (session.versionNumber() >= kVersionEvents) {
        // SHOW EVENTS refuses an account without the EVENT right instead of
        // listing nothing, so a missing right is seen and reported.
        StoredResult result = session.storeQuery("SHOW EVENTS FROM " + quoteName(database, true));
        if (!result) {
            catalogue.warnings.push_back(listingFailed("events", database, session));
        } else {
            // The column is found by name; if it is absent, every event name reads as empty.
            const int name = result.fieldIndex("Name");
            RowView row;
            while (result.next(row)) catalogue.events.push_back(cell(row, name));
            // SHOW EVENTS is given no ORDER BY here, so the names are sorted on the client.
            std::sort(catalogue.events.begin(), catalogue.events.end());
        }
    }
    return catalogue;
}

std::optional<SchemaObject> readSchemaObject(MySqlSession& session, ObjectKind kind, const std::string& name,
                                             std::string& reason) {
    const ShowCreate show = showCreateFor(kind);
    // Declared before the result, so the result is destroyed first and the character set is
    // restored afterwards.
    StoredBytes stored(session);
    StoredResult result = session.storeQuery(show.statement + quoteName(name, true));
    if (!result) {
        reason = session.error().logText();
        return std::nullopt;
    }
    RowView row;
    const bool have_row = result.next(row);
    const int definition = result.fieldIndex(show.column);
    // A missing row, a missing definition column or a NULL definition are all reported as a
    // definition the account may not see.
    if (!have_row || definition < 0 || !row[static_cast<unsigned>(definition)]) {
        reason = "The account may not see its definition.";
        return std::nullopt;
    }
    SchemaObject object;
    object.kind = kind;
    object.name = name;
    object.definition = cell(row, definition);
    // Settings columns that the result lacks stay empty, and the settings lines then skip them,
    // apart from SQL mode.
    object.sql_mode = cell(row, result.fieldIndex("sql_mode"));
    object.charset_client = cell(row, result.fieldIndex("character_set_client"));
    object.collation_connection = cell(row, result.fieldIndex("collation_connection"));
    if (kind == ObjectKind::Event) object.time_zone = cell(row, result.fieldIndex("time_zone"));
    return object;
}

std::optional<SchemaObject> readViewObject(MySqlSession& session, const std::string& name) {
    // SHOW CREATE TABLE on a view gives its name and its definition as the first two columns;
    // fewer columns, no row or a NULL definition give nothing.
    auto fetch = [&]() -> std::optional<SchemaObject> {
        StoredResult result = session.storeQuery("SHOW CREATE TABLE " + quoteName(name, true));
        if (!result || result.fieldCount() < 2) return std::nullopt;
        RowView row;
        if (!result.next(row) || !row[1]) return std::nullopt;
        SchemaObject view;
        view.kind = ObjectKind::View;
        view.name = name;
        view.definition = joinedLines(row.view(1));
        while (!view.definition.empty() && view.definition.back() == ';') view.definition.pop_back();
        view.charset_client = cell(row, result.fieldIndex("character_set_client"));
        view.collation_connection = cell(row, result.fieldIndex("collation_connection"));
        return view;
    };
    std::optional<SchemaObject> view = fetch();
    // With no client character set recorded there is nothing to match, so the first reading is
    // kept.
    if (!view || view->charset_client.empty()) return view;
    std::string results;
    const bool had_results = session.queryValue("SELECT @@character_set_results", results);
    // Example: if the view was created with utf8mb4 and results are latin1, the results are set to
    // utf8mb4, the view is read again and latin1 is restored; if results are already utf8mb4, no
    // second read is made.
    if (had_results && results == view->charset_client) return view;
    session.execute("SET CHARACTER_SET_RESULTS='" + escapeStringLiteral(view->charset_client) + "'");
    view = fetch();
    session.execute(had_results ? "SET CHARACTER_SET_RESULTS='" + escapeStringLiteral(results) + "'"
                                : std::string("SET CHARACTER_SET_RESULTS=NULL"));
    return view;
}

// `quote` is passed on to quoteName for the object's name.
std::string dropObjectStatement(ObjectKind kind, const std::string& name, bool quote) {
    return "DROP " + upper(objectKindWord(kind)) + " IF EXISTS " + quoteName(name, quote);
}

std::vector<std::string> objectSettingsBefore(const SchemaObject& object) {
    // A view keeps no SQL mode of its own, only character set settings.
    const bool view = object.kind == ObjectKind::View;
    // Before and After test the same condition, so a view without settings gets no lines from
    // either and no saved variable is left unrestored.
    if (view && object.charset_client.empty() && object.collation_connection.empty()) return {};
    std::vector<std::string> lines = {"SET @SAVED_CS_CLIENT=@@CHARACTER_SET_CLIENT",
                                      "SET @SAVED_CS_RESULTS=@@CHARACTER_SET_RESULTS",
                                      "SET @SAVED_COL_CONNECTION=@@COLLATION_CONNECTION"};
    // Views save no SQL mode, and After restores one only for non-views.
    if (!view) lines.push_back("SET @SAVED_SQL_MODE=@@SQL_MODE");
    const bool event = object.kind == ObjectKind::Event;
    if (event) lines.push_back("SET @SAVED_TIME_ZONE=@@TIME_ZONE");
    // An empty setting keeps the session's current value, though it is still saved and restored.
    if (!object.charset_client.empty()) {
        const std::string cs = escapeStringLiteral(object.charset_client);
        lines.push_back("SET CHARACTER_SET_CLIENT='" + cs + "'");
        lines.push_back("SET CHARACTER_SET_RESULTS='" + cs + "'");
    }
    if (!object.collation_connection.empty()) {
        lines.push_back("SET COLLATION_CONNECTION='" + escapeStringLiteral(object.collation_connection) + "'");
    }
    // Non-views always set SQL_MODE, even to an empty text, which clears every mode while the
    // object is created.
    if (!view) lines.push_back("SET SQL_MODE='" + escapeStringLiteral(object.sql_mode) + "'");
    if (event && !object.time_zone.empty()) {
        lines.push_back("SET TIME_ZONE='" + escapeStringLiteral(object.time_zone) + "'");
    }
    return lines;
}

std::vector<std::string> objectSettingsAfter(const SchemaObject& object) {
    const bool view = object.kind == ObjectKind::View;
    if (view && object.charset_client.empty() && object.collation_connection.empty()) return {};
    std::vector<std::string> lines;
    if (!view) lines.push_back("SET SQL_MODE=@SAVED_SQL_MODE");
    lines.insert(lines.end(),
                 {"SET CHARACTER_SET_CLIENT=@SAVED_CS_CLIENT", "SET CHARACTER_SET_RESULTS=@SAVED_CS_RESULTS",
                  "SET COLLATION_CONNECTION=@SAVED_COL_CONNECTION"});
    if (object.kind == ObjectKind::Event) lines.push_back("SET TIME_ZONE=@SAVED_TIME_ZONE");
    return lines;
}

std::string blockDelimiter(const std::string& definition) {
    // The fixed candidates are tried first; ";;;" can be chosen only when ";;" is in the text but
    // ";;;" is not.
    for (const char* candidate : {";;", "$$", "//", ";;;"}) {
        if (definition.find(candidate) == std::string::npos) return candidate;
    }
    // Numbered candidates follow ("$kv1$", "$kv2$", …); a text of finite length cannot hold all of
    // them, so the loop ends.
    for (int n = 1;; ++n) {
        const std::string candidate = "$kv" + std::to_string(n) + "$";
        if (definition.find(candidate) == std::string::npos) return candidate;
    }
}

std::vector<const CTableItem*> tablesInReplayOrder(const CDatabaseItem& database, const DatabaseCatalogue& catalogue) {
    std::vector<const CTableItem*> tables;
    for (const CTableItem& table : database.tables) {
        // Only entries with a nonzero `selected` are written.
        if (table.selected != 0) tables.push_back(&table);
    }
    // Both partitions are stable and the sequence pass comes last, so [a, m, s] with m a MERGE
    // table and s a sequence becomes [a, s, m] and then [s, a, m]; a table in both sets ends up
    // first.
    std::stable_partition(tables.begin(), tables.end(),
                          [&](const CTableItem* table) { return !catalogue.merge_tables.contains(table->table); });
    std::stable_partition(tables.begin(), tables.end(),
                          [&](const CTableItem* table) { return catalogue.sequences.contains(table->table); });
    return tables;
}

bool isMergeEngine(const std::string& engine, const std::string& create_text) {
    const std::string name = engineName(engine, create_text);
    return name == "MRG_MYISAM" || name == "MRG_ISAM";
}

bool isSequenceTable(const std::string& create_text) {
    // Only the exact value "1" counts, so "SEQUENCE=0" or a missing option gives false.
    return tableOption(create_text, "SEQUENCE=") == "1";
}

bool rowsLiveElsewhere(const std::string& engine, const std::string& create_text) {
    return isMergeEngine(engine, create_text) || engineName(engine, create_text) == "FEDERATED";
}

bool callsSequence(const std::string& create_text) {
    std::string lower = create_text;
    // The search ignores quoting, so these words inside a comment, name or string literal also
    // count as a call.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* call : {"nextval(", "lastval(", "setval(", "next value for ", "previous value for "}) {
        if (lower.find(call) != std::string::npos) return true;
    }
    return false;
}

}  // namespace keelvault
