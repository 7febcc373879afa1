/*
 * Tests the export page rules. unescapeSeparator turns typed escape sequences into the stored
 * separator characters, and exportTypeDefaults gives the texts shown when a format is picked.
 * checkExportPage runs ordered checks that end in a CExportOptions, and exportTexts maps stored
 * options back to page texts. Judging by the sample names, formats 1 to 4 are CSV, XML, HTML and
 * plain text, and only CSV and text use separators. The defaults are typed in escaped form, so the
 * check unescapes them and the stored record holds the raw characters.
 */
#include "core/editing/export_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "check_expect.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using test::accepted;
using test::refused;

// A lone backslash before a character with no sequence, or at the very end, is kept, and text with
// no backslash passes through unchanged.
TEST(ExportRules, Unescaping) {
    struct Case {
        std::string typed;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\'\\\"\\?", "'\"?"},
        {"\\\\", "\\"},
        {",", ","},
        {"\\r\\n", "\r\n"},
        // The sequences run in order, so a typed backslash pair before n ends as backslash + LF.
        {"\\\\n", "\\\n"},
        {"\\\\t", "\\\t"},
        // ...and a pair before a character without a sequence stays one backslash.
        {"\\\\x", "\\x"},
        {"\\x", "\\x"},
        {"a\\", "a\\"},
        {"", ""},
        // Text stored already unescaped passes unchanged when the edit sheet unescapes again.
        {"\r\n", "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescapeSeparator(c.typed), c.stored) << c.typed;
}

// The CSV escape default is typed as two backslashes so that unescaping leaves exactly one.
TEST(ExportRules, TypeDefaultsAreTypedTextThatUnescapesToTheSeparators) {
    const ExportTypeDefaults csv = exportTypeDefaults(1);
    EXPECT_EQ(csv.sample, "Tablename.csv");
    EXPECT_EQ(csv.fields_terminated_by, ",");
    EXPECT_EQ(csv.fields_enclosed_by, "\"");
    EXPECT_EQ(csv.fields_escaped_by, "\\\\");
    EXPECT_EQ(csv.lines_terminated_by, "\\n");  // lines end as on Linux
    EXPECT_TRUE(csv.separators_enabled);
    EXPECT_EQ(unescapeSeparator(csv.fields_escaped_by), "\\");
    EXPECT_EQ(unescapeSeparator(csv.lines_terminated_by), "\n");

    const ExportTypeDefaults text = exportTypeDefaults(4);
    EXPECT_EQ(text.sample, "Tablename.txt");
    EXPECT_EQ(text.fields_terminated_by, "\\t");
    EXPECT_EQ(text.fields_enclosed_by, "");
    EXPECT_TRUE(text.separators_enabled);

    // XML and HTML get empty separator texts and the separator fields are disabled.
    for (auto [format, sample] : {std::pair<uint8_t, const char*>{2, "Tablename.xml"}, {3, "Tablename.html"}}) {
        const ExportTypeDefaults d = exportTypeDefaults(format);
        EXPECT_EQ(d.sample, sample);
        EXPECT_EQ(d.fields_terminated_by + d.fields_enclosed_by + d.fields_escaped_by + d.lines_terminated_by, "");
        EXPECT_FALSE(d.separators_enabled);
    }
}

// The checks run in order: a format from 1 to 4 (both the unset 0 and 5 are refused), then a
// non-empty directory, then a directory path that can be used. Each refusal focuses its own field.
TEST(ExportRules, Next) {
    test::TempDir dir;
    ExportTexts texts;
    texts.directory = (dir / "out").string();
    EXPECT_TRUE(refused(checkExportPage(texts), "Please choose the file type!", ExportField::FileType));
    texts.format = 5;
    EXPECT_TRUE(refused(checkExportPage(texts), "Please choose the file type!", ExportField::FileType));
    texts.format = 1;
    texts.directory.clear();
    EXPECT_TRUE(refused(checkExportPage(texts), "Please choose the directory!", ExportField::Directory));
    test::writeFile(dir / "plain", "x");
    texts.directory = (dir / "plain" / "b").string();
    EXPECT_TRUE(refused(checkExportPage(texts),
                        "Invalid directory!\n\n\"" + (dir / "plain").string() + "\" is a file, not a folder.",
                        ExportField::Directory));
    texts.directory = (dir / "a" / "b").string();
    checkExportPage(texts);  // every missing level is made
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));

    const ExportTypeDefaults csv = exportTypeDefaults(1);
    texts.directory = (dir / "out").string();  // no separator is added
    texts.fields_terminated_by = csv.fields_terminated_by;
    texts.fields_enclosed_by = csv.fields_enclosed_by;
    texts.fields_escaped_by = csv.fields_escaped_by;
    texts.lines_terminated_by = csv.lines_terminated_by;
    texts.column_names_on_top = true;
    const auto result = checkExportPage(texts);
    ASSERT_TRUE(accepted(result));
    EXPECT_TRUE(fs::is_directory(dir / "out"));
    // The typed CSV defaults are unescaped before they are stored: the doubled backslash becomes
    // one backslash, "\n" as typed becomes a newline, and the ticked column-names box is stored as
    // 1.
    EXPECT_EQ(result.value(), (CExportOptions{1, (dir / "out").string(), ",", "\"", "\\", "\n", 1}));
}

// exportTexts copies the separators without escaping them again, because unescaping leaves raw
// characters unchanged.
TEST(ExportRules, EditSheetTextsShowTheStoredSeparatorsAsTheyAre) {
    const CExportOptions stored{4, "/x", "\t", "", "\\", "\r\n", 1};
    const ExportTexts texts = exportTexts(stored);
    EXPECT_EQ(texts.format, 4);
    EXPECT_EQ(texts.fields_terminated_by, "\t");
    EXPECT_EQ(texts.lines_terminated_by, "\r\n");
    EXPECT_TRUE(texts.column_names_on_top);
    // A stored format outside 1 to 4 shows as 0, meaning no type is chosen.
    EXPECT_EQ(exportTexts(CExportOptions{9, "", "", "", "", "", 0}).format, 0);
}

}  // namespace
}  // namespace keelvault
