#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/model/task.h"

namespace keelvault {

class MySqlSession;

// The working database list of a run. Without either flag it is a copy of
// the stored selection. With either, the live server is listed first (every
// database, and the tables with their kinds of each database that can be
// selected); then, in live order, `new_databases` appends every live
// database not in the stored list (exact names) with all its tables, and
// `new_tables` appends to each stored database every live table not among
// its tables. Stored entries keep their own selected values. The session's
// current database is changed by the listing.
std::vector<CDatabaseItem> resolveSelection(MySqlSession& session, const std::vector<CDatabaseItem>& stored,
                                            bool new_tables, bool new_databases);

// The tables and views the server has in a selected database that the
// selection leaves out.
struct LeftOutTables {
    std::string database;
    std::vector<std::string> names;  // in the server's order
};

// For every selected entry of `databases`, the live tables and views that
// no selected table of the entry names (new ones, and those not chosen).
// A database that cannot be selected is passed over: the run reports it
// when it gets there. The session's current database is changed.
std::vector<LeftOutTables> tablesLeftOut(MySqlSession& session, std::span<const CDatabaseItem> databases);

// `lead` followed by the names as "database.table", joined by ", ", cut to
// one log record: when they do not all fit, the text ends with ", ..." and
// the count, e.g. "..., shop.b, ... (250 in all)".
std::string leftOutLogText(const std::string& lead, const LeftOutTables& left_out);

}  // namespace keelvault
