#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/model/task.h"

namespace keelvault::cli {

using Json = nlohmann::ordered_json;

// What show, export and servers print for a password that is not shown;
// read back, it stands for the password already stored.
inline constexpr const char* kMaskedPassword = "****";

// Every stored field of a task, in the task list file's order. Texts are
// the stored bytes: valid UTF-8 passes through, any other byte stands for
// the character of the same number. A password that is not empty is
// masked unless `show_passwords`.
Json taskToJson(const CTask& task, bool show_passwords);
Json serverToJson(const CServerSettings& server, bool show_password);
// Every task of the list as a JSON array of objects, two-space indented.
std::string taskListToJson(const CTaskList& list, bool show_passwords);
// One value as printed by show and export.
std::string printJson(const Json& value);

// Reads a task object onto `task`: the fields it names replace those of
// `task`, the others stay. An unknown field, a value of the wrong kind or
// out of range, or a text holding a NUL fails with a one-line message
// naming the field; `task` may then be half-filled and must be dropped.
// A password given as kMaskedPassword is left as it was; its field
// ("source.password", ...) is added to `masked_passwords`.
bool taskFromJson(const Json& json, CTask& task, std::string& error, std::vector<std::string>& masked_passwords);
bool serverFromJson(const Json& json, CServerSettings& server, std::string& error,
                    std::vector<std::string>& masked_passwords);

// Parses JSON text of any shape without throwing: a syntax error, a number
// too large for any field or nesting deeper than any field goes fails with
// a one-line message, naming the field where there is one.
bool parseJson(const std::string& text, Json& out, std::string& error);

}  // namespace keelvault::cli
