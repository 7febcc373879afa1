#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace keelvault {

// "keelvault.conf" in the data folder: a file of our own beside the stored
// files, of key = value lines. A line whose first non-blank character is '#'
// is a comment. The value of run_hook is the rest of its line as written (a
// shell command may hold '#'); the other values may be followed by blanks and
// a '#' comment.
//   run_hook = mail-on-failure.sh     run by /bin/sh -c after a run
//   run_hook_when = failure           failure (the default) or always
//   run_hook_timeout = 60             seconds before the command is stopped
//   connect_timeout = 10              seconds to reach a server
//   read_timeout = 3600               seconds a server may stay silent
//   write_timeout = 600               seconds a server may refuse to take data
//   file_mode = 0600                  backup, export and log files: 0600 or 0640
//   restore_connections = 4           connections a restore loads rows on (1: one
//                                     connection, the file's statements in order)
inline constexpr const char* kSettingsFileName = "keelvault.conf";

// The command to run after a task's run.
struct RunHookSettings {
    std::string command;  // empty: no hook
    bool always = false;
    int timeout_seconds = 60;
};

// Time limits of every server connection a run opens, in seconds. The read
// limit bounds a wait for the server's answer, so it is long: a statement of
// a script or a restore may work for many minutes before it answers.
struct ConnectionTimeouts {
    unsigned connect_seconds = 10;
    unsigned read_seconds = 3600;
    unsigned write_seconds = 600;
};

// Permissions of the files a run creates: owner only, unless the owner's
// group may read them too.
inline constexpr unsigned kOwnerOnlyFileMode = 0600;
inline constexpr unsigned kGroupReadableFileMode = 0640;

inline constexpr unsigned kMaxRestoreConnections = 16;

struct ProgramSettings {
    RunHookSettings run_hook;
    ConnectionTimeouts timeouts;
    unsigned file_mode = kOwnerOnlyFileMode;
    unsigned restore_connections = 4;
};

// Unknown keys and values out of range keep their defaults.
ProgramSettings parseProgramSettings(std::string_view text);
// The settings of a data folder; defaults when the file is missing.
ProgramSettings loadProgramSettings(const std::filesystem::path& data_folder);

}  // namespace keelvault
