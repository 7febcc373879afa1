#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/replay_statement.h"
#include "core/engine/row_loaders.h"

namespace keelvault {

class MySqlSession;

// Replays the statements of restore files with their rows loaded on several
// connections (RowLoaders), so that the server sees what a replay in file
// order on one connection gives it:
// - everything but rows runs on the main connection, in file order;
// - a table's rows go out in chunks; chunks of different tables, and of one
//   table whose rows carry every number themselves, load side by side;
// - what touches a table (its CREATE or DROP, its keys) first waits for its
//   rows, and anything not told apart (views, triggers, routines, other
//   statements) waits for every row before it;
// - where the order of rows matters (REPLACE, IGNORE, rows the server
//   numbers, triggers, foreign keys being checked) they load one chunk after
//   the other;
// - a file that manages its own transactions or locks of several tables is
//   replayed on the main connection alone from there on.
class ParallelReplay {
public:
    // Runs a statement on the main connection; false when the run must end
    // (a stop or a lost connection).
    using RunOnMain = std::function<bool(std::string statement)>;

    ParallelReplay(MySqlSession& main, RowLoaders& loaders, RunOnMain run, std::string database);

    enum class Step { Next, OneByOne, End };
    // The next statement of the file. OneByOne: from this statement on, the
    // replay belongs to the main connection alone; this one was not run
    // and is left as it was. Otherwise the statement is taken.
    Step add(std::string& statement);
    // The end of a file: every row sent, the statements kept for later run.
    // False when the run must end.
    bool finishFile();
    // The tables left without all the file gives them when the run ended:
    // being restored, with rows not all loaded, or keys not enabled again.
    std::vector<ReplayTable> partlyLoaded() const;

private:
    // What the destination tells about a table whose rows arrive.
    struct TableFacts {
        bool known = false;
        bool triggers = false;      // its rows run on the main connection, in order
        bool foreign_keys = false;  // it references or is referenced by another table
        size_t number_column = 0;   // 1 + the position of its AUTO_INCREMENT column; 0 for none
        bool ordered = false;       // a row left its number to the server: order kept from here on
    };

    Step addRows(std::string statement, const ReplayStatement& c);
    bool dispatchOpen();
    bool waitTable(const ReplayTable& table);
    bool waitAll();
    bool runKept(const ReplayTable* table);
    // Ends the parallel replay: rows done, a held lock taken after all.
    Step oneByOne();
    TableFacts& factsOf(const ReplayTable& table);
    ReplayTable qualified(ReplayTable table) const;

    MySqlSession& main_;
    RowLoaders& loaders_;
    RunOnMain run_;
    std::string database_;                // what USE selected last
    bool foreign_key_checks_ = true;      // the session's, as the file set it
    bool second_byte_backslash_ = false;  // the client character set may hide a backslash in a character
    std::optional<RowChunk> open_;        // rows read, not yet queued
    bool open_ordered_ = false;
    std::optional<std::pair<ReplayTable, std::string>> held_lock_;  // LOCK TABLES not run (yet)
    std::map<ReplayTable, std::vector<std::string>> kept_;          // ENABLE KEYS, run once the rows are in
    std::map<ReplayTable, TableFacts> facts_;
    std::optional<ReplayTable> reading_;  // the table being restored: from its CREATE to its last row
};

}  // namespace keelvault
