#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/mysql_session.h"
#include "core/model/task.h"

namespace keelvault {

class RunContext;
class TableDigest;

// Reads restored tables back into their digests. A large InnoDB table with
// a one-column integer primary key is read in key ranges over several
// connections of the same account at once, its rows taken in key order, so
// the digest is the one a single streamed SELECT gives; other tables are
// read with that one SELECT on the first connection.
class VerifyReadBack {
public:
    // `session` is the first connection, with the table's database selected
    // and its time zone set; the others are opened with `settings` on the
    // first large table, registered with the run, and kept for the next.
    VerifyReadBack(MySqlSession& session, RunContext& context, CServerSettings settings);
    ~VerifyReadBack();
    VerifyReadBack(const VerifyReadBack&) = delete;
    VerifyReadBack& operator=(const VerifyReadBack&) = delete;

    enum class Outcome {
        Read,       // every row came
        NotOpened,  // the SELECT failed: the first connection's error says why
        Broke,      // the rows broke off: error() says why
    };
    // Reads the rows `select` gives of `table` (of about `rows` rows) into
    // `digest`, in the client character set `charset` the first connection
    // talks in, calling `row_read` after each row.
    Outcome read(const std::string& table, const std::string& select, uint64_t rows, const std::string& charset,
                 TableDigest& digest, const std::function<void()>& row_read);
    const SessionError& error() const { return error_; }

private:
    std::vector<std::string> rangeSelects(const std::string& table, const std::string& select, uint64_t rows);
    std::vector<MySqlSession*> connections(const std::string& charset);
    Outcome readOne(const std::string& select, TableDigest& digest, const std::function<void()>& row_read);
    Outcome readRanges(std::vector<MySqlSession*> connections, std::vector<std::string> selects, TableDigest& digest,
                       const std::function<void()>& row_read);

    MySqlSession& session_;
    RunContext& context_;
    CServerSettings settings_;
    std::vector<std::unique_ptr<MySqlSession>> others_;
    bool others_failed_ = false;  // not tried again
    SessionError error_;
};

}  // namespace keelvault
