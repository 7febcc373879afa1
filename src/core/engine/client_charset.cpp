#include "core/engine/client_charset.h"

#include <cctype>

namespace keelvault {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads the statement's lower-case text word by word.
struct Words {
    std::string text;
    size_t at = 0;

    void blanks() {
        while (at < text.size() && isSpace(text[at])) ++at;
    }
    // Matches only a whole word: "set" fails on "settings" because a letter, digit or underscore
    // follows it. Blanks are skipped even on a miss.
    bool word(std::string_view w) {
        blanks();
        if (text.compare(at, w.size(), w) != 0) return false;
        const size_t end = at + w.size();
        if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            return false;
        }
        at = end;
        return true;
    }
    bool character(char c) {
        blanks();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    // A name, a quoted name or text, or a variable ("@x", "@@x"), unquoted.
    std::string value() {
        blanks();
        if (at < text.size() && (text[at] == '\'' || text[at] == '"' || text[at] == '`')) {
            const char quote = text[at++];
            const size_t end = text.find(quote, at);
            // An unclosed quote yields empty text. Quoted text is returned without unescaping.
            if (end == std::string::npos) return {};
            std::string out = text.substr(at, end - at);
            at = end + 1;
            return out;
        }
        const size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' ||
                                    text[at] == '@' || text[at] == '.' || text[at] == '$')) {
            ++at;
        }
        return text.substr(start, at - start);
    }
};

// Accepts "@@character_set_client", "@@session.character_set_client", "session
// character_set_client" or the bare name. Otherwise it rewinds to where it began, so the caller
// can read the assignment's target as a plain value.
bool clientVariable(Words& w) {
    const size_t start = w.at;
    w.blanks();
    if (w.text.compare(w.at, 2, "@@") == 0) {
        w.at += 2;
        if (w.text.compare(w.at, 8, "session.") == 0) w.at += 8;
    } else {
        w.word("session");
    }
    if (w.word("character_set_client")) return true;
    w.at = start;
    return false;
}

}  // namespace

LeadBytes leadBytesOf(std::string_view charset) {
    LeadBytes leads{};
    const std::string name = lowerCase(charset);
    // Any other name, the empty default included, gives a table with no lead bytes.
    if (name == "sjis" || name == "cp932") {
        for (int b = 0x81; b <= 0x9F; ++b) leads[b] = true;
        for (int b = 0xE0; b <= 0xFC; ++b) leads[b] = true;
    } else if (name == "big5" || name == "gbk" || name == "gb18030") {
        for (int b = 0x81; b <= 0xFE; ++b) leads[b] = true;
    }
    return leads;
}

void ClientCharset::follow(std::string_view statement) {
    // Most statements are rows: only SET and "/*!" can change the set.
    const size_t first = statement.find_first_not_of(" \t\r\n");
    // `| 0x20` folds 'S' to 's', so "INSERT ..." returns here before any copy is made.
    if (first == std::string_view::npos || (statement[first] != '/' && (statement[first] | 0x20) != 's')) return;
    // Only the first 512 bytes are lowered and parsed.
    Words w{lowerCase(statement.substr(first, 512))};
    // "/*!40101 SET NAMES x */" runs its text.
    w.blanks();
    if (w.text.compare(w.at, 3, "/*!") == 0 || w.text.compare(w.at, 4, "/*m!") == 0) {
        w.at = w.text.find('!', w.at) + 1;
        while (w.at < w.text.size() && std::isdigit(static_cast<unsigned char>(w.text[w.at]))) ++w.at;
    }
    if (!w.word("set")) return;
    if (w.word("names") || (w.word("character") && w.word("set")) || w.word("charset")) {
        const std::string value = w.value();
        // "default" clears the name back to the server's, while an empty value leaves it
        // unchanged.
        if (!value.empty()) name_ = value == "default" ? std::string() : value;
        return;
    }
    // One or more assignments, parted by commas.
    do {
        if (clientVariable(w)) {
            if (!w.character('=') && !(w.character(':') && w.character('='))) return;
            const std::string value = w.value();
            // A user variable restores the name saved in it, or the default when nothing was
            // saved. A "@@" value leaves the name as it is.
            if (value.starts_with("@") && !value.starts_with("@@")) {
                const auto kept = saved_.find(value);
                name_ = kept == saved_.end() ? std::string() : kept->second;
            } else if (!value.starts_with("@@")) {
                name_ = value == "default" ? std::string() : value;
            }
        } else {
            const std::string target = w.value();
            if (!w.character('=') && !(w.character(':') && w.character('='))) return;
            const std::string value = w.value();
            const bool keeps = value == "@@character_set_client" || value == "@@session.character_set_client";
            // "SET @old = @@character_set_client" stores the current name under "@old", so a later
            // "SET character_set_client = @old" brings it back.
            if (target.starts_with("@") && !target.starts_with("@@") && keeps) saved_[target] = name_;
        }
        // The rest of this assignment, up to the next comma outside quotes.
        char quote = 0;
        while (w.at < w.text.size()) {
            const char c = w.text[w.at];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"' || c == '`') {
                quote = c;
            } else if (c == ',') {
                break;
            }
            ++w.at;
        }
    } while (w.character(','));
}

}  // namespace keelvault
