/*
 * Turns exported rows into CSV or TEXT lines, an XML data packet or an HTML table. An ExportWriter
 * is built from a plan and the result's field descriptions. A file takes writeHeader, then
 * writeRow for each row, then writeEnd; each appends text built in one reused buffer, while
 * rowText can also fill a caller's string directly. Each cell goes through cellText, which runs
 * string-type values through the server escaper, trims blanks and maps the text NULL to empty. XML
 * and HTML cells then have any entities they already carry folded back before being escaped once.
 */
#include "core/engine/export_writers.h"

#include <cstring>
#include <utility>

#include "core/engine/xml_text.h"

namespace keelvault {

namespace {

// headerText puts one FIELD element per column between this start and kXmlHeaderEnd, which opens
// ROWDATA for the ROW elements; kXmlEnd closes ROWDATA and the packet.
constexpr std::string_view kXmlHeaderStart =
    "<?xml version=\"1.0\" standalone=\"no\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n<METADATA>\r\n<FIELDS>\r\n";
constexpr std::string_view kXmlHeaderEnd = "</FIELDS>\r\n</METADATA>\r\n<ROWDATA>\r\n";
constexpr std::string_view kXmlEnd = "</ROWDATA>\r\n</DATAPACKET>\r\n";

// Ends by opening the table and its first row, which headerText fills with the column names and
// then closes.
constexpr std::string_view kHtmlHeaderStart =
    "<html>\r\n<head>\r\n<title>Table Data</title>\r\n<style type=\"text/css\">\r\n<!--\r\n"
    ".normal {  font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; font-weight: normal; "
    "color: #000000}\r\n"
    ".medium {  font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 15px; font-weight: bold; "
    "color: #000000; text-decoration: none}\r\n-->\r\n</style>\r\n</head>\r\n<table border=1>\r\n<tr>\r\n";
constexpr std::string_view kHtmlEnd = "</table></body></html>\r\n";

// These are the six C whitespace characters; cellText trims them from both ends of every cell.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Every occurrence, left to right, without rescanning replaced text.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // When nothing matches, the text is left untouched and no copy is made. Example: "&gt;" to ">"
    // in "a&gt;b&gt;" gives "a>b>".
    size_t at = text.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    while (at != std::string::npos) {
        out.append(text, done, at - done);
        out.append(to);
        // Searching resumes past the match, so replaced text is never searched again and matches
        // cannot overlap.
        done = at + from.size();
        at = text.find(from, done);
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
}

struct Replacement {
    std::string_view from;
    std::string_view to;
};

// Entities a value may already carry are folded back before escaping, so
// that they come out once, not twice.
constexpr Replacement kXmlFold[] = {{"&amp;", "&"}, {"&amp", "&"}, {"&gt;", ">"},
                                    {"&gt", ">"},   {"&lt;", "<"}, {"&lt", "<"}};
// This table also folds &nbsp; back to a space, since escapeHtmlCell turns every space into
// &nbsp;. Each entity comes before its bare form; applied the other way round, "&gt;" would become
// ">;".
constexpr Replacement kHtmlFold[] = {{"&amp;", "&"}, {"&amp", "&"}, {"&nbsp;", " "}, {"&nbsp", " "},
                                     {"&gt;", ">"},  {"&gt", ">"},  {"&lt;", "<"},   {"&lt", "<"}};

// Applies the pairs in table order to a copy of the text; text with no '&' is returned without
// scanning at all.
template <size_t N>
std::string folded(std::string_view text, const Replacement (&pairs)[N]) {
    std::string out(text);
    if (out.find('&') == std::string::npos) return out;
    for (const Replacement& r : pairs) replaceAll(out, r.from, r.to);
    return out;
}

// Removes the trailing separator of a line, such as "a,b," becoming "a,b", but only when something
// was appended since `line_start`, so earlier text in the buffer is never cut.
void dropLastChar(std::string& text, size_t line_start) {
    if (text.size() > line_start) text.pop_back();
}

}  // namespace

// Gives the FieldType attribute of the XML header. Both decimal kinds map to Decimal, both date
// kinds to Date, and the blob kinds get text names; any unlisted code gives an empty name.
const char* xmlFieldTypeName(int type_code) {
    switch (type_code) {
        case kFieldDecimal:
        case kFieldNewDecimal:
            return "Decimal";
        case kFieldTiny:
            return "Tiny";
        case kFieldShort:
            return "SmallInt";
        case kFieldLong:
            return "Integer";
        case kFieldFloat:
            return "Float";
        case kFieldDouble:
            return "Double";
        case kFieldNull:
            return "Null";
        case kFieldTimestamp:
            return "TimeStamp";
        case kFieldLongLong:
            return "BigInt";
        case kFieldInt24:
            return "MediumInt";
        case kFieldDate:
        case kFieldNewDate:
            return "Date";
        case kFieldTime:
            return "Time";
        case kFieldDateTime:
            return "DateTime";
        case kFieldYear:
            return "Year";
        case kFieldVarChar:
        case kFieldVarString:
            return "Varchar";
        case kFieldBit:
            return "Bit";
        case kFieldEnum:
            return "Enum";
        case kFieldSet:
            return "Set";
        case kFieldTinyBlob:
            return "TinyText";
        case kFieldMediumBlob:
            return "MediumText";
        case kFieldLongBlob:
            return "LongText";
        case kFieldBlob:
            return "Text";
        case kFieldString:
            return "Char";
        case kFieldGeometry:
            return "Geometry";
        default:
            return "";
    }
}

// Only these types go through the server escaper in cellText; escapeXmlCell escapes backslashes
// only for types outside this set.
bool isStringClassType(int type_code) {
    switch (type_code) {
        case kFieldVarChar:
        case kFieldEnum:
        case kFieldSet:
        case kFieldTinyBlob:
        case kFieldMediumBlob:
        case kFieldLongBlob:
        case kFieldBlob:
        case kFieldVarString:
        case kFieldString:
            return true;
        default:
            return false;
    }
}

std::string escapeXmlCell(std::string_view text, bool escape_backslash) {
    const std::string plain = folded(text, kXmlFold);
    std::string out;
    out.reserve(plain.size() + 16);
    appendXmlAttributeText(out, plain, escape_backslash);
    return out;
}

// Example: "a &lt;b" folds to "a <b" and comes out as "a&nbsp;&lt;b".
std::string escapeHtmlCell(std::string_view text) {
    const std::string plain = folded(text, kHtmlFold);
    std::string out;
    out.reserve(plain.size() + 16);
    for (char c : plain) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case ' ':
                out += "&nbsp;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '<':
                out += "&lt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Keeps only each field's name and type code, in order, so index i matches the row's i-th value.
std::vector<ExportField> exportFieldsOf(const std::vector<FieldDescription>& fields) {
    std::vector<ExportField> out;
    out.reserve(fields.size());
    for (const FieldDescription& field : fields) out.push_back(ExportField{field.name, static_cast<int>(field.type)});
    return out;
}

// For XML only, each column name is turned into an attribute name once, held in xml_names_ by
// column index; the other formats never read xml_names_.
ExportWriter::ExportWriter(ExportPlan plan, std::vector<ExportField> fields, ValueEscaper escaper)
    : plan_(std::move(plan)), fields_(std::move(fields)), escaper_(escaper) {
    if (plan_.format != kExportXml) return;
    xml_names_.reserve(fields_.size());
    for (const ExportField& field : fields_) xml_names_.push_back(xmlAttributeName(field.name));
}

// Appends to `out` without clearing it; the write methods clear the buffer first.
void ExportWriter::headerText(std::string& out) const {
    switch (plan_.format) {
        case kExportXml:
            out += kXmlHeaderStart;
            for (size_t i = 0; i < fields_.size(); ++i) {
                // FieldName is the attribute of the rows, DisplayLabel the
                // column's own name; they differ where the name is no XML name.
                out += "<FIELD FieldName=\"";
                out += xml_names_[i];
                out += "\" DisplayLabel=\"";
                appendXmlAttributeText(out, fields_[i].name, false);
                out += "\" FieldType=\"";
                out += xmlFieldTypeName(fields_[i].type);
                out += "\"/>\r\n";
            }
            out += kXmlHeaderEnd;
            return;
        case kExportHtml:
            out += kHtmlHeaderStart;
            for (const ExportField& field : fields_) {
                out += "<td bgcolor=silver class='medium'>";
                out += field.name;
                out += "</td>\r\n";
            }
            out += "</tr>\r\n";
            return;
        default: {
            // TEXT or CSV without column names gets no header at all, not even a line end.
            if (!plan_.column_names) return;
            const size_t start = out.size();
            for (const ExportField& field : fields_) {
                out += plan_.name_enclosing;
                out += field.name;
                out += plan_.name_enclosing;
                out += plan_.separator;
            }
            dropLastChar(out, start);
            out += plan_.line_end;
            return;
        }
    }
}

// The returned view points into the row value or into escape_buffer_, so it is valid only until
// the next call. A null value, an empty string-type value, or text reading NULL after trimming all
// give an empty cell.
std::string_view ExportWriter::cellText(const char* value, unsigned long length, int type) {
    if (!value) return {};
    const char* text = value;
    size_t size = length;
    if (isStringClassType(type)) {
        if (length == 0) return {};
        // Escaping can double each byte and add a terminator; a 10-byte value needs 21 bytes. The
        // buffer only grows, so later rows reuse it.
        const size_t needed = 2 * static_cast<size_t>(length) + 1;
        if (needed > escape_capacity_) {
            escape_buffer_ = std::make_unique_for_overwrite<char[]>(needed);
            escape_capacity_ = needed;
        }
        const unsigned long escaped = escaper_.escape(escape_buffer_.get(), value, length);
        // A result of (unsigned long)-1 means escaping failed; the raw value is then used as it
        // is.
        if (escaped != static_cast<unsigned long>(-1)) {
            text = escape_buffer_.get();
            size = escaped;
        }
    }
    while (size > 0 && isBlank(text[0])) {
        ++text;
        --size;
    }
    while (size > 0 && isBlank(text[size - 1])) --size;
    const std::string_view cell(text, size);
    if (cell == "NULL") return {};
    return cell;
}

// Reads one value per field by index, so the row must hold at least as many values as the writer
// has fields.
void ExportWriter::rowText(const RowView& row, std::string& out) {
    const size_t count = fields_.size();
    switch (plan_.format) {
        case kExportXml: {
            out += "<ROW ";
            for (size_t i = 0; i < count; ++i) {
                const std::string_view cell = cellText(row[i], row.lengths[i], fields_[i].type);
                out += xml_names_[i];
                out += "=\"";
                if (!cell.empty()) out += escapeXmlCell(cell, !isStringClassType(fields_[i].type));
                out += "\" ";
            }
            // Drops the space after the last attribute so the element closes as "/>".
            out.pop_back();
            out += "/>\r\n";
            return;
        }
        case kExportHtml: {
            out += "<tr>\r\n";
            for (size_t i = 0; i < count; ++i) {
                const std::string_view cell = cellText(row[i], row.lengths[i], fields_[i].type);
                out += "<td class='normal' valign='top'>";
                // An empty or NULL cell is written as &nbsp;.
                out += cell.empty() ? std::string("&nbsp;") : escapeHtmlCell(cell);
                out += "</td>\r\n";
            }
            out += "</tr>\r\n";
            return;
        }
        default: {
            const size_t start = out.size();
            // Every cell is enclosed, empty ones too. With enclosing ", separator "," and cells 1
            // and NULL, the line is "1","" followed by line_end.
            for (size_t i = 0; i < count; ++i) {
                out += plan_.enclosing;
                out += cellText(row[i], row.lengths[i], fields_[i].type);
                out += plan_.enclosing;
                out += plan_.separator;
            }
            dropLastChar(out, start);
            out += plan_.line_end;
            return;
        }
    }
}

// CSV and TEXT get no closing text, in line with ExportPlan::hasEnd.
void ExportWriter::endText(std::string& out) const {
    if (plan_.format == kExportXml) out += kXmlEnd;
    if (plan_.format == kExportHtml) out += kHtmlEnd;
}

// Each write method refuses a closed file, builds its text in row_, then appends it in one call
// and returns whether the append succeeded.
bool ExportWriter::writeHeader(OutputFile& file) {
    if (!file.isOpen()) return false;
    row_.clear();
    headerText(row_);
    return file.append(row_);
}

bool ExportWriter::writeRow(OutputFile& file, const RowView& row) {
    if (!file.isOpen()) return false;
    row_.clear();
    rowText(row, row_);
    return file.append(row_);
}

bool ExportWriter::writeEnd(OutputFile& file) {
    if (!file.isOpen()) return false;
    row_.clear();
    endText(row_);
    return file.append(row_);
}

}  // namespace keelvault
