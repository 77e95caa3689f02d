// Which statements of a dump the drill skips, runs or refuses: the prefix table, and
// the statements refused because they would reach the live database or beyond the
// drill's session.
#include "vaultkeep/restore/dump_statement_policy.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

using Kind = DumpStatementKind;

// One row of the table below. The text is the raw statement, before normalising, because judge()
// normalises a prefix of it for the table and gives the untouched text to the lexer.
struct Case {
  const char* statement;
  Kind kind;
};

// judge() tries the prefix table first, and only a statement that would run goes on to the lexer.
// A row meant for a reach check must therefore begin with a running prefix such as "INSERT INTO ",
// or it is refused without testing that check. The SET words are looked for only after "SET ",
// which is why a CREATE TABLE with DEFAULT CHARSET still runs. Rows with an apostrophe inside a
// comment matter too: taken as an opening quote, it would hide the name or word on the next line.
const Case kCases[] = {
    // skipped: the dump's own database
    {"CREATE DATABASE   `blog`  DEFAULT CHARACTER SET utf8mb4", Kind::kSkip},
    {"create\n\tdatabase `blog`", Kind::kSkip},
    {"DROP DATABASE IF EXISTS `blog`", Kind::kSkip},
    {"USE `blog`", Kind::kSkip},
    {"use\r\nblog", Kind::kSkip},
    // run
    {"SET @saved_cs_client = @@character_set_client", Kind::kRun},
    {"SET FOREIGN_KEY_CHECKS=0", Kind::kRun},
    {"SET time_zone = '+00:00', @a.b = 1", Kind::kRun},
    {"SET @@session.time_zone='+00:00'", Kind::kRun},
    {"SET @old_mode = @@SQL_MODE, @old_cs = @@session.character_set_client", Kind::kRun},
    {"SET @x = 'GLOBAL sql_mode `blog`.`log`'", Kind::kRun},
    {"DROP TABLE IF EXISTS `log`", Kind::kRun},
    {"CREATE TABLE `log` (\n  `id` int(11) NOT NULL DEFAULT 0,\n  `price` decimal(10,2) DEFAULT 1.50,"
     "\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='a.b'",
     Kind::kRun},
    {"CREATE TABLE `a.b` (x int)", Kind::kRun},
    {"LOCK TABLES `log` WRITE", Kind::kRun},
    {"UNLOCK TABLES", Kind::kRun},
    {"INSERT INTO `log` VALUES (1,'blog.log',1.5,-2.5e-3,1E+308,.5,0x1F,X'AB','`blog`.`log`'),"
     "(2,\"x.y\",NULL,_binary 'a\\'.b')",
     Kind::kRun},
    {"insert into t values (1)", Kind::kRun},
    {"ALTER TABLE `log` ADD KEY `k` (`a`)", Kind::kRun},
    // not in the table
    {"SELECT 1", Kind::kUnsupported},
    {"DELIMITER ;;", Kind::kUnsupported},
    {"USE`blog`", Kind::kUnsupported},
    {"DROP SCHEMA blog", Kind::kUnsupported},
    {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 1", Kind::kUnsupported},
    {"DELETE FROM `log`", Kind::kUnsupported},
    // another database named
    {"INSERT INTO `blog`.`log` VALUES (1)", Kind::kUnsupported},
    {"INSERT INTO blog.log VALUES (1)", Kind::kUnsupported},
    {"INSERT INTO blog . `log` VALUES (1)", Kind::kUnsupported},
    {"LOCK TABLES \"blog\".\"log\" WRITE", Kind::kUnsupported},
    {"DROP TABLE `t`, `blog`.`log`", Kind::kUnsupported},
    {"ALTER TABLE t RENAME TO blog.t", Kind::kUnsupported},
    {"CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES `blog`.`user` (`userId`))", Kind::kUnsupported},
    {"CREATE TABLE t (a int) ENGINE=MERGE UNION=(blog.log)", Kind::kUnsupported},
    {"INSERT INTO t SELECT * FROM blog.*", Kind::kUnsupported},
    {"INSERT INTO t VALUES (1) # '\n, (blog.f())", Kind::kUnsupported},
    {"INSERT INTO t VALUES (1) -- '\n, (blog.f())", Kind::kUnsupported},
    {"INSERT INTO t VALUES (1) /*!50000 , (`blog`.f()) */", Kind::kUnsupported},
    // SET beyond the session, or changing how later statements are read
    {"SET GLOBAL max_connections = 1", Kind::kUnsupported},
    {"SET @@global.max_connections = 1", Kind::kUnsupported},
    {"SET @@GLOBAL . max_connections = 1", Kind::kUnsupported},
    {"SET @x = 1, global max_connections = 1", Kind::kUnsupported},
    {"SET PERSIST max_connections = 1", Kind::kUnsupported},
    {"SET @@persist_only.max_connections = 1", Kind::kUnsupported},
    {"SET PASSWORD FOR 'root'@'%' = PASSWORD('x')", Kind::kUnsupported},
    {"SET DEFAULT ROLE admin FOR 'blog'@'%'", Kind::kUnsupported},
    {"SET STATEMENT max_statement_time = 1 FOR DROP DATABASE blog", Kind::kUnsupported},
    {"SET NAMES sjis", Kind::kUnsupported},
    {"SET CHARACTER SET gbk", Kind::kUnsupported},
    {"SET character_set_client = big5", Kind::kUnsupported},
    {"SET sql_mode = 'NO_BACKSLASH_ESCAPES'", Kind::kUnsupported},
    {"SET @@session.sql_mode = 'ANSI_QUOTES'", Kind::kUnsupported},
    {"SET @x = 1, @@character_set_client := 'gbk'", Kind::kUnsupported},
    {"SET `sql_mode` = ''", Kind::kUnsupported},
    {"SET @a = 1 # '\n, GLOBAL x = 2", Kind::kUnsupported},
};

// Gives each of the three kinds its own word, so a failed comparison prints readable text. The
// last branch takes whatever is left, so a further kind added to the enum needs its own branch
// here or it would compare equal to "unsupported".
const char* name(Kind k) {
  return k == Kind::kSkip ? "skip" : k == Kind::kRun ? "run" : "unsupported";
}

TEST(DumpStatementPolicyTest, JudgesTheTableOfStatements) {
  for (const Case& c : kCases) {
    // EXPECT lets the loop go on after a mismatch, and the streamed statement tells which row
    // failed.
    EXPECT_STREQ(name(DumpStatementPolicy::judge(c.statement)), name(c.kind)) << c.statement;
  }
}

TEST(DumpStatementPolicyTest, NormalisesBlanksAndAsciiCase) {
  // Upper-casing reaches inside backquotes as well, so t becomes T, while the UTF-8 bytes of ä are
  // 0x80 or above and pass unchanged.
  EXPECT_EQ(DumpStatementPolicy::normalize("  select\t\n *  from\r\n`tä`  "), "SELECT * FROM `Tä`");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x0c escape.
  EXPECT_EQ(DumpStatementPolicy::normalize("a\x0b\x0c" "b"), "A B");
  EXPECT_EQ(DumpStatementPolicy::normalize(""), "");
}

TEST(DumpStatementPolicyTest, TheErrorQuotesEightyCharactersOfTheNormalisedStatement) {
  EXPECT_EQ(DumpStatementPolicy::unsupportedMessage("DELIMITER ;;"),
            "Unsupported statement in restore drill: DELIMITER ;;");
  // The three blanks shrink to one, so "SELECT " takes 7 of the 80 units and 73 of the 100 letters
  // remain.
  std::string longOne = "select   " + std::string(100, 'x');
  EXPECT_EQ(DumpStatementPolicy::unsupportedMessage(longOne),
            "Unsupported statement in restore drill: SELECT " + std::string(73, 'X'));
  // A character outside the BMP counts two and is never cut in half.
  std::string astral = "SELECT " + std::string(72, 'a') + "\xf0\x9f\x8c\xb1 tail";
  // The text before the astral character is 7 + 72 = 79 units. With a limit of 80 only half of the
  // pair would fit, so the result stops at 79.
  EXPECT_EQ(DumpStatementPolicy::normalizedPrefix(astral, 80), "SELECT " + std::string(72, 'A'));
  // One unit more makes room for both halves, 79 + 2 = 81, and the tail is still left out.
  EXPECT_EQ(DumpStatementPolicy::normalizedPrefix(astral, 81),
            "SELECT " + std::string(72, 'A') + "\xf0\x9f\x8c\xb1");
}

TEST(DumpStatementPolicyTest, ReachChecksOnTheirOwn) {
  // A dot counts only straight after a name: in 1.5 it follows a number, and the other two dots
  // lie inside a single quoted token.
  EXPECT_FALSE(DumpStatementPolicy::namesAnotherDatabase("INSERT INTO t VALUES (1.5, 'a.b', `c.d`)"));
  EXPECT_TRUE(DumpStatementPolicy::namesAnotherDatabase("INSERT INTO t VALUES (`c`.`d`)"));
  // A user variable leaves the lexer without its text, so its name is never compared with the
  // scope words; the first part after @@ is.
  EXPECT_FALSE(DumpStatementPolicy::setReachesBeyondSession("SET @global = 1"));
  EXPECT_TRUE(DumpStatementPolicy::setReachesBeyondSession("SET @@global.x = 1"));
}

}  // namespace
}  // namespace nivra::vaultkeep
