/*
 * Checks how a column's type and collation choose its ColumnRead kind. It also checks how
 * TableColumns turns those kinds into the SELECT that reads a table and into the column list of
 * its INSERT.
 */
#include "core/engine/table_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelvault {
namespace {

TEST(TableColumns, HowEachColumnIsRead) {
    struct Case {
        const char* type;
        const char* collation;
        ColumnRead read;
    };
    // In these cases an unsized FLOAT, with or without unsigned zerofill, gives FullFloat. The
    // sjis, cp932, big5 and ujis collations give RawBytes whatever the type. An ENUM with an empty
    // member gives EnumErrorValue, while a SET with one stays Plain.
    const std::vector<Case> cases = {
        {"float", "", ColumnRead::FullFloat},
        {"float unsigned zerofill", "", ColumnRead::FullFloat},
        {"float(7,4)", "", ColumnRead::Plain},  // its D decimals give it back
        {"double", "", ColumnRead::Plain},
        {"varchar(20)", "sjis_japanese_ci", ColumnRead::RawBytes},
        {"mediumtext", "cp932_bin", ColumnRead::RawBytes},
        {"char(5)", "big5_chinese_ci", ColumnRead::RawBytes},
        {"enum('x','')", "ujis_japanese_ci", ColumnRead::RawBytes},
        {"varchar(20)", "utf8mb4_general_ci", ColumnRead::Plain},
        {"varbinary(20)", "", ColumnRead::Plain},
        {"int(11)", "", ColumnRead::Plain},
        {"enum('a','','b')", "utf8mb4_general_ci", ColumnRead::EnumErrorValue},
        {"enum('')", "latin1_swedish_ci", ColumnRead::EnumErrorValue},
        // A quote inside a member is doubled: no member is empty here.
        {"enum('''','b')", "utf8mb4_general_ci", ColumnRead::Plain},
        {"enum('a'',''','b')", "utf8mb4_general_ci", ColumnRead::Plain},
        {"enum('a','b')", "utf8mb4_general_ci", ColumnRead::Plain},
        {"set('','a')", "utf8mb4_general_ci", ColumnRead::Plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(columnReadFor(c.type, c.collation), c.read) << c.type << " " << c.collation;
    }
}

TEST(TableColumns, SelectReadsShapedColumnsThroughExpressions) {
    TableColumns plain;
    // With no columns listed, the select is SELECT * and the INSERT gets no column list.
    EXPECT_EQ(plain.selectStatement("`t`", true), "SELECT * FROM `t`");
    EXPECT_EQ(plain.insertColumnList(true), "");

    TableColumns shaped;
    shaped.columns = {{"id", ColumnRead::Plain},
                      {"f`", ColumnRead::FullFloat},
                      {"s", ColumnRead::RawBytes},
                      {"e", ColumnRead::EnumErrorValue}};
    // FullFloat widens the value with + 0e0 and gives -1e-50 when the value is zero and ATAN2 with
    // -1 is negative, which is true only of negative zero. RawBytes casts to BINARY.
    // EnumErrorValue gives '' for index 0 and otherwise the value with a quote in front. The
    // column f` is written as `f```.
    EXPECT_EQ(shaped.selectStatement("`t`", true),
              "SELECT `id`,IF(`f``` = 0 AND ATAN2(`f```, -1) < 0, -1e-50, `f``` + 0e0),CAST(`s` AS BINARY),"
              "IF(`e` + 0 = 0, '', CONCAT('''', `e`)) FROM `t`");
    // The INSERT names its columns only when SELECT * would not match them.
    EXPECT_EQ(shaped.insertColumnList(true), "");
    shaped.explicit_list = true;
    // With explicit_list set, the INSERT names every column, quoted and in order.
    EXPECT_EQ(shaped.insertColumnList(true), "(`id`,`f```,`s`,`e`)");
}

}  // namespace
}  // namespace keelvault
