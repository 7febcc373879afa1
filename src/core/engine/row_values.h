#pragma once

#include <string>
#include <vector>

#include "core/engine/mysql_result.h"

namespace keelvault {

// Appends the SQL text of one column value: NULL, numbers as the server sent
// them, dates and decimals in quotes, BIT and GEOMETRY as hex literals (raw
// bytes cannot stand in SQL text), everything else escaped by the client
// library and quoted. `escaper` gives the escaping its character set.
void appendColumnValue(std::string& out, const ValueEscaper& escaper, const char* value, unsigned long length,
                       FieldType type);

// Appends the parenthesised value list of one row: "(v1,v2,...)", no blanks.
void appendRowValues(std::string& out, const ValueEscaper& escaper, const RowView& row,
                     const std::vector<FieldDescription>& fields);

std::string formatRowValues(const ValueEscaper& escaper, const RowView& row,
                            const std::vector<FieldDescription>& fields);

}  // namespace keelvault
