// A scratch database of the sample blog: made, loaded, dumped by mysqldump as
// vaultkeep runs it, and dropped; its text and bytes arrive unchanged; the script
// splitter that loads it.
#include "vaultkeep/testing/scratch_blog_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "session/base/io_util.h"
#include "session/base/temp_files.h"
#include "session/base/test_skip.h"
#include "vaultkeep/testing/mysqldump_run.h"
#include "vaultkeep/testing/sql_script.h"

namespace nivra::vaultkeep::testing {
namespace {

// The inner block bounds the life of `db`: its destructor drops the database at the closing brace,
// and only then can the last check expect the name to be gone.
TEST(ScratchBlogDatabaseTest, IsCreatedLoadedDumpedAndDropped) {
  std::string name;
  {
    ScratchBlogDatabase db;
    if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
    name = db.name();
    EXPECT_EQ(name.rfind("nivra_bk_", 0), 0u) << name;
    EXPECT_EQ(db.jdbcUrl(), "jdbc:mysql://" + db.host() + ":" + std::to_string(db.port()) + "/" + name);
    EXPECT_TRUE(ScratchBlogDatabase::exists(db.server(), name));
    EXPECT_EQ(db.rowCount("log"), 5);
    EXPECT_EQ(db.rowCount("user"), 2);
    EXPECT_EQ(db.rowCount("website"), 12);

    // The fixture has 12 website rows, so row 13 exists only in this database. Finding it in the
    // dump below shows that mysqldump read the live tables.
    db.execute("INSERT INTO `website` (`siteId`, `name`, `value`) VALUES (13, 'changed', 'yes')");
    EXPECT_EQ(db.rowCount("website"), 13);

    std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "scratch-dump-");
    std::string out = dir + "/dump.sql";
    DumpRun run = runMysqldump(db.server(), name, out);
    // Read before removeTree() deletes the directory; the checks that follow work on the copy in
    // memory.
    std::string dump = IOUtil::readFile(out);
    TempFiles::removeTree(dir);
    EXPECT_TRUE(run.status.success()) << run.status.text();
    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(run.bytes, dump.size());
    EXPECT_NE(dump.find("CREATE DATABASE /*!32312 IF NOT EXISTS*/ `" + name + "`"), std::string::npos);
    for (const char* table : {"log", "user", "website", "type", "comment", "attachment", "log_version", "lognav", "link"}) {
      EXPECT_NE(dump.find(std::string("CREATE TABLE `") + table + "`"), std::string::npos) << table;
    }
    EXPECT_NE(dump.find("(13,'changed','yes',NULL)"), std::string::npos);
    // mysqldump writes this line last, so a dump cut off part way would lack it.
    EXPECT_NE(dump.find("-- Dump completed on"), std::string::npos);
  }
  auto server = MariaDbServer::fromEnvironment();
  EXPECT_FALSE(ScratchBlogDatabase::exists(server, name));
}

TEST(ScratchBlogDatabaseTest, TextAndBytesArriveUnchanged) {
  ScratchBlogDatabase db;
  if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
  // Gives the first column of the first row. A missing row yields a marker text, so the comparison
  // fails with a readable message instead of indexing an empty vector.
  auto text = [&](const std::string& sql) {
    auto rows = db.query(sql);
    return rows.empty() ? std::string("<no row>") : rows[0].value(0).toString();
  };
  // The emoji takes four bytes in UTF-8, which MySQL's three-byte utf8 cannot hold; it survives
  // only if utf8mb4 is used all the way.
  EXPECT_EQ(text("SELECT `userComment` FROM `comment` WHERE `commentId` = 5"), "期待 😀");
  EXPECT_EQ(text("SELECT `userName` FROM `comment` WHERE `commentId` = 3"), "O'Brien");
  EXPECT_EQ(text("SELECT `userComment` FROM `comment` WHERE `commentId` = 3"),
            "Line one\nLine two\r\nLine three");
  EXPECT_EQ(text("SELECT `userComment` FROM `comment` WHERE `commentId` = 2"),
            "Nice start; one question: does \"C:\\blog\" work on Linux?");

  dao::Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  // A zero byte at both ends makes the comparison fail if the value is cut at a terminator or
  // loses trailing zeros.
  const dao::Bytes awkward = {0x00, 0x0a, 0x0d, 0x1a, 0x5c, 0x27, 0xff, 0x80, 0x22,
                              0x09, 0x3b, 0x2d, 0x2d, 0xc3, 0x28, 0xfe, 0x00};
  auto rows = db.query("SELECT `content` FROM `attachment` ORDER BY `attachmentId`");
  // ASSERT stops the test here, before rows[0] and rows[1] are indexed; the null checks below
  // guard each dereference likewise.
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_NE(rows[0].value(0).get<dao::Bytes>(), nullptr);
  EXPECT_EQ(*rows[0].value(0).get<dao::Bytes>(), awkward);
  ASSERT_NE(rows[1].value(0).get<dao::Bytes>(), nullptr);
  EXPECT_EQ(*rows[1].value(0).get<dao::Bytes>(), all);
}

TEST(SqlScriptTest, SplitsAtSemicolonsOutsideQuotesAndComments) {
  auto statements = splitSqlStatements(
      "-- heading; not a statement\n"
      "/* a comment; too */\n"
      "/*!40101 SET NAMES utf8mb4 */;\n"
      "INSERT INTO t VALUES ('a;b', 'it''s', 'back\\\\', 'q\\';', \"d;\", `c;`);  # done;\n"
      "SELECT 1 -- trailing; comment\n"
      ";\n"
      "  ;\n"
      "SELECT 2");
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "/*!40101 SET NAMES utf8mb4 */");
  // After C++ unescaping, 'back\\' ends at its quote because the backslashes pair up, while in
  // 'q\';' the escaped quote keeps the semicolon inside the string.
  EXPECT_EQ(statements[1], "INSERT INTO t VALUES ('a;b', 'it''s', 'back\\\\', 'q\\';', \"d;\", `c;`)");
  // The comment stays because SELECT had already begun the statement, and its semicolon ends
  // nothing.
  EXPECT_EQ(statements[2], "SELECT 1 -- trailing; comment");
  EXPECT_EQ(statements[3], "SELECT 2");
}

}  // namespace
}  // namespace nivra::vaultkeep::testing
