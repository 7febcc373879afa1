/*
 * Checks the export writers by rendering whole CSV, text, XML and HTML documents in memory and
 * comparing them with expected strings built by hand. render drives one ExportWriter in the order
 * header, each row, end, all appended to one string. It turns each optional cell into the
 * pointer-and-length pair a RowView takes. Cell rules for every format share one table, XML type
 * names have their own table, and the file-writing calls are tried on an OutputFile that is not
 * open.
 */
#include "core/engine/export_writers.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "export_test_texts.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// Column type codes as xmlFieldTypeName names them: 3 Integer, 253 Varchar, 252 Text, 16 Bit, 247
// Enum.
constexpr int kInt = 3;
constexpr int kVarchar = 253;
constexpr int kText = 252;
constexpr int kBit = 16;
constexpr int kEnum = 247;

// Defaults are a comma separator, double-quote enclosing, CR LF line ends and column names on top.
// Arguments are positional, so a case that only turns the header off still restates separator,
// enclosing and line end.
CExportOptions optionsFor(uint8_t format, std::string separator = ",", std::string enclosing = "\"",
                          std::string lines = "\r\n", uint8_t header = 1) {
    CExportOptions options;
    options.format = format;
    options.fields_terminated_by = std::move(separator);
    options.fields_enclosed_by = std::move(enclosing);
    options.lines_terminated_by = std::move(lines);
    options.column_names_on_top = header;
    return options;
}

