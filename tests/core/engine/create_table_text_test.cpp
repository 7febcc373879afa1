/*
 * Checks that withOwnSequencesUnqualified removes the database qualifier from sequence calls that
 * name the given database, and leaves every other piece of text exactly as it was.
 */
#include "core/engine/create_table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelvault {
namespace {

TEST(CreateTableText, SequencesOfTheTablesOwnDatabaseLoseTheirQualifier) {
    struct Case {
        std::string database, text, expected;
    };
    // Function names match in any letter case, as LASTVAL shows. A database name holding a
    // backtick matches its quoted form with the backtick doubled. max(`db`.`s`) is not rewritten,
    // and neither is text inside a quoted name.
    const std::vector<Case> cases = {
        {"db", "`id` int DEFAULT nextval(`db`.`s`)", "`id` int DEFAULT nextval(`s`)"},
        {"db", "a int DEFAULT (LASTVAL(`db`.`s`) + setval(`db`.`t`, 5))",
         "a int DEFAULT (LASTVAL(`s`) + setval(`t`, 5))"},
        {"d`b", "DEFAULT nextval(`d``b`.`s`)", "DEFAULT nextval(`s`)"},
        // Another database's sequence, and text inside quotes, stay as they are.
        {"db", "DEFAULT nextval(`other`.`s`)", "DEFAULT nextval(`other`.`s`)"},
        {"db", "DEFAULT 'nextval(`db`.`s`)' COMMENT 'x'", "DEFAULT 'nextval(`db`.`s`)' COMMENT 'x'"},
        {"db", "`nextval(``db``.` int, b int DEFAULT max(`db`.`s`)",
         "`nextval(``db``.` int, b int DEFAULT max(`db`.`s`)"},
    };
    for (const Case& c : cases) EXPECT_EQ(withOwnSequencesUnqualified(c.text, c.database), c.expected) << c.text;
}

}  // namespace
}  // namespace keelvault
