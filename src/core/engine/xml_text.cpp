/*
 * Escapes column names and values for use as XML attributes. Both public functions walk their
 * input with decodeUtf8, which returns a code point and its byte length, or length 0 for bytes
 * that are not UTF-8. xmlAttributeName turns each character a name cannot hold into an _xHHHH_
 * escape through appendEscape. appendXmlAttributeText writes entities for markup characters and
 * \xHH through appendByte. Neither keeps state between calls.
 */
#include "core/engine/xml_text.h"

#include <cstdint>
#include <cstdio>

namespace keelvault {

namespace {

// The code point of the UTF-8 character at `at` and its length in bytes;
// length 0 when the bytes there are not one (overlong, a surrogate, cut
// short or past U+10FFFF).
struct Utf8Char {
    uint32_t code = 0;
    size_t length = 0;
};

// Needs at < text.size(). Lead bytes C0, C1 and F5 to FF are refused outright. E2 82 AC builds 2,
// then (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC, length 3. E0 80 80 builds 0, below
// `least` 0x800, and is refused as overlong.
Utf8Char decodeUtf8(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    uint32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size()) return {};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

bool inRanges(uint32_t c, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (const auto& [low, high] : ranges) {
        if (c >= low && c <= high) return true;
    }
    return false;
}

// The characters of an XML 1.0 name, less ':' (a namespace prefix to a
// parser that knows namespaces).
bool isNameStart(uint32_t c) {
    return inRanges(c, {{'A', 'Z'},
                        {'_', '_'},
                        {'a', 'z'},
                        {0xC0, 0xD6},
                        {0xD8, 0xF6},
                        {0xF8, 0x2FF},
                        {0x370, 0x37D},
                        {0x37F, 0x1FFF},
                        {0x200C, 0x200D},
                        {0x2070, 0x218F},
                        {0x2C00, 0x2FEF},
                        {0x3001, 0xD7FF},
                        {0xF900, 0xFDCF},
                        {0xFDF0, 0xFFFD},
                        {0x10000, 0xEFFFF}});
}

bool isNameChar(uint32_t c) {
    return isNameStart(c) || inRanges(c, {{'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}});
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether an escape _xHHHH_ or _xHHHHHHHH_ starts at `at`.
bool escapeAt(std::string_view name, size_t at) {
    if (name.substr(at, 2) != "_x") return false;
    // The four-digit form is tried first. For "_x0041_" at 0, 0+3+4 = 7 bytes fit, four hex digits
    // follow, and index 6 is '_', so it is an escape.
    for (const size_t digits : {size_t{4}, size_t{8}}) {
        if (at + 3 + digits > name.size()) return false;
        bool hex = true;
        for (size_t i = 0; i < digits && hex; ++i) hex = isHex(name[at + 2 + i]);
        if (hex && name[at + 2 + digits] == '_') return true;
    }
    return false;
}

bool startsWithXml(std::string_view name) {
    if (name.size() < 3) return false;
    // OR with 0x20 lowercases ASCII letters, so "XML", "Xml" and "xml" all match.
    const auto lower = [&](size_t i) { return static_cast<char>(name[i] | 0x20); };
    return lower(0) == 'x' && lower(1) == 'm' && lower(2) == 'l';
}

void appendEscape(std::string& out, uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, code > 0xFFFF ? "_x%08X_" : "_x%04X_", static_cast<unsigned>(code));
    out += text;
}

void appendByte(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string xmlAttributeName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    for (size_t at = 0; at < name.size();) {
        const Utf8Char c = decodeUtf8(name, at);
        if (c.length == 0) {
            // A byte that is not UTF-8 is escaped by its own value, 0xFF as _x00FF_, and the walk
            // resumes at the very next byte.
            appendEscape(out, static_cast<unsigned char>(name[at]));
            ++at;
            continue;
        }
        const bool first = at == 0;
        // Only the first character carries the "xml" test, so "xmlns" becomes "_x0078_mlns". A
        // leading digit fails isNameStart, so "1a" becomes "_x0031_a".
        const bool allowed = first ? isNameStart(c.code) && !startsWithXml(name) : isNameChar(c.code);
        // An underscore that starts an escape pattern is itself escaped, so "_x0041_" becomes
        // "_x005F_x0041_" and cannot be taken for an escape this function wrote.
        if (!allowed || escapeAt(name, at)) {
            appendEscape(out, c.code);
        } else {
            out.append(name.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

void appendXmlAttributeText(std::string& out, std::string_view text, bool escape_backslash) {
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        // Every case here is one ASCII byte that falls through to ++at below. The default branch
        // advances by itself and uses continue to skip that step.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\\':
                out += escape_backslash ? "\\\\" : "\\";
                break;
            default: {
                const Utf8Char u = decodeUtf8(text, at);
                // Controls below 0x20 other than tab, LF and CR, a byte that is not UTF-8, U+FFFE
                // and U+FFFF are written byte by byte. U+FFFE (EF BF BE) becomes \xEF\xBF\xBE, and
                // a stray C3 becomes \xC3.
                if (u.length == 0 || u.code < 0x20 || u.code == 0xFFFE || u.code == 0xFFFF) {
                    const size_t bytes = u.length == 0 ? 1 : u.length;
                    for (size_t i = 0; i < bytes; ++i) appendByte(out, static_cast<unsigned char>(text[at + i]));
                    at += bytes;
                } else {
                    out.append(text.substr(at, u.length));
                    at += u.length;
                }
                continue;
            }
        }
        ++at;
    }
}

}  // namespace keelvault
