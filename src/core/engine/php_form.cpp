/*
 * Builds the fixed PHP text of a backup page around its statements. Each value that comes from
 * settings or the dump (host, user, password, database name, the CREATE statement) is passed
 * through phpQuoted so it can sit inside a PHP single-quoted string. Each function returns whole
 * lines, each ending with the caller's eol.
 */
#include "core/engine/php_form.h"

namespace keelvault {

void appendPhpQuoted(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
}

std::string phpQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendPhpQuoted(out, text);
    return out;
}

std::string phpConnectLine(const CServerSettings& server, const std::string& eol) {
    return "  $conn = mysql_connect('" + phpQuoted(server.host) + ":" + std::to_string(server.port) + "','" +
           phpQuoted(server.user) + "','" + phpQuoted(server.password) + "') or die('Can not connect to server!');" +
           eol;
}

std::string phpCreateDatabaseLines(const std::string& create, const std::string& database, const std::string& eol) {
    const std::string name = phpQuoted(database);
    return "  mysql_query('" + phpQuoted(create) + ";',$conn) or die('Failed to create database " + name + "!');" +
           eol + "  mysql_select_db('" + name + "',$conn) or die('Failed to select database " + name + "!');" + eol;
}

std::string phpPageEnd(const std::string& eol) {
    return "  mysql_close($conn);" + eol + "  echo 'Finished';" + eol + "?>" + eol;
}

}  // namespace keelvault
