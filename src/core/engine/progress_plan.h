#pragma once

#include <vector>

#include "core/model/task.h"

namespace keelvault {

class MySqlSession;
class RunProgress;

// Plans the chosen tables and views of a database into a run's progress,
// each with the server's estimate of its rows (one query per database), so
// that the bar weighs the tables by their size. A table the server gives no
// estimate for, a view, or every table when the query fails, weighs only
// its base weight.
void planSelectedTables(MySqlSession& session, const CDatabaseItem& database, RunProgress& progress);
// The same for every table of a list, of any databases.
void planTables(MySqlSession& session, const std::vector<CTableItem>& tables, RunProgress& progress);

}  // namespace keelvault