// An unconnected handle escapes with the library's default character set,
// which is all the cell rules need.
class Handle {
public:
    // mysql_init with nullptr allocates a fresh handle that the destructor closes; copying is
    // deleted, so no second object closes the same handle.
    Handle() : mysql_(mysql_init(nullptr)) {}
    ~Handle() { mysql_close(mysql_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    MYSQL* get() const { return mysql_; }

private:
    MYSQL* mysql_;
};

// Header, rows and end of a whole document.
std::string render(const CExportOptions& options, const std::vector<ExportField>& fields,
                   const std::vector<Row>& rows) {
    // The handle is declared before the writer, so it is destroyed after it.
    Handle handle;
    ExportWriter writer(exportPlanOf(options), fields, ValueEscaper(handle.get()));
    std::string out;
    writer.headerText(out);
    for (const Row& row : rows) {
        std::vector<char*> values;
        std::vector<unsigned long> lengths;
        // The pointers point into the Row's own strings, which outlive the rowText call; the
        // const_cast exists only to fill the char* array. A nullopt becomes a null pointer with
        // length 0, while an empty string keeps a non-null pointer with length 0, so the writer
        // can tell a missing value from an empty one.
        for (const Value& v : row) {
            values.push_back(v ? const_cast<char*>(v->data()) : nullptr);
            lengths.push_back(v ? static_cast<unsigned long>(v->size()) : 0);
        }
        // The count comes from the row itself, not from the field list.
        writer.rowText(RowView{values.data(), lengths.data(), static_cast<unsigned>(values.size())}, out);
    }
    writer.endText(out);
    return out;
}

TEST(ExportWriters, CsvAndTextDocuments) {
    const std::vector<ExportField> fields = {{"id", kInt}, {"v", kVarchar}, {"s", kVarchar}};
    // One row holding a value, a missing value and a value with a space, reused so that cases
    // differ only in their options.
    const std::vector<Row> one_null_blank = {{"1", std::nullopt, "a b"}};
    struct Case {
        const char* what;
        CExportOptions options;
        std::vector<Row> rows;
        std::string expected;
    };
    // In "text without header" the cell holding the string NULL is written empty, the same as a
    // missing value. "no rows" gives the header line alone.
    const std::vector<Case> cases = {
        {"comma, double quote, CR LF", optionsFor(kExportCsv), one_null_blank,
         "\"id\",\"v\",\"s\"\r\n\"1\",\"\",\"a b\"\r\n"},
        {"no header", optionsFor(kExportCsv, ",", "\"", "\r\n", 0), one_null_blank, "\"1\",\"\",\"a b\"\r\n"},
        // Only the last character of a two-character separator goes.
        {"two-character separator", optionsFor(kExportCsv, ", ", "'", "\n"), one_null_blank,
         "'id', 'v', 's',\n'1', '', 'a b',\n"},
        {"no enclosing", optionsFor(kExportCsv, ";", "", "\n"), {{"7", "x", std::nullopt}}, "id;v;s\n7;x;\n"},
        // TEXT names its columns without the enclosing text but encloses cells.
        {"text", optionsFor(kExportText, "\t", "|", "\n"), one_null_blank, "id\tv\ts\n|1|\t||\t|a b|\n"},
        {"text without header",
         optionsFor(kExportText, "\t", "", "\r\n", 0),
         {{"2", "b", "c"}, {"3", "", "NULL"}},
         "2\tb\tc\r\n3\t\t\r\n"},
        {"no rows", optionsFor(kExportCsv), {}, "\"id\",\"v\",\"s\"\r\n"},
        {"unknown format writes as text", optionsFor(9, ",", "", "\n"), one_null_blank, "id,v,s\n1,,a b\n"},
    };
    // The streamed name identifies the failing case, since all cases run in one test.
    for (const Case& c : cases) EXPECT_EQ(render(c.options, fields, c.rows), c.expected) << c.what;
}

TEST(ExportWriters, XmlDocument) {
    // Code 255 gets a known type name and 245 an empty FieldType. The name a"b shows the attribute
    // name carrying _x0022_ for the quote, while the label keeps it as &quot;.
    const std::vector<ExportField> fields = {{"id", kInt}, {"name", kVarchar}, {"g", 255}, {"j", 245}, {"a\"b", 1}};
    const std::string expected =
        test::kXmlHead + test::xmlField("id", "Integer") + test::xmlField("name", "Varchar") +
        test::xmlField("g", "Geometry") + test::xmlField("j", "") + test::xmlField("a_x0022_b", "Tiny", "a&quot;b") +
        test::kXmlFieldsEnd + "<ROW id=\"1\" name=\"O\\'Neil\" g=\"\" j=\"\" a_x0022_b=\"0\"/>\r\n" +
        "<ROW id=\"2\" name=\"a&amp;b&lt;c\" g=\"\" j=\"x\" a_x0022_b=\"\"/>\r\n" + test::kXmlEnd;
    // The missing g in row one and the string NULL in row two both become empty attributes. O'Neil
    // gains a backslash before the quote, and & and < become entities.
    EXPECT_EQ(render(optionsFor(kExportXml), fields,
                     {{"1", "O'Neil", std::nullopt, "", "0"}, {"2", "a&b<c", "", "x", "NULL"}}),
              expected);
    // Without fields a row is still a closed element.
    EXPECT_EQ(render(optionsFor(kExportXml), {}, {{}}),
              test::kXmlHead + test::kXmlFieldsEnd + "<ROW/>\r\n" + test::kXmlEnd);
}

TEST(ExportWriters, HtmlDocument) {
    // The space in "first name" stays as it is in a head cell, while a space in a data cell
    // becomes &nbsp;. A missing and an empty value both become a lone &nbsp;.
    const std::vector<ExportField> fields = {{"id", kInt}, {"first name", kVarchar}};
    const std::string expected = test::kHtmlHead + test::htmlHeadCell("id") + test::htmlHeadCell("first name") +
                                 "</tr>\r\n" + "<tr>\r\n" + test::htmlCell("1") + test::htmlCell("x&nbsp;y") +
                                 "</tr>\r\n" + "<tr>\r\n" + test::htmlCell("&nbsp;") + test::htmlCell("&nbsp;") +
                                 "</tr>\r\n" + test::kHtmlEnd;
    EXPECT_EQ(render(optionsFor(kExportHtml), fields, {{"1", "x y"}, {std::nullopt, ""}}), expected);
}

TEST(ExportWriters, CellTextsByFormat) {
    struct Case {
        Value value;
        int type;
        std::string csv, xml, html;
    };
    // Each row gives a value, its column type and the expected cell in CSV, XML and HTML. Traced:
    // "  NULL\t" trims to NULL and is written as empty, but lowercase null stays. In XML, "&amp
    // &lt;x&gt" keeps its entities and gains the missing semicolons, while "&nbsp;>" has its
    // ampersand escaped. HTML instead keeps &nbsp; as it is.
    const std::vector<Case> cases = {
        {std::nullopt, kVarchar, "", "", "&nbsp;"},
        {"", kVarchar, "", "", "&nbsp;"},
        {"NULL", kVarchar, "", "", "&nbsp;"},
        {"  NULL\t", kEnum, "", "", "&nbsp;"},
        {"null", kVarchar, "null", "null", "null"},
        {" padded\t ", kVarchar, "padded", "padded", "padded"},
        {" 42 ", kInt, "42", "42", "42"},
        {"O'Neil", kVarchar, "O\\'Neil", "O\\'Neil", "O\\'Neil"},
        {"a&b<c>", kVarchar, "a&b<c>", "a&amp;b&lt;c&gt;", "a&amp;b&lt;c&gt;"},
        {"&amp;", kVarchar, "&amp;", "&amp;", "&amp;"},
        {"&amp &lt;x&gt", kText, "&amp &lt;x&gt", "&amp; &lt;x&gt;", "&amp;&nbsp;&lt;x&gt;"},
        {"&nbsp;>", kText, "&nbsp;>", "&amp;nbsp;&gt;", "&nbsp;&gt;"},
        // Quotes come escaped by the client library; in XML the quote itself
        // must not end the attribute.
        {"say \"hi\"", kVarchar, "say \\\"hi\\\"", "say \\&quot;hi\\&quot;", "say&nbsp;\\\"hi\\\""},
        {"a\r\nb\\c", kText, "a\\r\\nb\\\\c", "a\\r\\nb\\\\c", "a\\r\\nb\\\\c"},
        {std::string("x\0y\x1a", 4), 252, "x\\0y\\Z", "x\\0y\\Z", "x\\0y\\Z"},
        // Values outside the string class are written as delivered; in XML
        // a backslash reads as the start of an escape, as it does in text.
        {"a'b\\", kBit, "a'b\\", "a'b\\\\", "a'b\\"},
        // What an XML attribute cannot hold as it is.
        {"a\tb\x01z", kVarchar, "a\tb\x01z", "a&#9;b\\x01z", "a\tb\x01z"},
        {"\x01\n\xff", kBit, "\x01\n\xff", "\\x01&#10;\\xFF", "\x01\n\xff"},
        {"", kInt, "", "", "&nbsp;"},
    };
    for (const Case& c : cases) {
        const std::vector<ExportField> one = {{"v", c.type}};
        const std::string label = c.value ? *c.value : std::string("(NULL)");
        // No header and LF line ends leave just the one enclosed cell to compare.
        EXPECT_EQ(render(optionsFor(kExportCsv, ",", "\"", "\n", 0), one, {{c.value}}), "\"" + c.csv + "\"\n") << label;
        const std::string xml = render(optionsFor(kExportXml), one, {{c.value}});
        // The expected field line takes its type name from xmlFieldTypeName itself, so only the
        // cell text is under test here.
        EXPECT_EQ(xml, test::kXmlHead + test::xmlField("v", xmlFieldTypeName(c.type)) + test::kXmlFieldsEnd +
                           "<ROW v=\"" + c.xml + "\"/>\r\n" + test::kXmlEnd)
            << label;
        const std::string html = render(optionsFor(kExportHtml), one, {{c.value}});
        EXPECT_EQ(html, test::kHtmlHead + test::htmlHeadCell("v") + "</tr>\r\n<tr>\r\n" + test::htmlCell(c.html) +
                            "</tr>\r\n" + test::kHtmlEnd)
            << label;
    }
}

TEST(ExportWriters, XmlFieldTypeNames) {
    // Codes 0 and 246 share Decimal, 10 and 14 share Date, and 15 and 253 share Varchar. 17, 18,
    // 245 and -1 have no name and give an empty string.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Decimal"},
        {246, "Decimal"},
        {1, "Tiny"},
        {2, "SmallInt"},
        {3, "Integer"},
        {4, "Float"},
        {5, "Double"},
        {6, "Null"},
        {7, "TimeStamp"},
        {8, "BigInt"},
        {9, "MediumInt"},
        {10, "Date"},
        {14, "Date"},
        {11, "Time"},
        {12, "DateTime"},
        {13, "Year"},
        {15, "Varchar"},
        {253, "Varchar"},
        {16, "Bit"},
        {247, "Enum"},
        {248, "Set"},
        {249, "TinyText"},
        {250, "MediumText"},
        {251, "LongText"},
        {252, "Text"},
        {254, "Char"},
        {255, "Geometry"},
        {17, ""},
        {18, ""},
        {245, ""},
        {-1, ""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(xmlFieldTypeName(code), name) << code;
}

// Writers refuse a file that is not open.
TEST(ExportWriter, RefusesAFileNotOpen) {
    // A default-constructed OutputFile is not open, and both writeHeader and writeEnd report false
    // on it. The ValueEscaper has no handle, which is enough here because no value gets escaped.
    OutputFile closed;
    ExportWriter writer(exportPlanOf(optionsFor(kExportXml)), {{"id", kInt}}, ValueEscaper());
    EXPECT_FALSE(writer.writeHeader(closed));
    EXPECT_FALSE(writer.writeEnd(closed));
}

}  // namespace
}  // namespace keelvault
