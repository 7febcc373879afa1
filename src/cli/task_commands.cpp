// The subcommands that change the task list, all through the task-list service.
#include <algorithm>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/task_json.h"
#include "cli/task_list_session.h"
#include "core/editing/new_task_defaults.h"
#include "core/editing/task_checks.h"
#include "core/model/server_list_file.h"
#include "core/platform/data_folder.h"

namespace keelvault::cli {

namespace {

// One line naming the field, as every refusal of the task's fields reads.
std::string fieldRefusal(const std::string& field, std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    return "field \"" + field + "\": " + message;
}

// Reads FILE (or standard input) as JSON.
bool readJson(const std::string& command, const std::string& input, Json& json) {
    std::string text, error;
    if (!readInput(command, input, text)) return false;
    if (!parseJson(text, json, error)) {
        fail(command, error);
        return false;
    }
    return true;
}

// Reads one task object onto `task`; the fields of masked passwords are
// left as they were and listed in `masked`.
bool readTask(const std::string& command, const Json& json, CTask& task, std::vector<std::string>& masked) {
    std::string error;
    if (!taskFromJson(json, task, error, masked)) {
        fail(command, error);
        return false;
    }
    return true;
}

const Json* member(const Json& json, const char* key) {
    if (!json.is_object()) return nullptr;
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

// A code the object gives, when it is a whole number in range; otherwise
// the fallback (the reader refuses what is not a valid code).
uint8_t namedCode(const Json* value, int lo, int hi, uint8_t fallback) {
    if (value == nullptr || !value->is_number_integer()) return fallback;
    const int64_t code = value->get<int64_t>();
    return code >= lo && code <= hi ? static_cast<uint8_t>(code) : fallback;
}

// The record a new task from `json` starts with: the defaults of a new task
// of the type it names (an export, those of the format it names).
CTask newTaskFor(const Json& json) {
    const uint8_t type =
        namedCode(member(json, "task_type"), kTypeBackupToFiles, kTypeRestoreFromDatabase, kTypeBackupToFiles);
    const Json* export_options = member(json, "export_options");
    const uint8_t format =
        namedCode(export_options ? member(*export_options, "format") : nullptr, kExportCsv, kExportText, kExportCsv);
    return newTaskOfType(type, format);
}

// A masked password of a new task is taken from the saved server it was
// made from: the one with the task server's host, port and user (and its
// connection name, when the task names one) whose password is saved. A
// password never goes to a host it was not saved for.
bool unmaskPasswords(TaskListSession& session, CTask& task, const std::vector<std::string>& masked) {
    if (masked.empty()) return true;
    std::vector<CServerSettings> saved;
    loadServerList(serverListFilePath(session.paths().data_folder), saved);  // none saved is an empty list
    for (const std::string& field : masked) {
        CServerSettings& server = field.rfind("source.", 0) == 0 ? task.source : task.destination;
        const auto match = std::find_if(saved.begin(), saved.end(), [&server](const CServerSettings& s) {
            return s.save_password && s.host == server.host && s.port == server.port && s.user == server.user &&
                   (server.connection_name.empty() || s.connection_name == server.connection_name);
        });
        if (match == saved.end()) {
            session.fail(fieldRefusal(field,
                                      "the password is masked and no saved server of this connection name, host, "
                                      "port and user has one; give the password"));
            return false;
        }
        server.password = match->password;
    }
    return true;
}

// The checks of the pages the task's type has, as the wizard and the
// property sheet run them; a refusal names the field as the JSON does.
bool checkFields(TaskListSession& session, const CTask& task, int own_index) {
    const TaskCheckContext context{session.service().taskNames(), own_index};
    const std::optional<TaskCheckFailure> failure = checkTaskForSave(task, context);
    if (!failure) return true;
    session.fail(fieldRefusal(failure->field, failure->message));
    return false;
}

}  // namespace

int runAdd(const Paths& paths, const std::string& input, bool run, const EngineSetup& setup) {
    Json json;
    if (!readJson("add", input, json)) return 1;
    // Every field left out keeps the default of a new task of its type.
    CTask task = newTaskFor(json);
    std::vector<std::string> masked;
    if (!readTask("add", json, task, masked)) return 1;
    const Json* backup_options = member(json, "backup_options");
    if (backup_options == nullptr || member(*backup_options, "flags") == nullptr) {
        // A list written by hand need not name every database of the server.
        applyNewSelectionFlags(task, false);
    }
    TaskListSession session(paths, "add", true);
    if (!session.ok()) return 1;
    TaskListService& service = session.service();
    if (!unmaskPasswords(session, task, masked)) return 1;
    if (!checkFields(session, task, -1)) return 1;

    const CTask prepared = service.prepareNewTask(task);
    const EditOutcome outcome = service.addNewTask(prepared, "Create task", true);
    if (!session.report(outcome)) return 1;
    const CTask& added = session.server().taskAt(outcome.index);
    std::cout << "keelvault-cli add: created task " << added.name << " (" << taskStatusText(added.status.load())
              << ")\n";
    return run ? runRun(paths, added.name, setup) : 0;
}

int runEdit(const Paths& paths, const std::string& name, const std::string& input) {
    Json json;
    if (!readJson("edit", input, json)) return 1;
    TaskListSession session(paths, "edit");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    // The fields the object names replace the task's own; the rest, and a
    // masked password, stay.
    CTask edited = session.server().copyTask(index);
    std::vector<std::string> masked;
    if (!readTask("edit", json, edited, masked)) return 1;
    TaskListService& service = session.service();
    if (!checkFields(session, edited, index)) return 1;
    if (!session.report(service.replaceTask(index, edited))) return 1;
    std::cout << "keelvault-cli edit: changed task " << edited.name << "\n";
    return 0;
}

int runDelete(const Paths& paths, const std::string& name) {
    TaskListSession session(paths, "delete");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    if (!session.service().deleteTasks({index})) return session.fail("failed to save the task list");
    std::cout << "keelvault-cli delete: deleted task " << name << "\n";
    return 0;
}

int runCopy(const Paths& paths, const std::string& name) {
    TaskListSession session(paths, "copy");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    const std::vector<int> copies = session.service().copyTasks({index});
    if (copies.empty()) return session.fail("the task could not be copied");
    std::cout << "keelvault-cli copy: created task " << session.server().taskAt(copies.front()).name << "\n";
    return 0;
}

int runRename(const Paths& paths, const std::string& name, const std::string& new_name) {
    TaskListSession session(paths, "rename");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    const std::string refusal = session.service().renameRefusal(index, new_name);
    if (!refusal.empty()) return session.fail(fieldRefusal("name", refusal));
    if (!session.report(session.service().renameTask(index, new_name))) return 1;
    // The desktop writes a rename with its next save; this process ends now.
    if (!session.service().save()) return session.fail("failed to save the task list");
    std::cout << "keelvault-cli rename: renamed task " << name << " to " << new_name << "\n";
    return 0;
}

int runStart(const Paths& paths, const std::string& name) {
    TaskListSession session(paths, "start");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    if (!session.service().start(index)) {
        return session.fail("task " + name + " is not a stopped task with a schedule (a Manual task runs with run)");
    }
    if (!session.service().save()) return session.fail("failed to save the task list");
    std::cout << "keelvault-cli start: started task " << name << "\n";
    return 0;
}

int runStop(const Paths& paths, const std::string& name) {
    TaskListSession session(paths, "stop");
    if (!session.ok()) return 1;
    const int index = session.find(name);
    if (index < 0) return 1;
    if (!session.service().stop(index)) return session.fail("task " + name + " is neither waiting nor running");
    if (!session.service().save()) return session.fail("failed to save the task list");
    std::cout << "keelvault-cli stop: stopped task " << name << "\n";
    return 0;
}

}  // namespace keelvault::cli
