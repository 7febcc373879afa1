#pragma once

#include <string>
#include <string_view>

namespace keelvault {

// The name a column takes as an XML attribute. A name that is an XML name
// (no ':', not starting with "xml") stays as it is; in any other, each
// character an attribute name cannot have is written _xHHHH_ (its code
// point in hex, eight digits above U+FFFF; a byte that is not UTF-8 as
// _x00HH_), and an underscore that would read as such an escape as _x005F_.
std::string xmlAttributeName(std::string_view name);

// Appends UTF-8 text for a double-quoted attribute value: & < > " as
// entities, tab, line feed and carriage return as character references
// (a parser would fold them into blanks), and each byte XML cannot carry
// (another control character, a byte that is not UTF-8, U+FFFE, U+FFFF)
// as \xHH. With `escape_backslash` a backslash is written \\, so that a
// value not escaped before reads back the same way as one that was.
void appendXmlAttributeText(std::string& out, std::string_view text, bool escape_backslash);

}  // namespace keelvault
