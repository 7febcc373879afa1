/*
 * Checks the quoting and escaping helpers in two ways. quoteName, escapeStringLiteral and
 * escapeForLike are first compared with fixed expected strings, and then a live server confirms
 * that their output works. The server fixture opens a session to test server 1 in SetUp. Each
 * server test that needs tables creates the per-process database itself, and TearDown drops it
 * whenever the session is open. column0 runs a query and collects its first column, turning SQL
 * NULL into the text NULL, so results can be compared with the single name a test expects.
 */
#include "core/engine/sql_quote.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/engine/mysql_session.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

TEST(SqlQuote, QuoteName) {
    struct Case {
        std::string name;
        bool quote;
        std::string expected;
    };
    // With quote false the cases still expect quoting for all-digit names, numeric literal forms,
    // keywords in any letter case, blanks and control characters. An inner backtick is doubled
    // whatever the option, so a`b becomes `a``b`. 0b102 stays bare because 2 is not a binary
    // digit, while 0b101 is quoted.
    const std::vector<Case> cases = {
        {"shop", true, "`shop`"},
        {"shop", false, "shop"},
        {"a`b", true, "`a``b`"},
        {"``", true, "``````"},
        {"a`b", false, "`a``b`"},
        {"", true, "``"},
        {"with blank", true, "`with blank`"},
        // Names that cannot stand bare are quoted without the option too.
        {"Caf\xc3\xa9_2$", false, "Caf\xc3\xa9_2$"},
        {"2006_sales", false, "2006_sales"},
        {"2006", false, "`2006`"},
        // Read as numbers or as keywords, these would not be names.
        {"1e5", false, "`1e5`"},
        {"0x1F", false, "`0x1F`"},
        {"0b101", false, "`0b101`"},
        {"0b102", false, "0b102"},
        {"select", false, "`select`"},
        {"Order", false, "`Order`"},
        {"orders", false, "orders"},
        {"with blank", false, "`with blank`"},
        {"t\n; DROP TABLE x; --", false, "`t\n; DROP TABLE x; --`"},
        {"", false, "``"},
    };
    // The name is streamed after a failure so that the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(quoteName(c.name, c.quote), c.expected) << c.name;
}

TEST(SqlQuote, EscapeTexts) {
    EXPECT_EQ(escapeStringLiteral("plain"), "plain");
    // A single quote and a backslash each get a backslash in front, so the one backslash in the
    // input comes out as two.
    EXPECT_EQ(escapeStringLiteral("O'Brien\\x"), "O\\'Brien\\\\x");
    // The explicit length of 6 keeps the NUL byte in the string; NUL, CR, LF and the 0x1a byte
    // become \0, \r, \n and \Z.
    EXPECT_EQ(escapeStringLiteral(std::string("a\0b\r\n\x1a", 6)), "a\\0b\\r\\n\\Z");
    // % and _ mean nothing special in a plain literal, so they pass through here, unlike in
    // escapeForLike.
    EXPECT_EQ(escapeStringLiteral("50%_off"), "50%_off");

    EXPECT_EQ(escapeForLike("plain"), "plain");
    EXPECT_EQ(escapeForLike("a_b%c"), "a\\_b\\%c");
    // The pattern is placed inside a quoted literal, so the quote is escaped as well.
    EXPECT_EQ(escapeForLike("o'k"), "o\\'k");
    // A backslash is escaped once for the LIKE pattern and again for the string literal around it,
    // so one backslash in the input becomes four.
    EXPECT_EQ(escapeForLike("x\\y"), "x\\\\\\\\y");
}

