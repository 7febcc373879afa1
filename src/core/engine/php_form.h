#pragma once

#include <string>
#include <string_view>

#include "core/model/task.h"

namespace keelvault {

// The PHP form of a backup file is a page that sends its statements through
// PHP's MySQL functions. The page's own texts around the statements are
// here, spelt as the page needs them; they are output, not calls.

// A text as a PHP single-quoted string: backslashes doubled, quotes escaped.
std::string phpQuoted(std::string_view text);
void appendPhpQuoted(std::string& out, std::string_view text);

// One statement's line: head, the statement quoted, tail, end of line.
inline constexpr std::string_view kPhpQueryHead = "  mysql_query('";
inline constexpr std::string_view kPhpQueryTail =
    "',$conn) or die('Failed! Error NO. '.mysql_errno($conn).'<br>'.mysql_error($conn));";

// The line that connects to the source server, after the page's header.
std::string phpConnectLine(const CServerSettings& server, const std::string& eol);
// The lines that create a database (`create`, the CREATE DATABASE statement)
// and select it.
std::string phpCreateDatabaseLines(const std::string& create, const std::string& database, const std::string& eol);
// The lines that end the page.
std::string phpPageEnd(const std::string& eol);
// The error line when they cannot be written, followed by the file's path.
inline constexpr const char* kPhpPageEndFailedLogText = "Failed to write PHP mysql_close to the bakcup file! - ";

}  // namespace keelvault
