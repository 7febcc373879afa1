#pragma once

#include <string>

#include "core/model/task.h"

namespace keelvault {

// An export task's options as the writers and the run use them.
struct ExportPlan {
    ExportFormat format = kExportText;  // a stored code outside the four writes TEXT
    std::string directory;
    // CSV and TEXT lines: every cell between `enclosing`, the cells joined by
    // `separator`, each line ended by `line_end`.
    std::string separator;
    std::string enclosing;
    std::string line_end;
    // CSV and TEXT: a first line of column names, enclosed only in CSV.
    bool column_names = false;
    std::string name_enclosing;

    // XML and HTML close the document after the rows.
    bool hasEnd() const { return format == kExportXml || format == kExportHtml; }
};

ExportPlan exportPlanOf(const CExportOptions& options);

}  // namespace keelvault
