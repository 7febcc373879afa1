#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/export_plan.h"
#include "core/engine/mysql_result.h"
#include "core/engine/output_file.h"

namespace keelvault {

// The FieldType attribute of the XML header for a MySQL type code; "" for a
// code without a name.
const char* xmlFieldTypeName(int type_code);

// Values of these types are escaped with the connection before they are written.
bool isStringClassType(int type_code);

// Escaping of a non-empty cell text. Entities already present are folded back
// first, so a value reading "&amp;" stays "&amp;". The XML form is that of an
// attribute value (see appendXmlAttributeText); `escape_backslash` for a
// value the connection did not escape.
std::string escapeXmlCell(std::string_view text, bool escape_backslash = false);
std::string escapeHtmlCell(std::string_view text);

// A column as the writers see it.
struct ExportField {
    std::string name;
    int type = 0;
};
std::vector<ExportField> exportFieldsOf(const std::vector<FieldDescription>& fields);

// Builds and writes the texts of one export file: the header, one text per
// row and the end. A row is assembled in a reused buffer; values of the
// string class are escaped for the connection the rows come from.
class ExportWriter {
public:
    ExportWriter(ExportPlan plan, std::vector<ExportField> fields, ValueEscaper escaper);

    // The texts, appended to `out`. The end is empty for CSV and TEXT.
    void headerText(std::string& out) const;
    void rowText(const RowView& row, std::string& out);
    void endText(std::string& out) const;

    // Each writes its text to the file: false when the file is not open or
    // the write fails.
    bool writeHeader(OutputFile& file);
    bool writeRow(OutputFile& file, const RowView& row);
    bool writeEnd(OutputFile& file);

private:
    // The cell text of one value after escaping and trimming; empty for NULL,
    // an empty string or the text "NULL".
    std::string_view cellText(const char* value, unsigned long length, int type);

    ExportPlan plan_;
    std::vector<ExportField> fields_;
    std::vector<std::string> xml_names_;  // the attribute name of each field, for XML
    ValueEscaper escaper_;
    std::unique_ptr<char[]> escape_buffer_;
    size_t escape_capacity_ = 0;
    std::string row_;
};

}  // namespace keelvault