// The server is the judge of whether the escaping matches exactly one name.
class SqlQuoteServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEELVAULT_REQUIRE_SERVER(1);
        ASSERT_TRUE(session_.open(test::testServerSettings(1))) << session_.error().text;
    }
    void TearDown() override {
        // The isOpen check covers a SetUp that stopped before the session opened. IF EXISTS covers
        // tests that never create database_, such as StringLiteralRoundTrip.
        if (session_.isOpen()) session_.execute("DROP DATABASE IF EXISTS " + database_);
    }

    std::vector<std::string> column0(const std::string& sql) {
        std::vector<std::string> values;
        StoredResult result = session_.storeQuery(sql);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function that
        // returns void.
        EXPECT_TRUE(result) << sql << ": " << session_.error().text;
        if (!result) return values;
        RowView row;
        while (result.next(row)) values.emplace_back(row[0] ? row[0] : "NULL");
        return values;
    }

    MySqlSession session_;
    // Per process, so tests running side by side do not share it.
    const std::string database_ = "kv_h4_quote_" + std::to_string(::getpid());
};

TEST_F(SqlQuoteServerTest, NamesMatchThemselvesOnly) {
    // Each tricky name has a neighbour that an unescaped pattern would also match.
    const std::vector<std::string> names = {"a_b", "axb", "p%q", "pzzq", "o'k", "x\\y", "x\\\\y", "we`ird", "t ab"};
    ASSERT_TRUE(session_.execute("CREATE DATABASE " + database_)) << session_.error().text;
    ASSERT_TRUE(session_.selectDatabase(database_));
    for (const std::string& name : names) {
        // Quoting is forced on, so every name here can create its table, the backtick one
        // included.
        ASSERT_TRUE(session_.execute("CREATE TABLE " + quoteName(name, true) + " (id INT)"))
            << name << ": " << session_.error().text;
    }
    for (const std::string& name : names) {
        // Each LIKE pattern must match exactly its own table: left unescaped, a_b would also match
        // axb and p%q would match pzzq.
        EXPECT_EQ(column0("SHOW TABLES LIKE '" + escapeForLike(name) + "'"), std::vector<std::string>{name}) << name;
        EXPECT_EQ(column0("SHOW TABLE STATUS LIKE '" + escapeForLike(name) + "'"), std::vector<std::string>{name})
            << name;
        // information_schema is compared with =, so only the string-literal escaping matters here.
        EXPECT_EQ(column0("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + database_ +
                          "' AND TABLE_NAME='" + escapeStringLiteral(name) + "'"),
                  std::vector<std::string>{name})
            << name;
    }
}

// Every word the server knows, as a table and as a column name with name
// quoting off: a reserved word left bare would make a backup that cannot be
// replayed.
TEST_F(SqlQuoteServerTest, KeywordsStandAsNamesWithoutQuoting) {
    const std::vector<std::string> words = column0("SELECT WORD FROM information_schema.KEYWORDS");
    // More than 500 words shows that KEYWORDS was really read, so the loop below cannot pass on an
    // empty list.
    ASSERT_GT(words.size(), 500u);
    ASSERT_TRUE(session_.execute("CREATE DATABASE " + database_)) << session_.error().text;
    ASSERT_TRUE(session_.selectDatabase(database_));
    for (const std::string& word : words) {
        const std::string name = quoteName(word, false);
        // The && chain stops at the first failing statement, so the error text that is printed
        // belongs to that statement. Each table is dropped before the next word is tried.
        EXPECT_TRUE(session_.execute("CREATE TABLE " + name + " (" + name + " INT)") &&
                    session_.execute("INSERT INTO " + name + " (" + name + ") VALUES (1)") &&
                    session_.execute("DROP TABLE " + name))
            << word << ": " << session_.error().text;
    }
}

TEST_F(SqlQuoteServerTest, StringLiteralRoundTrip) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL and the end after it in the string.
    const std::string text = "O'Brien \\ \"q\" \r\n\t\x1a%_ \0end"s;
    std::string value;
    // The server parses the literal and returns its value, so equality shows that the escapes
    // decode to the very same bytes.
    ASSERT_TRUE(session_.queryValue("SELECT '" + escapeStringLiteral(text) + "'", value)) << session_.error().text;
    EXPECT_EQ(value, text);
}

}  // namespace
}  // namespace keelvault
