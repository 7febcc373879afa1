/*
 * Maps stored export options to an ExportPlan: an unknown format code becomes TEXT, and the line
 * settings are copied only for CSV and TEXT.
 */
#include "core/engine/export_plan.h"

namespace keelvault {

ExportPlan exportPlanOf(const CExportOptions& options) {
    ExportPlan plan;
    plan.format = isKnownExportFormat(options.format) ? static_cast<ExportFormat>(options.format) : kExportText;
    plan.directory = options.directory;
    const bool lines = plan.format == kExportCsv || plan.format == kExportText;
    if (lines) {
        plan.separator = options.fields_terminated_by;
        plan.enclosing = options.fields_enclosed_by;
        plan.line_end = options.lines_terminated_by;
        plan.column_names = options.column_names_on_top != 0;
        // TEXT leaves `name_enclosing` empty, so its column names go out bare.
        if (plan.format == kExportCsv) plan.name_enclosing = options.fields_enclosed_by;
    }
    return plan;
}

}  // namespace keelvault
