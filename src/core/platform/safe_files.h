#pragma once

#include <string>

namespace keelvault {

// Creating files in folders others may write to (a shared backup folder, a
// server's export folder): a name that already stands there, perhaps a
// symbolic link planted to make a program running as root write elsewhere,
// is never opened through.

// Creates `path` as a new file (never through an existing name or link) with
// the permissions `mode`, narrowed by the umask. -1 with errno on failure.
int createNewFile(const std::string& path, unsigned mode);

// Creates a temporary file beside `final_path` (".NAME.PID-N.part" in the
// same folder) and sets `temp_path`; -1 with errno on failure.
int createTempBeside(const std::string& final_path, unsigned mode, std::string& temp_path);

// `path` with "_N" before its extension: "a_2026.sql.gz" with 2 gives
// "a_2026_2.sql.gz"; a name without an extension gets the number at its end.
std::string numberedPath(const std::string& path, int number);

// Puts the finished temporary file in place and returns its final path, or
// an empty text (errno set) when it could not be moved. With `replace` it
// takes the place of whatever stands at `final_path` (a link there is
// replaced, not followed); without, it never takes the name of an existing
// file and goes under the first free numberedPath() instead.
std::string placeFile(const std::string& temp_path, const std::string& final_path, bool replace);

}  // namespace keelvault
