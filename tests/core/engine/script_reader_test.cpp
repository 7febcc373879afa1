/*
 * Tests the SQL script reader in three layers. cutScriptText cuts typed text by lines and
 * semicolons. SqlStatementSplitter is fed text in small pieces, the way the reader feeds it from
 * its buffer. SqlFileReader reads plain or gzip files and hands statements over in batches shaped
 * by CBufferOptions. Helpers read a file to its end and collect the batches, and a subclass makes
 * reads fail through the protected readAt. The checks cover statement boundaries, DELIMITER,
 * comments, literals, multibyte character sets, batch sizes per mode, oversized statements, read
 * errors and damaged gzip data.
 */
#include "core/engine/script_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keelvault {
namespace {

namespace fs = std::filesystem;
using Statements = std::vector<std::string>;

// Reads a whole file with the given buffer options; returns the batches.
std::vector<Statements> readBatches(const fs::path& path, const CBufferOptions& options, bool gzip = false) {
    SqlFileReader reader;
    EXPECT_TRUE(reader.open(path.string(), gzip));
    std::vector<Statements> batches;
    uint64_t position = 0;
    // Loops on the position, not on the result, so it stops exactly at the file's length. Every
    // call must return 1 and must never move the position backwards.
    while (reader.position() < reader.length()) {
        Statements batch;
        EXPECT_EQ(reader.readStatements(batch, options), 1);
        EXPECT_GE(reader.position(), position);
        position = reader.position();
        // The LF of a final CR LF is a call of its own that finds nothing.
        if (!batch.empty()) batches.push_back(std::move(batch));
    }
    return batches;
}

// Writes the bytes as a single gzip member at level 6; a failing ASSERT returns from this helper
// only.
void writeGzip(const fs::path& path, const std::string& bytes) {
    gzFile gz = gzopen(path.c_str(), "wb6");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

// Joins the batches in order, so a check that ignores batching compares only the statements.
Statements flatten(const std::vector<Statements>& batches) {
    Statements all;
    for (const Statements& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
    return all;
}

TEST(ScriptPageCutting, TypedTextIsCutByLinesAndSemicolons) {
    // Each case names what it shows; the whole text is cut in one call and must give exactly the
    // expected statements, in order.
    struct Case {
        const char* what;
        std::string text;
        Statements expected;
    };
    // Lines are appended with nothing between them, so "  a INT" and ")" follow "CREATE TABLE t ("
    // directly. A semicolon ends a statement only as the last character of its line: "SELECT 1; "
    // with a blank stays open and takes in "SELECT 2;". A last statement without a semicolon gets
    // one.
    const std::vector<Case> cases = {
        {"lines joined with nothing between, their leading blanks kept",
         "CREATE TABLE t (\n  a INT\n);\n",
         {"CREATE TABLE t (  a INT);"}},
        {"a blank after the semicolon keeps the statement open", "SELECT 1; \nSELECT 2;\n", {"SELECT 1; SELECT 2;"}},
        {"last statement without semicolon", "SELECT 1;\nSELECT 2", {"SELECT 1;", "SELECT 2;"}},
        {"trailing blanks at the end of the text", "SELECT 1   ", {"SELECT 1;"}},
        {"comment lines dropped", "-- Host: x\n--\nSELECT 1;\n-- end", {"SELECT 1;"}},
        {"digit or quote first drops the text", "1 + 1;\n'x';\n\"y\";\nSELECT 3;\n", {"SELECT 3;"}},
        {"CR LF pairs", "SELECT 1;\r\nINSERT INTO t\r\nVALUES (1);\r\n", {"SELECT 1;", "INSERT INTO tVALUES (1);"}},
        {"lone CR ends lines too", "SELECT 1;\rSELECT 2;\r", {"SELECT 1;", "SELECT 2;"}},
        {"leading blanks and tabs removed, case kept", "   \t select 1 ;\n", {"select 1 ;"}},
        {"blank lines only", "\n\n \t \r\n", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(cutScriptText(c.text), c.expected) << c.what;
}

// Feeds a text to the splitter in pieces of `piece` bytes, handing over
// again what it did not take, as the file reader does with its buffer.
Statements splitInPieces(const std::string& text, size_t piece) {
    SqlStatementSplitter splitter;
    Statements out;
    std::string pending;
    size_t next = 0;
    // Each round adds at most piece bytes to pending, and the splitter then takes what it can.
    // Bytes it did not consume stay in pending and come first in the next scan.
    for (;;) {
        const bool at_end = next >= text.size();
        if (!at_end) {
            pending += text.substr(next, piece);
            next += piece;
        }
        for (;;) {
            // The third argument becomes true once the last piece has been appended, so the
            // splitter then has every remaining byte in front of it.
            const size_t used = splitter.scan(pending.data(), pending.size(), next >= text.size(), out);
            // Drops only the consumed bytes; the rest, for example part of a literal or of a
            // DELIMITER line, is scanned again with the next piece.
            pending.erase(0, used);
            // Scanning again while the last scan completed a statement lets every statement
            // already in pending come out before more text is added.
            if (!splitter.completed()) break;
        }
        // The round that added nothing was the final scan, with the whole text handed over.
        if (at_end) break;
    }
    // finish hands over whatever is still open at the end, such as the unterminated literal
    // "SELECT 'abc".
    splitter.finish(out);
    return out;
}

TEST(SqlFileReader, CutsTextAsTheCommandLineClientDoes) {
    struct Case {
        const char* what;
        std::string text;
        Statements expected;
    };
    // Unlike cutScriptText, line breaks stay inside statements, and a semicolon ends a statement
    // anywhere outside literals, backquoted names and comments. Blanks before the terminator are
    // dropped: "RETURN 1 $$" gives "RETURN 1;". Whatever DELIMITER set, each statement is handed
    // over ending in ';', as "END;;" becoming "END;" shows.
    const std::vector<Case> cases = {
        {"line breaks stay in the statement", "CREATE TABLE t (\n  a INT\n);\n", {"CREATE TABLE t (\n  a INT\n);"}},
        {"a semicolon ends the statement wherever it stands",
         "SELECT 1; SELECT 2;\nSELECT\n3;",
         {"SELECT 1;", "SELECT 2;", "SELECT\n3;"}},
        {"two lines never run together", "INSERT INTO t\nVALUES (1,'x');\n", {"INSERT INTO t\nVALUES (1,'x');"}},
        {"last statement without terminator", "SELECT 1;\nSELECT 2  \n", {"SELECT 1;", "SELECT 2;"}},
        {"leading comments dropped, inner ones kept",
         "-- Host: x\n--\n# note ;\n/* block ; */ SELECT /* in ; */ 1; -- tail ;\n-- end",
         {"SELECT /* in ; */ 1;"}},
        {"terminators and comment marks inside literals",
         "INSERT INTO t VALUES ('a;\nb', \"c;--d\", 'it''s', 'x\\'y;', '/*', '#');\n",
         {"INSERT INTO t VALUES ('a;\nb', \"c;--d\", 'it''s', 'x\\'y;', '/*', '#');"}},
        {"backquoted names keep every character",
         "CREATE TABLE `a;\nb` (`c``;` INT);\nDROP TABLE `x`;",
         {"CREATE TABLE `a;\nb` (`c``;` INT);", "DROP TABLE `x`;"}},
        {"DELIMITER changes the terminator and is no statement",
         "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END;;\nDELIMITER ;\nSELECT 3;\n",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END;", "SELECT 3;"}},
        {"delimiter in small letters, blanks before the terminator",
         "delimiter $$\nCREATE FUNCTION f() RETURNS INT RETURN 1 $$\ndelimiter ;\nSELECT f();",
         {"CREATE FUNCTION f() RETURNS INT RETURN 1;", "SELECT f();"}},
        {"a trigger as standard dumps write it",
         "DELIMITER ;;\n/*!50003 CREATE*/ /*!50003 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN\n"
         "  SET NEW.a = ';;'; -- no end ;;\nEND */;;\nDELIMITER ;\n",
         {"/*!50003 CREATE*/ /*!50003 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN\n"
          "  SET NEW.a = ';;'; -- no end ;;\nEND */;"}},
        {"executable comments are statements",
         "/*!40101 SET NAMES utf8mb4 */;\n/*M!100100 SET @x=1 */;\n",
         {"/*!40101 SET NAMES utf8mb4 */;", "/*M!100100 SET @x=1 */;"}},
        {"the version no server reaches is a comment",
         "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump\nSELECT 1;\n",
         {"SELECT 1;"}},
        {"an executable comment spanning lines",
         "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50001 VIEW v AS select 1 AS a */;\n",
         {"/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50001 VIEW v AS select 1 AS a */;"}},
        {"CR LF line ends",
         "SELECT 1;\r\nINSERT INTO t\r\nVALUES (1);\r\n",
         {"SELECT 1;", "INSERT INTO t\r\nVALUES (1);"}},
        {"a statement need not begin with a letter",
         "(SELECT 1) UNION (SELECT 2);\n",
         {"(SELECT 1) UNION (SELECT 2);"}},
        {"two dashes without a blank are no comment", "SELECT 1--1;\n", {"SELECT 1--1;"}},
        {"terminators alone and blank lines", ";\n ; ;\n\n \t \r\n", {}},
        {"empty text", "", {}},
        {"an open literal at the end is handed over as it is", "SELECT 'abc", {"SELECT 'abc;"}},
        // The server reads the statements in the set they chose, where the
        // second byte of a character may be a backslash or a backquote.
        {"sjis characters whose second byte is a backslash or a backquote",
         "SET NAMES sjis;\nINSERT INTO t VALUES ('\x83\x5C', '\x95\x5C;', `\x81\x60`);\nSELECT \x81\x60 FROM t;\n",
         {"SET NAMES sjis;", "INSERT INTO t VALUES ('\x83\x5C', '\x95\x5C;', `\x81\x60`);", "SELECT \x81\x60 FROM t;"}},
        {"another set makes the same bytes a backslash again",
         "SET CHARACTER SET cp932;\nSET NAMES 'utf8mb4';\nSELECT '\x83\x5C';\n')';\n",
         {"SET CHARACTER SET cp932;", "SET NAMES 'utf8mb4';", "SELECT '\x83\x5C';\n')';"}},
        {"a set kept in a variable and put back",
         "/*!40101 SET @saved_cs_client = @@character_set_client */;\n"
         "/*!40101 SET character_set_client = big5 */;\nSELECT '\xA5\x5C';\n"
         "/*!40101 SET character_set_client = @saved_cs_client */;\nSELECT '\xA5\x5C';\n'x';\n",
         {"/*!40101 SET @saved_cs_client = @@character_set_client */;", "/*!40101 SET character_set_client = big5 */;",
          "SELECT '\xA5\x5C';", "/*!40101 SET character_set_client = @saved_cs_client */;",
          "SELECT '\xA5\x5C';\n'x';"}},
    };
    // Each case runs through the splitter fed in pieces of 1, 2, 3 and 7 bytes and of 1 MiB, then
    // through the file reader in modes 0, 1 and 2 with records 2. A piece boundary falling
    // anywhere, inside a literal, a comment or a DELIMITER line, must give the same statements.
    test::TempDir dir;
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1} << 20}) {
            EXPECT_EQ(splitInPieces(c.text, piece), c.expected) << c.what << ", pieces of " << piece;
        }
        // One file is rewritten for each case; only the flattened statements are compared, not how
        // they were batched.
        const fs::path file = dir / "case.sql";
        test::writeFile(file, c.text);
        for (uint8_t mode : {0, 1, 2}) {
            EXPECT_EQ(flatten(readBatches(file, CBufferOptions{mode, 2})), c.expected)
                << c.what << " mode " << int(mode);
        }
    }
}

TEST(SqlFileReader, AStatementAboveTheLimitEndsItsBatchAndIsReported) {
    test::TempDir dir;
    const fs::path file = dir / "big.sql";
    // 5000 b's put this INSERT far above the limit of 1000 set below.
    const std::string big = "INSERT INTO t VALUES ('" + std::string(5000, 'b') + "');";
    test::writeFile(file, "SELECT 1;\nSELECT 2;\n" + big + "\nSELECT 3;\n");
    SqlFileReader reader;
    reader.setMaxStatementSize(1000);
    ASSERT_TRUE(reader.open(file.string()));
    Statements first, second;
    // The first call ends its batch in front of the big statement, so only the two statements
    // before it come back.
    ASSERT_EQ(reader.readStatements(first, CBufferOptions{2, 0}), 1);
    EXPECT_EQ(first, (Statements{"SELECT 1;", "SELECT 2;"}));
    // The skipped statement is reported once, through takeOversized: its size and a head of at
    // most the limit's length. A second call finds nothing.
    const auto oversized = reader.takeOversized();
    ASSERT_TRUE(oversized.has_value());
    EXPECT_EQ(oversized->size, big.size() - 1);  // without its terminator
    EXPECT_TRUE(oversized->head.starts_with("INSERT INTO t VALUES ('bbb"));
    EXPECT_LE(oversized->head.size(), 1000u);
    EXPECT_FALSE(reader.takeOversized().has_value());
    while (reader.position() < reader.length()) ASSERT_EQ(reader.readStatements(second, CBufferOptions{2, 0}), 1);
    EXPECT_EQ(second, (Statements{"SELECT 3;"}));
}

TEST(StatementCutting, BatchSizesFollowTheBufferMode) {
    // Long statements, so lines and statements straddle the read buffer.
    std::string text = "-- header\n";
    Statements expected;
    // Statement i carries i * 17 x's, so the last one has 4233 of them and the whole text passes
    // 512 KB. Each statement has a CR LF inside it and another after it.
    for (int i = 0; i < 250; ++i) {
        const std::string statement =
            "INSERT INTO t\r\nVALUES (" + std::to_string(i) + ",'" + std::string(i * 17, 'x') + "');";
        text += statement + "\r\n";
        expected.push_back(statement);
    }
    test::TempDir dir;
    const fs::path file = dir / "batches.sql";
    test::writeFile(file, text);
    ASSERT_GT(text.size(), 512u * 1024u);
    // The same text packed is handed over in the same batches.
    const fs::path packed = dir / "batches.sql.gz";
    writeGzip(packed, text);

    struct Case {
        CBufferOptions options;
        std::vector<size_t> sizes;
    };
    // Mode 0 hands over one statement per call whatever records says. Mode 1 hands over at most
    // records per call: 250 statements with 100 give batches of 100, 100 and 50, and records 0
    // gives one per call. Mode 2 hands over the whole file in one batch.
    const std::vector<Case> cases = {
        {{0, 100}, std::vector<size_t>(250, 1)},
        {{1, 100}, {100, 100, 50}},
        {{1, 0}, std::vector<size_t>(250, 1)},
        {{2, 100}, {250}},
    };
    for (const Case& c : cases) {
        // The packed file must come out in the same batches and the same statements as the plain
        // one.
        for (const bool gzip : {false, true}) {
            const std::vector<Statements> batches = readBatches(gzip ? packed : file, c.options, gzip);
            std::vector<size_t> sizes;
            for (const Statements& batch : batches) sizes.push_back(batch.size());
            EXPECT_EQ(sizes, c.sizes) << "mode " << int(c.options.mode) << " N " << c.options.records << " gzip "
                                      << gzip;
            EXPECT_EQ(flatten(batches), expected);
        }
    }
}

// Fails every read that touches [bad_from, bad_to).
class FaultyReader : public SqlFileReader {
public:
    FaultyReader(uint64_t bad_from, uint64_t bad_to) : bad_from_(bad_from), bad_to_(bad_to) {}
    // Counts readAt calls, so the test can see that the reader reads in blocks.
    int reads = 0;

protected:
    // A read whose range [offset, offset + size) overlaps [bad_from_, bad_to_) fails with -1; any
    // other read goes to the real file.
    ssize_t readAt(uint64_t offset, char* buffer, size_t size) override {
        ++reads;
        if (offset < bad_to_ && offset + size > bad_from_) return -1;
        return SqlFileReader::readAt(offset, buffer, size);
    }

private:
    uint64_t bad_from_, bad_to_;
};

TEST(SqlFileReader, ReadErrorReturnsZeroAndSkipsTheUnreadablePart) {
    // One statement per line, about 1 MB: the error hits the second 256 KB block.
    std::string text;
    // Each line is about 130 bytes, so the loop stops at roughly 8000 statements, once the text
    // reaches 1 MiB.
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += "INSERT INTO t VALUES (" + std::to_string(i) + ",'" + std::string(100, 'v') + "');\n";
    }
    test::TempDir dir;
    const fs::path file = dir / "faulty.sql";
    test::writeFile(file, text);
    // Each line is one statement, so cutScriptText gives the full reference list.
    const Statements all = cutScriptText(text);

    // Reads touching bytes 307200 up to 308223 fail.
    FaultyReader reader(300 * 1024, 301 * 1024);
    ASSERT_TRUE(reader.open(file.string()));
    Statements got;
    std::vector<int> results;
    while (reader.position() < reader.length()) results.push_back(reader.readStatements(got, CBufferOptions{2, 0}));
    // Reading in mode 2 takes two calls: one that meets the failure and returns 0, and one that
    // reaches the end and returns 1.
    EXPECT_EQ(results, (std::vector<int>{0, 1}));
    EXPECT_EQ(reader.position(), reader.length());
    // Everything before the bad block and everything after the statement cut by it.
    ASSERT_GT(got.size(), all.size() / 2);
    ASSERT_LT(got.size(), all.size());
    EXPECT_EQ(got.front(), all.front());
    EXPECT_EQ(got.back(), all.back());
    for (const std::string& statement : got) EXPECT_TRUE(statement.starts_with("INSERT INTO t VALUES (")) << statement;
    EXPECT_LT(reader.reads, 10);  // buffered, not a call per byte

    // A file cut short after its length was taken ends with 0 at once.
    SqlFileReader shrunk;
    ASSERT_TRUE(shrunk.open(file.string()));
    fs::resize_file(file, 1000);
    Statements partial;
    EXPECT_EQ(shrunk.readStatements(partial, CBufferOptions{2, 0}), 0);
    // After the failure the position jumps to the recorded length, so a loop on position < length
    // ends.
    EXPECT_EQ(shrunk.position(), shrunk.length());
}

TEST(SqlFileReader, OpensRegularFilesOnly) {
    test::TempDir dir;
    SqlFileReader reader;
    EXPECT_FALSE(reader.open((dir / "missing.sql").string()));
    // A directory is refused like a missing file.
    EXPECT_FALSE(reader.open(dir.path().string()));
    test::writeFile(dir / "empty.sql", "");
    ASSERT_TRUE(reader.open((dir / "empty.sql").string()));
    // An empty regular file opens with length 0, so a loop on position < length makes no call at
    // all.
    EXPECT_EQ(reader.length(), 0u);
}

// Reads a whole file in mode 2, as a caller that goes on after a failure
// would; the results of each call.
std::vector<int> readAll(SqlFileReader& reader, Statements& got) {
    std::vector<int> results;
    while (reader.position() < reader.length()) results.push_back(reader.readStatements(got, CBufferOptions{2, 0}));
    return results;
}

TEST(SqlFileReaderGzip, PlainBytesAndJoinedMembersAreReadAsGzipDoes) {
    test::TempDir dir;
    // Not packed at all: read as it is.
    test::writeFile(dir / "plain.sql.gz", "SELECT 1;\nSELECT 2");
    // Two members one after the other, as `cat a.gz b.gz` makes.
    writeGzip(dir / "a.gz", "SELECT 3;\nSEL");
    // The split falls inside the keyword SELECT, so the second member has to continue the
    // statement the first one began.
    writeGzip(dir / "b.gz", "ECT 4;\n");
    test::writeFile(dir / "joined.sql.gz", test::readFile(dir / "a.gz") + test::readFile(dir / "b.gz"));
    for (const auto& [name, expected] : std::vector<std::pair<std::string, Statements>>{
             {"plain.sql.gz", {"SELECT 1;", "SELECT 2;"}}, {"joined.sql.gz", {"SELECT 3;", "SELECT 4;"}}}) {
        SqlFileReader reader;
        ASSERT_TRUE(reader.open((dir / name).string(), true));
        Statements got;
        // Both files come out in one successful call and are not flagged as damaged.
        EXPECT_EQ(readAll(reader, got), std::vector<int>{1}) << name;
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(reader.damaged());
    }
    SqlFileReader reader;
    EXPECT_FALSE(reader.open((dir / "missing.sql.gz").string(), true));
    // With gzip set, a missing file and a directory are refused as well.
    EXPECT_FALSE(reader.open(dir.path().string(), true));
}

// Damage is found where it is: what comes before it is handed over whole,
// the statement it cuts through never, and nothing after it.
TEST(SqlFileReaderGzip, DamagedOrTruncatedDataEndTheFileAtTheDamage) {
    std::string first, second;
    // 3000 lines of about 120 bytes each, 1500 in each half.
    for (int i = 0; i < 3000; ++i) {
        (i < 1500 ? first : second) +=
            "INSERT INTO t VALUES (" + std::to_string(i) + ",'" + std::string(90, 'v') + "');\n";
    }
    const Statements all = cutScriptText(first + second);
    test::TempDir dir;

    // A clean block boundary after the first half, then a block of a kind
    // that does not exist (BFINAL 1, BTYPE 11): inflate stops right there.
    gzFile gz = gzopen((dir / "damaged.sql.gz").c_str(), "wb6");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, first.data(), static_cast<unsigned>(first.size())), static_cast<int>(first.size()));
    // Z_FULL_FLUSH ends the compressed data for the first half on a byte boundary, and gzoffset
    // gives the file offset where the next block begins.
    ASSERT_EQ(gzflush(gz, Z_FULL_FLUSH), Z_OK);
    const z_off_t boundary = gzoffset(gz);
    ASSERT_EQ(gzwrite(gz, second.data(), static_cast<unsigned>(second.size())), static_cast<int>(second.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    std::string bytes = test::readFile(dir / "damaged.sql.gz");
    // 0x07 sets the three low bits, the ones the next block's header is read from.
    bytes[static_cast<size_t>(boundary)] = '\x07';
    test::writeFile(dir / "damaged.sql.gz", bytes);

    // Cut in the middle of a statement, and cut inside the trailer only.
    writeGzip(dir / "whole.sql.gz", first + second);
    const std::string whole = test::readFile(dir / "whole.sql.gz");
    // Half of the compressed bytes ends somewhere inside the data. The last 4 bytes of a gzip
    // member hold the uncompressed length, so dropping them leaves every data byte intact but the
    // trailer incomplete.
    test::writeFile(dir / "cut.sql.gz", whole.substr(0, whole.size() / 2));
    test::writeFile(dir / "no-trailer.sql.gz", whole.substr(0, whole.size() - 4));

    struct Case {
        std::string name;
        size_t min_count, max_count;
    };
    // The damaged file gives at least 1400 of the 1500 statements before the bad block. The cut
    // file gives between 100 and all but 100. The file without its trailer gives every statement
    // but is still flagged damaged.
    for (const Case& c : std::vector<Case>{{"damaged.sql.gz", 1400, 1500},
                                           {"cut.sql.gz", 100, all.size() - 100},
                                           {"no-trailer.sql.gz", all.size(), all.size()}}) {
        SCOPED_TRACE(c.name);
        SqlFileReader reader;
        ASSERT_TRUE(reader.open((dir / c.name).string(), true));
        Statements got;
        // Each file is read in a single call, and that call returns 0.
        EXPECT_EQ(readAll(reader, got), std::vector<int>{0});
        EXPECT_TRUE(reader.damaged());
        EXPECT_EQ(reader.position(), reader.length());
        EXPECT_GE(got.size(), c.min_count);
        EXPECT_LE(got.size(), c.max_count);
        // Whatever came out must be exactly the beginning of the full list, so neither a statement
        // cut by the damage nor anything after it can appear.
        EXPECT_EQ(got, Statements(all.begin(), all.begin() + static_cast<ptrdiff_t>(got.size())));
    }
}

}  // namespace
}  // namespace keelvault
