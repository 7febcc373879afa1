/*
 * Runs the short interactive server calls of the editing pages: a connection test and listings of
 * databases and tables. Each call builds an InteractiveSession bound to a ServerCallControl. The
 * session takes the control's time-out and is held in the control's connection list, so cancel()
 * from another thread can close it in the middle of a call. When the work ends, finished() turns a
 * cancel into a Cancelled error, drops partial results and closes the session. catalogueShapeFor
 * decides whether a task type's pages get databases with their tables nested, or flat lists of
 * names and tables.
 */
#include "core/editing/server_catalogue.h"

#include "core/engine/mysql_session.h"

namespace keelvault {

namespace {

// A session that gets the interactive time-outs and is registered with the
// call from before it connects, so that a cancel reaches it.
class InteractiveSession {
public:
    explicit InteractiveSession(ServerCallControl& control) : control_(control) {
        const unsigned int seconds = control.timeoutSeconds();
        // The one value from the control is used for all three time-outs.
        session_.setTimeouts(ConnectionTimeouts{seconds, seconds, seconds});
        // The add and remove hooks keep control.connections() in step with the session, and that
        // list is what cancel() closes.
        session_.setConnectionHooks([&control](MySqlSession& session) { control.connections().add(&session); },
                                    [&control](MySqlSession& session) { control.connections().remove(&session); });
    }

    bool open(const CServerSettings& settings, ServerCallError& error) {
        // A cancel that comes before the connect skips the attempt entirely.
        if (control_.cancelled()) return cancelled(error);
        if (session_.open(settings)) return true;
        // A connect that failed because it was cancelled is reported as Cancelled rather than
        // Connect.
        if (control_.cancelled()) return cancelled(error);
        const SessionError failure = session_.error();
        error = {ServerCallFailure::Connect, failure.number, failure.text};
        return false;
    }

    bool cancelled(ServerCallError& error) const {
        if (!control_.cancelled()) return false;
        // A Cancelled error carries no server error number or text.
        error = {ServerCallFailure::Cancelled, 0, {}};
        return true;
    }

    MySqlSession& operator*() { return session_; }
    MySqlSession* operator->() { return &session_; }

private:
    ServerCallControl& control_;
    MySqlSession session_;
};

std::vector<CTableItem> tableItems(const std::string& database, const std::vector<TableEntry>& entries) {
    std::vector<CTableItem> items;
    items.reserve(entries.size());
    for (const TableEntry& entry : entries) items.push_back(CTableItem{0, entry.kind, database, entry.name});
    return items;
}

// Cancelling closes the connection under the call, which the listings see as
// a failure; report it as what it is.
CatalogueLoad finished(CatalogueLoad load, InteractiveSession& session) {
    session.cancelled(load.error);
    // Any error, a cancel included, empties the catalogue, so callers are not handed a partial
    // listing.
    if (!load.error.ok()) load.catalogue = {};
    session->close();
    return load;
}

}  // namespace

void ServerCallControl::cancel() {
    // The flag is set before the connections are closed, so a call that fails because of the close
    // already sees cancelled() as true.
    cancelled_.store(true);
    connections_.cancelAll();
}

ConnectionTest testServerConnection(const CServerSettings& settings, ServerCallControl& control) {
    ConnectionTest test;
    InteractiveSession session(control);
    if (!session.open(settings, test.error)) return test;
    test.version = session->versionText();
    session->close();
    // A cancel that comes after the version was read still turns the result into a Cancelled
    // error, although the version text stays in test.
    session.cancelled(test.error);
    return test;
}

std::optional<CatalogueShape> catalogueShapeFor(int task_type) {
    switch (task_type) {
        case kTypeBackupToFiles:
        case kTypeBackupToServer:
        case kTypeRestoreFromServer:
            return CatalogueShape::DatabaseEntries;
        case kTypeExport:
            return CatalogueShape::FlatLists;
        default:
            return std::nullopt;
    }
}

CatalogueLoad loadServerCatalogue(const CServerSettings& settings, CatalogueShape shape, ServerCallControl& control) {
    CatalogueLoad load;
    InteractiveSession session(control);
    if (!session.open(settings, load.error)) return load;
    session->applyServerCharset();
    std::vector<std::string> names;
    session->listDatabases(names);
    ServerCatalogue& catalogue = load.catalogue;
    // Entries follow the order of names, so index i of catalogue.databases matches names[i] in the
    // loop below.
    for (const std::string& name : names) {
        if (shape == CatalogueShape::DatabaseEntries) {
            catalogue.databases.push_back(CDatabaseItem{0, name, {}});
        } else {
            catalogue.database_names.push_back(name);
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // A cancel stops the table listing between databases, and finished() then reports it.
        if (control.cancelled()) break;
        // A database that cannot be selected keeps an empty table list and does not fail the load.
        if (!session->selectDatabase(names[i])) continue;
        session->applyDatabaseCharset();
        std::vector<TableEntry> entries;
        session->listTables(entries);
        std::vector<CTableItem> items = tableItems(names[i], entries);
        if (shape == CatalogueShape::DatabaseEntries) {
            catalogue.databases[i].tables = std::move(items);
        } else {
            // Flat lists gather every database's tables into one vector, and each item keeps its
            // database name.
            catalogue.tables.insert(catalogue.tables.end(), items.begin(), items.end());
        }
    }
    return finished(std::move(load), session);
}

CatalogueLoad loadDatabaseNames(const CServerSettings& settings, ServerCallControl& control) {
    CatalogueLoad load;
    InteractiveSession session(control);
    if (!session.open(settings, load.error)) return load;
    session->applyServerCharset();
    session->listDatabases(load.catalogue.database_names);
    return finished(std::move(load), session);
}

CatalogueLoad loadDatabaseTables(const CServerSettings& settings, const std::string& database,
                                 ServerCallControl& control) {
    CatalogueLoad load;
    InteractiveSession session(control);
    if (!session.open(settings, load.error)) return load;
    session->applyServerCharset();
    if (!session->selectDatabase(database)) {
        const SessionError failure = session->error();
        // Here a database that cannot be used fails the whole load with its server error, unlike
        // in the full catalogue.
        load.error = {ServerCallFailure::UseDatabase, failure.number, failure.text};
        return finished(std::move(load), session);
    }
    session->applyDatabaseCharset();
    std::vector<TableEntry> entries;
    session->listTables(entries);
    load.catalogue.tables = tableItems(database, entries);
    return finished(std::move(load), session);
}

std::string useDatabaseFailedText(unsigned int error_number, const std::string& error_text) {
    // The text is the heading, a blank line, "Error NO. " with the number, and the server's text
    // on the last line.
    return "Failed to use the database!\n\nError NO. " + std::to_string(error_number) + "\n" + error_text;
}

}  // namespace keelvault
