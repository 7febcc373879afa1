/*
 * Turns the text of the settings file into a ProgramSettings, where each field keeps its default
 * unless a known key carries a value that parses whole and lies in its range. loadProgramSettings
 * reads the file from the data folder and hands its text to parseProgramSettings; an empty folder
 * path or a file that cannot be read gives the defaults. The text is cut at '\n' into lines, each
 * trimmed of blanks, tabs and '\r', so files with "\r\n" ends parse the same. When a key appears
 * twice, the later line wins.
 */
#include "core/platform/program_settings.h"

#include <charconv>
#include <optional>

#include "core/platform/data_folder.h"

namespace keelvault {

namespace {

// A text of blanks only gives an empty view; '\r' is in the set so a CRLF line loses its end.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value other than a command ends where blanks and a '#' begin.
std::string_view withoutComment(std::string_view value) {
    // Starts at 1 because a '#' needs a blank before it: "failure  # note" gives "failure", while
    // "a#b" and "#x" stay whole.
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return trimmed(value.substr(0, i));
    }
    return value;
}

// The whole text must be digits: "10s", "-1", " 10" and values past the unsigned range all give
// nullopt.
std::optional<unsigned> number(std::string_view text, int base = 10) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Seconds from 1 to a day; anything else keeps the default.
void readSeconds(std::string_view text, unsigned& seconds) {
    const std::optional<unsigned> value = number(text);
    if (value && *value >= 1 && *value <= 86400) seconds = *value;
}

}  // namespace

ProgramSettings parseProgramSettings(std::string_view text) {
    ProgramSettings settings;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is still read, and the loop ends once the rest is empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view raw = trimmed(line.substr(equals + 1));
        if (key == "run_hook") {
            // The raw value keeps any '#': "x.sh # y" stores all of it.
            settings.run_hook.command = std::string(raw);
            continue;
        }
        const std::string_view value = withoutComment(raw);
        if (key == "run_hook_when") {
            // Anything but exactly "always", including "Always" or an empty value, means failure
            // only.
            settings.run_hook.always = value == "always";
        } else if (key == "run_hook_timeout") {
            const std::optional<unsigned> seconds = number(value);
            if (seconds && *seconds >= 1 && *seconds <= 86400)
                settings.run_hook.timeout_seconds = static_cast<int>(*seconds);
        } else if (key == "connect_timeout") {
            readSeconds(value, settings.timeouts.connect_seconds);
        } else if (key == "read_timeout") {
            readSeconds(value, settings.timeouts.read_seconds);
        } else if (key == "write_timeout") {
            readSeconds(value, settings.timeouts.write_seconds);
        } else if (key == "restore_connections") {
            const std::optional<unsigned> count = number(value);
            if (count && *count >= 1 && *count <= kMaxRestoreConnections) settings.restore_connections = *count;
        } else if (key == "file_mode") {
            // Read in base 8, so "0600" and "600" both give 384, which equals kOwnerOnlyFileMode;
            // "0644" matches neither mode and is ignored.
            const std::optional<unsigned> mode = number(value, 8);
            if (mode && (*mode == kOwnerOnlyFileMode || *mode == kGroupReadableFileMode)) settings.file_mode = *mode;
        }
    }
    return settings;
}

ProgramSettings loadProgramSettings(const std::filesystem::path& data_folder) {
    if (data_folder.empty()) return {};
    std::string text;
    // readWholeFile returns a Status, which tests false on failure through its bool conversion.
    if (!readWholeFile(data_folder / kSettingsFileName, text)) return {};
    return parseProgramSettings(text);
}

}  // namespace keelvault
