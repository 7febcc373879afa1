#pragma once

#include <string>

#include "core/model/task.h"
#include "core/platform/status.h"

namespace keelvault {

class MySqlSession;

// The grant pattern that matches exactly the scratch database names of one
// process, "kv_verify_<pid>_...": '_' stands for any character in a
// pattern, so each is escaped.
std::string scratchGrantPattern(long pid);

// What the temporary account may do in the scratch databases: restore the
// tables and rows of a backup and read them back, nothing else.
inline constexpr const char* kScratchPrivileges =
    "SELECT, INSERT, DELETE, CREATE, DROP, ALTER, LOCK TABLES, REFERENCES";

// A temporary account with a random name and password that reaches only the
// databases matching one pattern, so that the statements of a backup file
// cannot touch anything else on the server, whatever they say.
class ScratchAccount {
public:
    // Creates the account, through the saved server's user connected on
    // `admin`, for the host that connection comes from; fails when the user
    // may not.
    Status create(MySqlSession& admin);
    // Grants it kScratchPrivileges on `database_pattern`, and nothing else.
    Status grant(MySqlSession& admin, const std::string& database_pattern);
    // Drops the account; done also when it was never made. The account
    // counts as made once its CREATE USER was sent without a clear refusal.
    Status drop(MySqlSession& admin);
    bool exists() const { return !user_.empty(); }

    // The saved server's connection with this account's name and password.
    CServerSettings connectionSettings(const CServerSettings& server) const;
    const std::string& user() const { return user_; }
    const std::string& host() const { return host_; }
    // "'user'@'host'"
    std::string accountText() const;

private:
    std::string user_;
    std::string host_;
    std::string password_;
};

}  // namespace keelvault
