#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace keelvault {

// How a backup-file statement is treated while verifying. Only the shapes
// the dump writer produces are run, and only on the tables of the database
// in use; anything else is never sent.
enum class VerifyAction {
    Run,             // session setting, table or row statement of the current database
    CreateDatabase,  // `name` gets a scratch database; `tail` is its character set, rebuilt
    UseDatabase,
    DropDatabase,
    // A session setting the verify keeps its own value of: unique checks stay
    // on, since with them off the server takes back every row of a batch
    // sent to an empty table when one of them fails.
    KeepSetting,
    Qualified,  // names an object of the database `name` directly: never run
    Skip,       // a kind a backup writes but the verify does not restore (views, triggers,
                // routines, events, tables whose rows live elsewhere, settings it cannot read under)
    Refuse,     // no statement a backup writes: never run, and the backup cannot verify equal
};

struct ClassifiedStatement {
    VerifyAction action = VerifyAction::Refuse;
    std::string name;  // the database, or with table_statement the table
    std::string tail;
    // Run: works on the table `name` of the current database; Skip: that
    // table is not created.
    bool table_statement = false;
    size_t rows = 0;  // the rows an INSERT or REPLACE writes
};

// `statement` without its terminating ';'.
ClassifiedStatement classifyVerifyStatement(std::string_view statement);

// The statement that starts a verify session: the string literals of the
// statements that follow are read as they will be read by the server.
inline constexpr const char* kVerifySessionSqlMode = "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'";

class SqlFileReader;

// Reads the statements of an open backup file and classifies each on a
// thread of its own, while the caller runs the ones before. What is read
// ahead is bounded in bytes. The reader is the feed's until it is gone.
class VerifyStatementFeed {
public:
    struct Item {
        enum class Kind {
            Statement,  // `text` without its ';', classified
            ReadFault,  // the file could not be read here; `damaged` tells whether its GZIP data are
            Oversized,  // a statement too large to send; `text` is its head
        };
        Kind kind = Kind::Statement;
        std::string text;
        ClassifiedStatement classified;
        bool damaged = false;
    };

    explicit VerifyStatementFeed(SqlFileReader& reader);
    ~VerifyStatementFeed();
    VerifyStatementFeed(const VerifyStatementFeed&) = delete;
    VerifyStatementFeed& operator=(const VerifyStatementFeed&) = delete;

    // The next item, in the order of the file; false at its end.
    bool next(Item& item);

private:
    using Block = std::vector<Item>;
    void run();
    // False when the caller is gone.
    bool hand(Block& block, size_t bytes);

    SqlFileReader& reader_;
    Block current_;
    size_t current_item_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<Block, size_t>> queue_;  // blocks and their bytes
    size_t queued_bytes_ = 0;
    bool ended_ = false;                 // the reading thread has handed its last block
    std::atomic<bool> stopping_{false};  // the caller is gone; set under mutex_
    std::thread thread_;
};

}  // namespace keelvault
