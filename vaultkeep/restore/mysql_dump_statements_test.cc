// The dump splitter: a table of dumps and the statements they hold, each fed whole,
// byte by byte and in uneven blocks (the streaming path must give the same list).
#include "vaultkeep/restore/mysql_dump_statements.h"

#include <gtest/gtest.h>

#include <sstream>

#include "session/base/errors.h"

namespace nivra::vaultkeep {
namespace {

using Statements = std::vector<std::string>;

// Feeds the dump in pieces of `block` bytes, the last one shorter, then finish() for a statement
// without its ";". `block` must not be 0, or the loop would stay at the same place; an empty dump
// skips the loop and goes straight to finish().
Statements split(std::string_view dump, size_t block) {
  Statements out;
  // Copies the statement, because the string is the splitter's own buffer and is emptied once the
  // sink returns.
  MysqlDumpStatements::Sink sink = [&](const std::string& s) { out.push_back(s); };
  MysqlDumpStatements splitter;
  for (size_t at = 0; at < dump.size(); at += block) {
    splitter.feed(dump.substr(at, block), sink);
  }
  splitter.finish(sink);
  return out;
}

// A literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside. Building
  // from the pointer alone would stop at the first NUL.
  return std::string(s, N - 1);
}

struct Case {
  const char* name;
  std::string dump;
  Statements statements;
};

// The expected texts show each blank a comment leaves. In "SELECT 1\n   # c;\n, 2;" the three
// blanks before the "#" stay, the comment with its line end becomes a fourth, and the ";" inside
// it ends nothing, so "SELECT 1\n    , 2" comes out.
const Case kCases[] = {
    {"semicolon in a string", "INSERT INTO t VALUES ('a;b');\n", {"INSERT INTO t VALUES ('a;b')"}},
    {"doubled quote and backslash quote keep the string open",
     "INSERT INTO t VALUES ('it''s;', 'x\\';y');SELECT 2;",
     {"INSERT INTO t VALUES ('it''s;', 'x\\';y')", "SELECT 2"}},
    {"backquotes hold ; and quotes, a backslash is plain there",
     "CREATE TABLE `a;'\"\\` (x int);SELECT `b``;`;",
     {"CREATE TABLE `a;'\"\\` (x int)", "SELECT `b``;`"}},
    {"each quote kind inside the other", "SELECT \"it's;\", 'say \"hi;\"';",
     {"SELECT \"it's;\", 'say \"hi;\"'"}},
    {"versioned SET NAMES gives nothing", "/*!40101 SET NAMES utf8mb4 */;\n", {}},
    {"versioned settings and key switches are dropped",
     "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
     "LOCK TABLES `t` WRITE;\n/*!40000 ALTER TABLE `t` DISABLE KEYS */;\n"
     "INSERT INTO `t` VALUES (1);\n/*!40000 ALTER TABLE `t` ENABLE KEYS */;\nUNLOCK TABLES;\n",
     {"LOCK TABLES `t` WRITE", "INSERT INTO `t` VALUES (1)", "UNLOCK TABLES"}},
    {"MariaDB's sandbox line",
     "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19\n--\n"
     "CREATE TABLE t (a int);\n",
     {"CREATE TABLE t (a int)"}},
    {"a comment starting with / ends at the first */", "/*/ still; a comment */SELECT 1;",
     {"SELECT 1"}},
    {"the * of /* does not close it", "/*/SELECT 1;*/SELECT 2;", {"SELECT 2"}},
    {"a comment inside a statement leaves a blank", "SELECT/* x */1;", {"SELECT 1"}},
    {"double-dash comment before the ;", "SELECT 1 -- note\n;", {"SELECT 1"}},
    {"dashes after a letter or digit are text", "SELECT a--b;SELECT 1--2;",
     {"SELECT a--b", "SELECT 1--2"}},
    {"dashes then a letter at a statement's start open a comment", "--x\nSELECT 1;", {"SELECT 1"}},
    {"# in the middle of a line is text", "SELECT 1 # not a comment;",
     {"SELECT 1 # not a comment"}},
    {"# after blanks on its line is a comment", "SELECT 1\n   # c;\n, 2;", {"SELECT 1\n    , 2"}},
    {"# after a comment line is text unless all so far is blank",
     "SELECT 1 -- c\n# d\nFROM t;-- e\n# f\nSELECT 2;",
     {"SELECT 1  # d\nFROM t", "SELECT 2"}},
    {"empty input", "", {}},
    {"comments only", "-- only\n/* comments */\n# here\n", {}},
    {"a last statement without ;", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
    {"a line comment open at the end", "SELECT 1 -- end", {"SELECT 1"}},
    {"line ends stay; a comment's line end becomes a blank",
     "INSERT INTO t VALUES ('a\r\nb');\r\nSELECT\r\n1 -- x\r\n, 2;",
     {"INSERT INTO t VALUES ('a\r\nb')", "SELECT\r\n1  , 2"}},
    {"bytes that are not UTF-8 are kept",
     bytes("INSERT INTO t VALUES ('\xff\x80\\'\0;\xc3(');"),
     {bytes("INSERT INTO t VALUES ('\xff\x80\\'\0;\xc3(')")}},
    {"an ideographic space before -- is a blank, a no-break space is not",
     "SELECT 1\xe3\x80\x80--x\n;SELECT 2\xc2\xa0--y;",
     {"SELECT 1\xe3\x80\x80", "SELECT 2\xc2\xa0--y"}},
    {"empty statements are dropped", ";;  ;\n;SELECT 1;;", {"SELECT 1"}},
};

TEST(MysqlDumpStatementsTest, SplitsTheTableOfDumps) {
  for (const Case& c : kCases) {
    for (size_t block : {c.dump.size() + 1, size_t{1}, size_t{7}}) {
      EXPECT_EQ(split(c.dump, block), c.statements) << c.name << " (blocks of " << block << ")";
    }
    std::istringstream in(c.dump);
    EXPECT_EQ(MysqlDumpStatements::read(in), c.statements) << c.name << " (stream)";
  }
}

TEST(MysqlDumpStatementsTest, AnOpenQuoteOrBlockCommentAtTheEndFails) {
  for (const char* dump : {"SELECT 'a;", "SELECT \"a", "SELECT `a", "SELECT 1; /* open",
                           "SELECT 'it''s", "SELECT 'a\\'"}) {
    for (size_t block : {size_t{1}, size_t{64}}) {
      try {
        split(dump, block);
        ADD_FAILURE() << dump;
      } catch (const IoError& e) {
        // The text is spelled out instead of taken from kUnterminated, so a change to the constant
        // shows up here.
        EXPECT_STREQ(e.what(), "MySQL dump contains an unterminated quote or comment") << dump;
      }
    }
  }
}

TEST(MysqlDumpStatementsTest, StatementsAreHandedOnAsSoonAsTheyEnd) {
  Statements seen;
  MysqlDumpStatements::Sink sink = [&](const std::string& s) { seen.push_back(s); };
  MysqlDumpStatements splitter;
  // The open quote has to survive the end of the block: the ";" that starts the next block belongs
  // to the string. After ";b'" the quote is closed but the statement has not ended, so the list
  // stays at one until the lone ";" arrives.
  splitter.feed("SELECT 1; SELECT 'a", sink);
  EXPECT_EQ(seen, Statements{"SELECT 1"});
  splitter.feed(";b'", sink);
  EXPECT_EQ(seen, Statements{"SELECT 1"});
  splitter.feed(";", sink);
  EXPECT_EQ(seen, (Statements{"SELECT 1", "SELECT 'a;b'"}));
  // Nothing is left after the last ";", so finish() must not add an empty third statement.
  splitter.finish(sink);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(MysqlDumpStatementsTest, AStatementLongerThanTheLimitFails) {
  Statements seen;
  MysqlDumpStatements::Sink sink = [&](const std::string& s) { seen.push_back(s); };
  MysqlDumpStatements splitter(16);
  splitter.feed("\n\n   SELECT 1;  \n", sink);  // blanks around a statement do not count
  EXPECT_EQ(seen, Statements{"SELECT 1"});
  try {
    // The statement has 25 bytes (7 for "SELECT " and 18 for the quoted letters) against a limit
    // of 16. The error has to come from feed(), since finish() is not called here.
    splitter.feed("SELECT 'abcdefghijklmnop';", sink);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "MySQL dump holds a statement longer than 16 bytes");
  }
}

// Many "#" comment lines in one statement: every "#" must not rescan the blanks
// collected before it (the test takes minutes if it does).
TEST(MysqlDumpStatementsTest, ManyHashCommentLinesStayLinear) {
  // Each comment line leaves one blank. Scanning them all again at each "#" would cost about
  // 200000 * 200000 / 2, or 20 billion steps.
  std::string dump;
  for (int i = 0; i < 200000; ++i) dump += "# comment\n";
  dump += "SELECT 1;";
  // The dump is 2,000,009 bytes, so it goes in as 31 blocks and the remembered scan position has
  // to carry over from one feed() to the next.
  EXPECT_EQ(split(dump, 65536), Statements{"SELECT 1"});
}

// Blanks here are not the bytes that trimming removes: "\x01" is trimmed at a statement's ends,
// yet before a "-" it does not count as a blank. The wide spaces take three bytes in UTF-8, so the
// tests must look back further than one byte to recognise them.
TEST(MysqlDumpStatementsTest, CommentTests) {
  EXPECT_TRUE(MysqlDumpStatements::atLineStart(""));
  EXPECT_TRUE(MysqlDumpStatements::atLineStart("SELECT 1\n  \t"));
  EXPECT_TRUE(MysqlDumpStatements::atLineStart("SELECT 1\r"));
  EXPECT_TRUE(MysqlDumpStatements::atLineStart("   "));
  EXPECT_FALSE(MysqlDumpStatements::atLineStart("SELECT 1 "));
  EXPECT_FALSE(MysqlDumpStatements::atLineStart("\n\xc2\xa0"));  // no-break space
  EXPECT_TRUE(MysqlDumpStatements::atLineStart("x\n\xe2\x80\x83"));  // em space
  EXPECT_TRUE(MysqlDumpStatements::atSqlCommentStart("-"));
  EXPECT_TRUE(MysqlDumpStatements::atSqlCommentStart("a -"));
  EXPECT_TRUE(MysqlDumpStatements::atSqlCommentStart("a\t-"));
  EXPECT_FALSE(MysqlDumpStatements::atSqlCommentStart("a-"));
  EXPECT_FALSE(MysqlDumpStatements::atSqlCommentStart("\x01-"));
  EXPECT_TRUE(MysqlDumpStatements::atSqlCommentStart("a\xe3\x80\x80-"));
}

}  // namespace
}  // namespace nivra::vaultkeep
