/*
 * Builds the service's systemd user unit, writes it, reads what `systemctl --user show` reports of
 * it, and assembles the argument lists of the commands that manage it. userServiceUnit joins the
 * unit name, the user's systemd folder and the text of serviceUnitText into a ServiceUnitFile,
 * which installServiceUnit writes. The argument builders leave out the program name, and every
 * systemctl and journalctl list here works on the user manager through "--user".
 * parseServiceUnitState reads the output of the command showStateArgs builds.
 */
#include "core/platform/service_unit.h"

#include <cstdlib>
#include <sstream>

#include "core/platform/data_folder.h"
#include "core/platform/service_probe.h"

namespace keelvault {

namespace {

// A path as one word of ExecStart: quoted, with systemd's specifier sign doubled.
std::string execWord(const std::string& path) {
    // "/opt/k%v/cli" becomes "\"/opt/k%%v/cli\"": '"' and '\' get a backslash inside the quotes,
    // and '%' is doubled so systemd expands no specifier.
    std::string word = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    return word + "\"";
}

std::filesystem::path configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path; with HOME unset as well, the result
    // is the relative ".config".
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

}  // namespace

std::string serviceUnitText(const std::string& cli_path) {
    // After SIGTERM the service has 120 seconds to stop; Restart=on-failure starts it again after
    // a failed exit, and WantedBy=default.target is what "enable" hooks the unit into.
    return "[Unit]\n"
           "Description=Keelvault task service (runs the task list without the desktop)\n"
           "After=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           execWord(cli_path) +
           " service\n"
           "KillSignal=SIGTERM\n"
           "TimeoutStopSec=120\n"
           "Restart=on-failure\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

ServiceUnitFile userServiceUnit(const std::string& cli_path) {
    return ServiceUnitFile{kServiceUnitName, configHome() / "systemd" / "user", serviceUnitText(cli_path)};
}

Status installServiceUnit(const ServiceUnitFile& unit) {
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(unit.folder, ec);
    if (ec) return Status::failure("cannot create " + unit.folder.string() + ": " + ec.message());
    using std::filesystem::perms;
    // A unit holds no secret; the manager and the user read it.
    return writeFileAtomically(unit.path(), unit.text,
                               perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

ServiceUnitState parseServiceUnitState(const std::string& show_output) {
    ServiceUnitState state;
    std::istringstream lines(show_output);
    // Each line is split at its first '=', so a value holding '=' stays whole; unknown keys are
    // ignored, and keys that are absent keep their defaults.
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "LoadState") state.installed = value == "loaded";
        // "enabled-runtime" also counts as enabled.
        if (key == "UnitFileState") state.enabled = value == "enabled" || value == "enabled-runtime";
        if (key == "ActiveState") state.active_state = value;
        if (key == "SubState") state.sub_state = value;
    }
    // Derived after the loop, so output without ActiveState, or empty output, gives not running.
    state.running = isRunningUnitState(state.active_state);
    return state;
}

std::vector<std::string> showStateArgs(const std::string& name) {
    // All four properties go in one comma-joined argument.
    return {"--user", "show", "--property=LoadState,UnitFileState,ActiveState,SubState", name};
}

std::vector<std::string> daemonReloadArgs() {
    return {"--user", "daemon-reload"};
}

std::vector<std::string> enableArgs(const std::string& name, bool enable) {
    return {"--user", enable ? "enable" : "disable", name};
}

std::vector<std::string> startArgs(const std::string& name, bool start) {
    return {"--user", start ? "start" : "stop", name};
}

std::vector<std::string> journalArgs(const std::string& name, int lines) {
    // With name "keelvaultsvc.service" and 50 lines: "--unit=keelvaultsvc.service", "--lines=50".
    return {"--user", "--unit=" + name, "--lines=" + std::to_string(lines), "--no-pager", "--output=short-iso"};
}

std::string manualServiceCommands(const ServiceUnitFile& unit) {
    // "enable --now" both enables the unit and starts it.
    return "systemctl --user daemon-reload\n"
           "systemctl --user enable --now " +
           unit.name +
           "\n"
           "systemctl --user status " +
           unit.name +
           "\n"
           "journalctl --user --unit=" +
           unit.name + "\n";
}

}  // namespace keelvault
