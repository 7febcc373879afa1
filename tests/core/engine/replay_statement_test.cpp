/*
 * Checks how classifyReplayStatement sorts statements read from a dump into ReplayKind values and
 * what it extracts along with the kind: the table, whether row order was stated, a
 * FOREIGN_KEY_CHECKS setting and a USE target. A second table checks rowsNumberColumn, which takes
 * the row list starting at the statement's rows_at offset and tells whether a given column holds a
 * positive integer literal in every row.
 */
#include "core/engine/replay_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelvault {
namespace {

// One expected classification; an empty table skips the table check, and ordered defaults to
// false.
struct KindCase {
    std::string statement;
    ReplayKind kind;
    std::string table = {};  // text() of the table, where the kind has one
    bool ordered = false;
};

TEST(ReplayStatement, TellsTheShapesOfADumpApart) {
    // Plain single-table forms get their own kind with the table, and a column list, REPLACE or
    // IGNORE marks the rows as ordered. Forms that read other tables, set global state or name
    // several tables fall back to Barrier or OneByOne. A leading comment or versioned comment
    // wrapper does not hide the statement, and a qualified name reads back as db.table with
    // doubled backticks undone.
    const std::vector<KindCase> cases = {
        {"INSERT INTO `t` VALUES (1,'a'),(2,'b')", ReplayKind::Rows, "t"},
        {"insert into `db`.`My``T` values (1)", ReplayKind::Rows, "db.My`T"},
        {"INSERT INTO t (id, v) VALUES (1,'a')", ReplayKind::Rows, "t", true},
        {"REPLACE INTO t VALUES (1)", ReplayKind::Rows, "t", true},
        {"INSERT IGNORE INTO t VALUES (1)", ReplayKind::Rows, "t", true},
        {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE v = 2", ReplayKind::Barrier},
        {"INSERT INTO t SELECT * FROM u", ReplayKind::Barrier},
        {"SET NAMES 'utf8mb4'", ReplayKind::Session},
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */", ReplayKind::Session},
        {"USE `shop`", ReplayKind::Session},
        {"SET GLOBAL max_connections = 10", ReplayKind::Barrier},
        {"SET @@global.x = 1", ReplayKind::Barrier},
        {"SET autocommit=0", ReplayKind::OneByOne},
        {"START TRANSACTION", ReplayKind::OneByOne},
        {"SET @n = (SELECT COUNT(*) FROM t)", ReplayKind::OneByOne},
        {"CREATE TABLE IF NOT EXISTS `t` (id INT)", ReplayKind::TableDdl, "t"},
        {"CREATE TABLE t2 AS SELECT * FROM t", ReplayKind::Barrier},
        {"CREATE TEMPORARY TABLE tmp (id INT)", ReplayKind::OneByOne},
        {"DROP TABLE IF EXISTS `t`", ReplayKind::TableDdl, "t"},
        {"DROP TABLE a, b", ReplayKind::Barrier},
        {"LOCK TABLES `t` WRITE", ReplayKind::LockTable, "t"},
        {"LOCK TABLES a WRITE, b WRITE", ReplayKind::OneByOne},
        {"LOCK TABLES t READ", ReplayKind::OneByOne},
        {"UNLOCK TABLES", ReplayKind::Unlock},
        {"/*!40000 ALTER TABLE `t` DISABLE KEYS */", ReplayKind::DisableKeys, "t"},
        {"ALTER TABLE `t` ENABLE KEYS", ReplayKind::EnableKeys, "t"},
        {"ALTER TABLE t ADD COLUMN x INT", ReplayKind::Barrier},
        {"/*!50003 CREATE*/ /*!50003 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1 */", ReplayKind::Barrier},
        {"CREATE VIEW v AS SELECT 1", ReplayKind::Barrier},
        {"-- a comment\nINSERT INTO t VALUES (1)", ReplayKind::Rows, "t"},
    };
    for (const KindCase& c : cases) {
        const ReplayStatement s = classifyReplayStatement(c.statement);
        EXPECT_EQ(s.kind, c.kind) << c.statement;
        if (!c.table.empty()) {
            EXPECT_EQ(s.table.text(), c.table) << c.statement;
        }
        EXPECT_EQ(s.ordered, c.ordered) << c.statement;
    }
    // foreign_key_checks is false when a SET turns checks off, even after saving the old value in
    // the same statement; it is true when checks are restored from the saved variable, and empty
    // when a statement only saves them.
    EXPECT_EQ(classifyReplayStatement("SET FOREIGN_KEY_CHECKS=0").foreign_key_checks, false);
    EXPECT_EQ(classifyReplayStatement("SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0")
                  .foreign_key_checks,
              false);
    EXPECT_EQ(classifyReplayStatement("SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS").foreign_key_checks, true);
    EXPECT_EQ(classifyReplayStatement("SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS").foreign_key_checks,
              std::nullopt);
    // The USE target comes back with the doubled backtick undone.
    EXPECT_EQ(classifyReplayStatement("USE `a``b`").use_database, "a`b");
    const ReplayTable spelled{"Shop", "Orders"}, lower{"shop", "orders"};
    // ReplayTable equality ignores case in both the database and the table name.
    EXPECT_TRUE(spelled == lower);
}

TEST(ReplayStatement, RowsThatCarryTheirOwnNumbers) {
    struct Case {
        std::string statement;
        size_t column;
        bool numbered;
    };
    // The second case checks column 1 with commas, parentheses and a backslash-escaped quote
    // inside strings, none of which may split a row. NULL, 0, a negative number, a quoted number
    // or DEFAULT in the column, or a column past the row's end, each make the answer false.
    const std::vector<Case> cases = {
        {"INSERT INTO t VALUES (1,'a'),(2,'b')", 0, true},
        {"INSERT INTO t VALUES ('x,)(', 7), ('\\'),(', 12)", 1, true},
        {"INSERT INTO t VALUES (CONCAT('a', 'b'), 3)", 1, true},
        {"INSERT INTO t VALUES (1,'a'),(NULL,'b')", 0, false},
        {"INSERT INTO t VALUES (0,'a')", 0, false},
        {"INSERT INTO t VALUES (-4,'a')", 0, false},
        {"INSERT INTO t VALUES ('5','a')", 0, false},
        {"INSERT INTO t VALUES (DEFAULT,'a')", 0, false},
        {"INSERT INTO t VALUES (1)", 3, false},
    };
    for (const Case& c : cases) {
        const ReplayStatement s = classifyReplayStatement(c.statement);
        ASSERT_EQ(s.kind, ReplayKind::Rows) << c.statement;
        EXPECT_EQ(rowsNumberColumn(c.statement, s.rows_at, c.column), c.numbered) << c.statement;
    }
}

}  // namespace
}  // namespace keelvault
