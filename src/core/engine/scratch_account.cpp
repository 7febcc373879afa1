/*
 * Creates, grants and drops a temporary MySQL account with a random name and password, working
 * through an admin session passed into each call. create() must come first: it fills host_, user_
 * and password_. grant() and drop() then address that account through accountText(), and
 * connectionSettings() hands out its name and password. A non-empty user_ marks an account that
 * may exist on the server, and drop() clears all of it again.
 */
#include "core/engine/scratch_account.h"

#include <algorithm>
#include <random>

#include "core/engine/mysql_session.h"
#include "core/engine/sql_quote.h"

namespace keelvault {

namespace {

// After a duplicate-name refusal a fresh name is drawn, up to five times.
constexpr int kNameAttempts = 5;
constexpr size_t kNameRandomLength = 6;  // "kv_verify_" + 6: the 16 characters old servers allow
constexpr size_t kPasswordClassLength = 6;

// Straight from the system's random source: a generator seeded from it
// could be worked back from the account's name to its password.
std::string randomText(std::random_device& random, std::string_view alphabet, size_t length) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < length; ++i) out += alphabet[pick(random)];
    return out;
}

// Letters of both cases, digits and signs, so that password rules of the
// server's plugins are met.
std::string randomPassword(std::random_device& random) {
    // Six characters from each of the four classes make 24 in all.
    std::string password = randomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kPasswordClassLength) +
                           randomText(random, "abcdefghijklmnopqrstuvwxyz", kPasswordClassLength) +
                           randomText(random, "0123456789", kPasswordClassLength) +
                           randomText(random, "-_.:+=!#", kPasswordClassLength);
    // The classes would otherwise sit in fixed places. std::random_device meets the generator
    // requirements std::shuffle has.
    std::shuffle(password.begin(), password.end(), random);
    return password;
}

std::string accountOf(const std::string& user, const std::string& host) {
    // Escaping both parts keeps a quote inside a name or host within its literal.
    return "'" + escapeStringLiteral(user) + "'@'" + escapeStringLiteral(host) + "'";
}

}  // namespace

std::string scratchGrantPattern(long pid) {
    // For pid 4321 this gives kv\_verify\_4321\_%, where only the final % matches any run of
    // characters.
    return "kv\\_verify\\_" + std::to_string(pid) + "\\_%";
}

Status ScratchAccount::create(MySqlSession& admin) {
    // The server sees the new account's connections come from where this one comes from.
    host_ = "%";
    std::string current;
    if (admin.queryValue("SELECT USER()", current)) {
        const size_t at = current.rfind('@');
        if (at != std::string::npos && at + 1 < current.size()) host_ = current.substr(at + 1);
    }
    std::random_device random;
    // The loop ends on the first accepted CREATE USER, on a return, or after kNameAttempts taken
    // names.
    for (int attempt = 0; attempt < kNameAttempts && password_.empty(); ++attempt) {
        const std::string password = randomPassword(random);
        user_ = "kv_verify_" + randomText(random, "abcdefghijklmnopqrstuvwxyz0123456789", kNameRandomLength);
        if (admin.execute("CREATE USER " + accountText() + " IDENTIFIED BY '" + escapeStringLiteral(password) + "'")) {
            // password_ is set only once the server accepted, so a non-empty password_ means the
            // account was made.
            password_ = password;
            break;
        }
        const SessionError error = admin.error();
        // Without the server's answer the account may exist.
        if (error.fromClient()) {
            return Status::failure("lost the connection while creating the temporary account  " + error.logText());
        }
        // Only a clear refusal forgets the name. After a client-side error user_ stays set, so
        // drop() still tries to remove it.
        user_.clear();
        if (error.number == kErrorCannotUser) continue;  // the name is taken
        return Status::failure(
            "the server's user cannot create the temporary account the backup is restored under (it needs the "
            "CREATE USER privilege)  " +
            error.logText());
    }
    if (password_.empty()) return Status::failure("no free name for the temporary account");
    return Status();
}

Status ScratchAccount::grant(MySqlSession& admin, const std::string& database_pattern) {
    if (!admin.execute(std::string("GRANT ") + kScratchPrivileges + " ON " + quoteName(database_pattern, true) +
                       ".* TO " + accountText())) {
        return Status::failure(
            std::string("the server's user cannot grant the temporary account the scratch databases (it needs ") +
            kScratchPrivileges + " with GRANT OPTION)  " + admin.error().logText());
    }
    return Status();
}

Status ScratchAccount::drop(MySqlSession& admin) {
    if (user_.empty()) return Status();
    if (!admin.execute("DROP USER " + accountText())) {
        const SessionError error = admin.error();
        // An error with kErrorCannotUser number counts as done, like any success, and the fields
        // are cleared.
        if (error.number != kErrorCannotUser) return Status::failure(error.logText());
    }
    // With user_ cleared, a second drop() returns at once.
    user_.clear();
    password_.clear();
    return Status();
}

CServerSettings ScratchAccount::connectionSettings(const CServerSettings& server) const {
    // Only the user and password are replaced; every other setting of the saved server is kept.
    CServerSettings settings = server;
    settings.user = user_;
    settings.password = password_;
    return settings;
}

std::string ScratchAccount::accountText() const {
    return accountOf(user_, host_);
}

}  // namespace keelvault
