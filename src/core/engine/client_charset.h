#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace keelvault {

// The bytes that start a two-byte character whose second byte may be an
// ASCII byte (a backslash, a backquote): in sjis and cp932 0x81-0x9F and
// 0xE0-0xFC, in big5, gbk and gb18030 0x81-0xFE. None for any other set,
// whose characters never hide an ASCII byte.
using LeadBytes = std::array<bool, 256>;
LeadBytes leadBytesOf(std::string_view charset);

// Follows the character set in which the server reads a script's
// statements, from the statements that change it: SET NAMES, SET CHARACTER
// SET, SET character_set_client = ... (inside /*!...*/ too), and the user
// variables that keep a value of it to put back.
class ClientCharset {
public:
    // Looks at one statement the server is to run.
    void follow(std::string_view statement);
    // Empty while no statement has named one.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::map<std::string, std::string> saved_;  // user variable -> the set it keeps
};

}  // namespace keelvault
