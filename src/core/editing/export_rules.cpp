/*
 * Gives per-format defaults for the export page, turns typed separator escapes into characters,
 * and converts between stored export options and page texts. checkExportPage refuses an unknown
 * format, then an empty or unusable directory, creating the directory when it can. It stores the
 * separators unescaped, so the sheet later shows them as characters rather than as typed
 * sequences.
 */
#include "core/editing/export_rules.h"

#include <array>
#include <utility>

#include "core/editing/path_checks.h"

namespace keelvault {

ExportTypeDefaults exportTypeDefaults(uint8_t format) {
    // Lines end as on Linux; "\r\n" can still be typed.
    switch (format) {
        case kExportCsv:
            // These are typed texts: "\\\\" is two backslashes, which unescapeSeparator turns into
            // one, and "\\n" is backslash plus n.
            return {"Tablename.csv", ",", "\"", "\\\\", "\\n", true};
        case kExportXml:
            return {"Tablename.xml", "", "", "", "", false};
        case kExportHtml:
            return {"Tablename.html", "", "", "", "", false};
        case kExportText:
            return {"Tablename.txt", "\\t", "", "\\\\", "\\n", true};
        default:
            // Unknown codes give empty texts with the separators disabled.
            return {};
    }
}

std::string unescapeSeparator(const std::string& typed) {
    static const std::array<std::pair<const char*, char>, 11> kSequences = {{
        {"\\a", '\a'},
        {"\\b", '\b'},
        {"\\f", '\f'},
        {"\\n", '\n'},
        {"\\r", '\r'},
        {"\\t", '\t'},
        {"\\v", '\v'},
        {"\\'", '\''},
        {"\\\"", '"'},
        {"\\\\", '\\'},
        {"\\?", '?'},
    }};
    std::string text = typed;
    // Each sequence is a backslash plus one character, so after a match the scan resumes two bytes
    // later. Typed "a\tb" thus becomes a, TAB, b.
    for (const auto& [sequence, character] : kSequences) {
        std::string replaced;
        replaced.reserve(text.size());
        size_t from = 0;
        // The search restarts past the replaced pair, so within one pass a produced character is
        // not matched again; later passes do see it.
        for (size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence, from)) {
            replaced.append(text, from, at - from);
            replaced += character;
            from = at + 2;
        }
        // Text after the last match is copied unchanged.
        replaced.append(text, from, std::string::npos);
        text = std::move(replaced);
    }
    return text;
}

ExportTexts exportTexts(const CExportOptions& options) {
    ExportTexts texts;
    // A format outside the known set shows as 0, the no-type state that checkExportPage refuses.
    texts.format = isKnownExportFormat(options.format) ? options.format : 0;
    texts.directory = options.directory;
    texts.fields_terminated_by = options.fields_terminated_by;
    texts.fields_enclosed_by = options.fields_enclosed_by;
    texts.fields_escaped_by = options.fields_escaped_by;
    texts.lines_terminated_by = options.lines_terminated_by;
    texts.column_names_on_top = options.column_names_on_top != 0;
    return texts;
}

CheckResult<CExportOptions, ExportField> checkExportPage(const ExportTexts& texts) {
    if (!isKnownExportFormat(texts.format)) return refuse("Please choose the file type!", ExportField::FileType);
    if (texts.directory.empty()) return refuse("Please choose the directory!", ExportField::Directory);
    if (const std::string why = ensureFolder(texts.directory); !why.empty()) {
        return refuse("Invalid directory!\n\n" + why, ExportField::Directory);
    }
    CExportOptions options;
    options.format = texts.format;
    // The directory is stored as typed, without the trailing separator that the backup folder page
    // adds.
    options.directory = texts.directory;
    // Each separator is unescaped on its own; an empty text stays empty.
    options.fields_terminated_by = unescapeSeparator(texts.fields_terminated_by);
    options.fields_enclosed_by = unescapeSeparator(texts.fields_enclosed_by);
    options.fields_escaped_by = unescapeSeparator(texts.fields_escaped_by);
    options.lines_terminated_by = unescapeSeparator(texts.lines_terminated_by);
    options.column_names_on_top = texts.column_names_on_top ? 1 : 0;
    return options;
}

}  // namespace keelvault
