#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace keelvault {

// A name for SQL text: between backquotes with every inner backquote doubled
// when `quote` is set, else the name as it is, unless it holds characters
// that cannot stand bare (then it is quoted all the same).
std::string quoteName(const std::string& name, bool quote);

// A name to stand inside '...' as a LIKE pattern that matches exactly that
// name: quotes, backslashes, '_' and '%' lose their special meaning.
std::string escapeForLike(const std::string& name);

// A text to stand inside '...' as a plain string literal.
std::string escapeStringLiteral(const std::string& text);

// Past the quoted text that opens at `at` (a quote character): a doubled
// quote stays inside, and inside '...' and "..." a backslash escapes the
// next character. npos when the quote never ends. Every row statement of a
// restore is scanned with it, so it looks for the quote and the backslash
// with memchr rather than byte by byte.
inline size_t pastQuoted(std::string_view text, size_t at) {
    const char quote = text[at];
    const char* p = text.data() + at + 1;
    const char* const end = text.data() + text.size();
    while (p < end) {
        const char* q = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
        if (!q) break;
        if (quote != '`') {
            if (const char* b = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(q - p)))) {
                p = b + 2;
                continue;
            }
        }
        if (q + 1 < end && q[1] == quote) {
            p = q + 2;
            continue;
        }
        return static_cast<size_t>(q + 1 - text.data());
    }
    return std::string_view::npos;
}

}  // namespace keelvault
