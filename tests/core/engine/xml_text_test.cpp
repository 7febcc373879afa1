/*
 * Checks xmlAttributeName, which turns a column name into an XML attribute name and writes
 * unsuitable characters as _xHHHH_. It also checks appendXmlAttributeText, which escapes attribute
 * values and writes bytes that are not usable as text as \xHH.
 */
#include "core/engine/xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelvault {
namespace {

TEST(XmlText, AttributeNames) {
    // The expected values go by character, not by byte. A leading digit or hyphen, a leading xml
    // in any letter case, and characters that cannot appear in a name become _x with at least four
    // hex digits and a closing underscore. Invalid UTF-8 is escaped one byte at a time. xm and the
    // incomplete a_x002 stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"id", "id"},
        {"first_name", "first_name"},
        {"Straße.ü-2", "Straße.ü-2"},
        {"漢字", "漢字"},
        {"col umn", "col_x0020_umn"},
        {"1st", "_x0031_st"},
        {"-x", "_x002D_x"},
        {"a<b", "a_x003C_b"},
        {"a:b", "a_x003A_b"},
        {"a\"b'c", "a_x0022_b_x0027_c"},
        {"line\nbreak", "line_x000A_break"},
        {"xmlns", "_x0078_mlns"},
        {"XMLdata", "_x0058_MLdata"},
        {"xm", "xm"},
        // A name that reads as an escape has its underscore escaped, so
        // that no two names meet.
        {"a_x0020_b", "a_x005F_x0020_b"},
        {"_x0001F600_", "_x005F_x0001F600_"},
        {"a_x002", "a_x002"},
        {"smile \xF0\x9F\x98\x80", "smile_x0020_\xF0\x9F\x98\x80"},
        {"\xC3\x97\xE3\x80\x80", "_x00D7__x3000_"},  // a times sign, an ideographic space
        {"bad\xC3", "bad_x00C3_"},
        {"\xED\xA0\x80", "_x00ED__x00A0__x0080_"},  // a surrogate is no UTF-8
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(xmlAttributeName(name), expected) << name;
}

TEST(XmlText, AttributeValues) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool backslash;
        std::string expected;
    };
    // &, <, > and " become entities but the apostrophe does not. Tab, LF and CR become numeric
    // references. Other control bytes and every byte of the seventh case become \xHH, while 0x7f
    // passes through. The backslash flag decides whether a backslash is doubled.
    const std::vector<Case> cases = {
        {"plain", false, "plain"},
        {"a&b<c>\"d'", false, "a&amp;b&lt;c&gt;&quot;d'"},
        {"t\tn\nr\r", false, "t&#9;n&#10;r&#13;"},
        {"\x01\x1f\x7f"s, false, "\\x01\\x1F\x7f"},
        {"nul\0"s, false, "nul\\x00"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", false, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xC3(\xFF\xEF\xBF\xBE", false, "\\xC3(\\xFF\\xEF\\xBF\\xBE"},
        {"a\\b", false, "a\\b"},
        {"a\\b", true, "a\\\\b"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendXmlAttributeText(out, c.text, c.backslash);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace keelvault
