// The saved servers: list, add, delete and a connection test.
#include <iostream>

#include "cli/cli_common.h"
#include "cli/task_json.h"
#include "core/editing/server_dialog_rules.h"
#include "core/engine/mysql_session.h"
#include "core/model/server_list_file.h"
#include "core/platform/data_folder.h"

namespace keelvault::cli {

namespace {

// The JSON name of a field of the server dialog.
std::string serverFieldName(ServerDialogField field) {
    // List has no JSON field of its own, so it ends after the switch and gets connection_name. Any
    // value outside the enum does the same.
    switch (field) {
        case ServerDialogField::ConnectionName:
            return "connection_name";
        case ServerDialogField::Host:
            return "host";
        case ServerDialogField::Port:
            return "port";
        case ServerDialogField::User:
            return "user";
        case ServerDialogField::Password:
            return "password";
        case ServerDialogField::List:
            break;
    }
    return "connection_name";
}

std::vector<CServerSettings> loadServers(const Paths& paths) {
    std::vector<CServerSettings> servers;
    loadServerList(serverListFilePath(paths.data_folder), servers);  // none saved is an empty list
    return servers;
}

// The match on connection_name is exact and case-sensitive. The first of repeated names wins, and
// -1 means no match.
int findServer(const std::vector<CServerSettings>& servers, const std::string& name) {
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].connection_name == name) return static_cast<int>(i);
    }
    return -1;
}

// The data folders are ensured before the list is written. The && skips the save when that step
// fails.
bool saveServers(const Paths& paths, const std::vector<CServerSettings>& servers) {
    return ensureDataFolders(paths.data_folder) && saveServerList(serverListFilePath(paths.data_folder), servers);
}

}  // namespace

// Prints one tab-separated line per saved server, in list order: name, host, port, user, password
// column and comment.
int runServers(const Paths& paths, bool show_passwords) {
    for (const CServerSettings& s : loadServers(paths)) {
        // As the server manager shows it: "****" for a saved password, "NULL" for none.
        const std::string password = s.save_password ? (show_passwords ? s.password : kMaskedPassword) : "NULL";
        std::cout << s.connection_name << '\t' << s.host << '\t' << s.port << '\t' << s.user << '\t' << password << '\t'
                  << s.comment << '\n';
    }
    return 0;
}

int runServersAdd(const Paths& paths, const std::string& input) {
    std::string text, error;
    Json json;
    CServerSettings server;
    // readInput reports its own failure, so only the status is returned here.
    if (!readInput("servers add", input, text)) return 1;
    std::vector<std::string> masked;
    // Both steps fill error. The && stops at the first failure, so the message comes from the step
    // that failed.
    const bool read = parseJson(text, json, error) && serverFromJson(json, server, error, masked);
    if (!read) return fail("servers add", error);
    // There is no stored password for the mask to stand for.
    if (!masked.empty()) return fail("servers add", "field \"password\": the password is masked; give the password");
    // A saved server is known by its name; the list loader names a nameless one after its host.
    if (server.connection_name.empty()) server.connection_name = server.host;
    // The server dialog's checks, as its O&K runs them.
    std::vector<CServerSettings> servers = loadServers(paths);
    // The new server is checked in Add mode against the servers already saved. It is
    // checked.value(), not server itself, that is appended and saved.
    const auto checked = checkServerDialog(serverDialogTexts(server), ServerDialogMode::Add, servers);
    if (!checked) {
        return fail("servers add",
                    "field \"" + serverFieldName(checked.failure().focus) + "\": " + checked.failure().message);
    }
    servers.push_back(checked.value());
    if (!saveServers(paths, servers)) return fail("servers add", "failed to save the server list");
    std::cout << "keelvault-cli servers add: saved server " << server.connection_name << "\n";
    return 0;
}

// When names repeat, only the first server with that name is removed.
int runServersDelete(const Paths& paths, const std::string& name) {
    std::vector<CServerSettings> servers = loadServers(paths);
    const int index = findServer(servers, name);
    if (index < 0) return fail("servers delete", "no server named " + name);
    // Erasing by position keeps the other servers in their order, and the whole list is then
    // written back.
    servers.erase(servers.begin() + index);
    if (!saveServers(paths, servers)) return fail("servers delete", "failed to save the server list");
    std::cout << "keelvault-cli servers delete: deleted server " << name << "\n";
    return 0;
}

int runServersTest(const Paths& paths, const std::string& name) {
    const std::vector<CServerSettings> servers = loadServers(paths);
    const int index = findServer(servers, name);
    if (index < 0) return fail("servers test", "no server named " + name);
    // Opens a connection with the saved settings. On failure the session's error number and text
    // are reported; on success its version text is printed.
    MySqlSession session;
    if (!session.open(servers[static_cast<size_t>(index)])) {
        const SessionError error = session.error();
        return fail("servers test", "ERROR " + std::to_string(error.number) + ": " + error.text);
    }
    std::cout << session.versionText() << "\n";
    return 0;
}

}  // namespace keelvault::cli
