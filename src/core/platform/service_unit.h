#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/status.h"

namespace keelvault {

// The service as a systemd user unit: the file Install writes, the state
// the service manager reports and the commands that manage it.

struct ServiceUnitFile {
    std::string name;              // "keelvaultsvc.service"
    std::filesystem::path folder;  // where Install writes it
    std::string text;              // what Install writes

    std::filesystem::path path() const { return folder / name; }
};

// The unit of this user: keelvaultsvc.service in $XDG_CONFIG_HOME/systemd/user
// (~/.config/systemd/user), running `cli_path service`.
ServiceUnitFile userServiceUnit(const std::string& cli_path);
// The unit's text for a keelvault-cli at `cli_path`.
std::string serviceUnitText(const std::string& cli_path);
// Writes the unit (replacing an older one whole), creating its folder.
Status installServiceUnit(const ServiceUnitFile& unit);

// What `systemctl --user show` says of the unit.
struct ServiceUnitState {
    bool installed = false;    // the manager knows a unit file of that name
    bool enabled = false;      // started at log-in
    bool running = false;      // activating, active or reloading
    std::string active_state;  // "active", "inactive", "failed", ...
    std::string sub_state;     // "running", "dead", ...
};
// Reads the Key=Value lines of the properties showStateArgs asks for.
ServiceUnitState parseServiceUnitState(const std::string& show_output);

// The arguments (after the program) of each command on the unit `name`.
std::vector<std::string> showStateArgs(const std::string& name);  // systemctl
std::vector<std::string> daemonReloadArgs();                      // systemctl
std::vector<std::string> enableArgs(const std::string& name, bool enable);
std::vector<std::string> startArgs(const std::string& name, bool start);
std::vector<std::string> journalArgs(const std::string& name, int lines);  // journalctl

// The commands a user types to run the unit by hand, one a line: where no
// user service manager answers, the dialog shows these.
std::string manualServiceCommands(const ServiceUnitFile& unit);

}  // namespace keelvault
