// The drill's steps on the test MariaDB server: a real mysqldump of the sample blog
// with the restore hazards, restored plain and encrypted under the drill's session
// settings on a session outside UTC, arrives row for row and byte for byte; the
// restore stops at the first statement it refuses or the server refuses; the stale
// clean-up's boundaries on real databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dataaccess/db_error.h"
#include "dataaccess/driver.h"
#include "dataaccess/jdbc_url.h"
#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/io_util.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/backup_reader.h"
#include "vaultkeep/restore/mysql_dump_statements.h"
#include "vaultkeep/restore/restore_drill_service.h"
#include "vaultkeep/restore/scratch_databases.h"
#include "vaultkeep/testing/mysqldump_run.h"
#include "vaultkeep/testing/restore_hazards.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

using testing::MariaDbServer;
using testing::ScratchBlogDatabase;

std::unique_ptr<dao::DriverConnection> connect(const MariaDbServer& server) {
  dao::ConnectSettings settings;
  settings.url = server.url;
  settings.user = server.user;
  settings.password = server.password;
  return dao::openMariaDb(dao::parseJdbcUrl(server.url), settings);
}

// Wall-clock time and not a steady clock, because scratch database names carry such a time and the
// clean-up compares against it.
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One row is enough to know that the name exists, hence the limit of 1.
bool databaseExists(dao::DriverConnection& c, const std::string& name) {
  return !c.query("SELECT 1 FROM information_schema.schemata WHERE schema_name = ?",
                  {dao::Value(name)}, 1)
              .empty();
}

// A database of our own that the fixture drops again.
class Target {
 public:
  // The random part keeps test runs on the same server apart. The character set is the one
  // restoreAndVerify() gives its scratch database.
  explicit Target(dao::DriverConnection& admin)
      : admin_(admin), name_("nivra_bk_" + IdUtil::randomHex(16)) {
    admin_.execute("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
  }
  // An exception leaving a destructor would end the whole test program, so a failed drop is
  // swallowed.
  ~Target() {
    try {
      admin_.execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {
    }
  }
  const std::string& name() const { return name_; }

 private:
  // Borrowed, so the connection must outlive the Target; the destructor still uses it.
  dao::DriverConnection& admin_;
  std::string name_;
};

// The source database holds the sample blog and plays the live database. Each test restores into a
// Target over a drill connection, while `admin_` creates, inspects and drops databases from
// outside the drill's session.
class RestoreDrillDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!source_.skipReason().empty()) NIVRA_SKIP_OR_FAIL(source_.skipReason());
    admin_ = connect(source_.server());
  }

  // A real dump of the source database, as vaultkeep's backup run makes it.
  std::string dump() {
    std::string path = dir_.path() + "/dump.sql";
    testing::DumpRun run = testing::runMysqldump(source_.server(), source_.name(), path);
    // EXPECT does not stop the test: the path is returned even when mysqldump failed, so its error
    // output is the first thing to read when later checks fail too.
    EXPECT_TRUE(run.status.success()) << run.errorOutput;
    return path;
  }

  // A connection on `database` whose session is in another time zone, as on a server
  // that does not run in UTC.
  std::unique_ptr<dao::DriverConnection> drillConnection(const std::string& database) {
    auto c = connect(source_.server());
    c->execute("USE `" + database + "`");
    // Makes a missing TIME_ZONE setting visible. mysqldump writes TIMESTAMP values in UTC by
    // default; read at +08:00, a dumped 12:00 would be stored as 04:00 UTC and the rows would
    // differ.
    c->execute("SET time_zone = '+08:00'");
    return c;
  }

  // Both sides of a comparison are read over `admin_`, so they share one time zone and character
  // set, and a difference comes from the stored data. Ordering by the first column keeps the
  // result independent of how the server happens to return rows.
  std::vector<dao::Row> rows(const std::string& database, const std::string& table) {
    return admin_->query("SELECT * FROM `" + database + "`.`" + table + "` ORDER BY 1", {}, SIZE_MAX);
  }

  void expectSameTables(const std::string& restored) {
    for (const char* table : {"log", "user", "website", "attachment", "comment"}) {
      EXPECT_EQ(rows(restored, table), rows(source_.name(), table)) << table;
    }
    for (const char* table : testing::kRestoreHazardTables) {
      EXPECT_EQ(rows(restored, table), rows(source_.name(), table)) << table;
    }
  }

  // Members are destroyed in reverse order, so `admin_` closes its connection before the source
  // database object goes.
  ScratchBlogDatabase source_;
  std::unique_ptr<dao::DriverConnection> admin_;
  testutil::ScopedTempDir dir_;
};

TEST_F(RestoreDrillDbTest, PlainAndEncryptedDumpsArriveUnchanged) {
  // The hazard tables must be in the source before dump() runs, or the dump would not hold them.
  source_.executeScript(testing::kRestoreHazardsSql);
  std::string plain = dump();
  std::string encrypted = dir_.path() + "/dump.sql.encrypted";
  {
    AESCrypto cipher(std::string("drill pw"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a reader opens it.
    std::ofstream(encrypted, std::ios::binary) << cipher.encrypt(IOUtil::readFile(plain));
  }
  for (const std::string& file : {plain, encrypted}) {
    // A fresh database for each file. The connection and the reader are declared after it and
    // therefore go first, before the database is dropped.
    Target target(*admin_);
    auto c = drillConnection(target.name());
    // Has to come before executeDump(): the splitter drops the dump's own settings together with
    // the versioned comments around them.
    RestoreDrillService::applySessionSettings(*c);
    auto reader = RestoreDrillService::backupReader(file, std::string("drill pw"));
    // 1 << 24 allows statements of up to 16,777,216 bytes.
    int64_t ran = RestoreDrillService::executeDump(*c, *reader, 1 << 24);
    EXPECT_GT(ran, 20) << file;
    expectSameTables(target.name());
    EXPECT_EQ(RestoreDrillService::tableCount(*c, target.name()), 10 + 5) << file;  // the sample blog, the hazards
    EXPECT_EQ(RestoreDrillService::verifyCoreTables(*c, target.name()), 5 + 2 + 12) << file;
  }
}

// The same dump without the session settings fails: what the settings are for.
TEST_F(RestoreDrillDbTest, WithoutTheSessionSettingsTheDumpDoesNotRestore) {
  source_.executeScript(testing::kRestoreHazardsSql);
  std::string plain = dump();
  Target target(*admin_);
  auto c = drillConnection(target.name());
  // No password is needed, because a name without the encrypted ending takes the plain path before
  // the password is looked at.
  auto reader = RestoreDrillService::backupReader(plain, std::nullopt);
  // DbError and not StateError: the statement policy lets the dump through and it is the server
  // that refuses.
  EXPECT_THROW(RestoreDrillService::executeDump(*c, *reader, 1 << 24), dao::DbError);
}

// Most cases begin by creating table `a`, so the list of tables afterwards shows how far the
// restore came: `a` without `b` means that the statements before the refusal ran and those after
// it did not.
TEST_F(RestoreDrillDbTest, TheRestoreStopsAtTheFirstRefusal) {
  struct Case {
    const char* name;
    std::string dump;
    // Empty stands for a DbError from the server, whose text must merely mention "missing";
    // otherwise the whole message must match.
    std::string error;
    std::vector<std::string> tables;  // what exists afterwards
  };
  // Two cases fail late. With the open quote, the last ";" is part of the string, so the INSERT is
  // never handed on and finish() raises. With nothing to run, the splitter drops the versioned
  // comment and the policy skips CREATE DATABASE and USE, which leaves a count of 0.
  const Case cases[] = {
      {"unsupported", "CREATE TABLE a (x int);\nSELECT 1;\nCREATE TABLE b (x int);",
       "Unsupported statement in restore drill: SELECT 1", {"a"}},
      {"another database",
       "CREATE TABLE a (x int);\nINSERT INTO `" + source_.name() + "`.`log` (logId) VALUES (99);",
       "Unsupported statement in restore drill: INSERT INTO `" + text::toUpperAscii(source_.name()) +
           "`.`LOG` (LOGID) VALUES (99)",
       {"a"}},
      {"beyond the session", "CREATE TABLE a (x int);\nSET GLOBAL max_connections = 5;",
       "Unsupported statement in restore drill: SET GLOBAL MAX_CONNECTIONS = 5", {"a"}},
      {"refused by the server", "CREATE TABLE a (x int);\nINSERT INTO missing VALUES (1);\nCREATE TABLE b (x int);",
       "", {"a"}},
      {"open quote at the end", "CREATE TABLE a (x int);\nINSERT INTO a VALUES ('open);",
       "MySQL dump contains an unterminated quote or comment", {"a"}},
      {"nothing to run", "/*!40101 SET NAMES utf8mb4 */;\nCREATE DATABASE x;\nUSE x;\n-- done\n",
       "Backup contains no restorable SQL statements", {}},
      {"longer than the server takes", "CREATE TABLE a (x int);\nINSERT INTO a VALUES ('" +
                                           std::string(300, 'x') + "');",
       "MySQL dump holds a statement longer than 200 bytes", {"a"}},
  };
  for (const Case& c : cases) {
    Target target(*admin_);
    std::string file = dir_.path() + "/case.sql";
    {
      std::ofstream(file, std::ios::binary) << c.dump;
    }
    auto conn = drillConnection(target.name());
    auto reader = RestoreDrillService::backupReader(file, std::nullopt);
    try {
      // The INSERT of the last case has 325 bytes (23 before the 300 letters, 2 after them), well
      // over the limit of 200, while its CREATE TABLE fits and runs.
      RestoreDrillService::executeDump(*conn, *reader, 200);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const dao::DbError& e) {
      // This handler stands before the general one, which would otherwise take the server's errors
      // as well and compare them with an empty text.
      EXPECT_TRUE(c.error.empty()) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
    std::vector<std::string> tables;
    for (const dao::Row& r :
         admin_->query("SELECT table_name FROM information_schema.tables WHERE table_schema = ? "
                       "ORDER BY 1",
                       {dao::Value(target.name())}, SIZE_MAX)) {
      tables.push_back(r.value(0).toString());
    }
    EXPECT_EQ(tables, c.tables) << c.name;
    // The sample blog has five log rows; the INSERT aimed at the source database would have made
    // it six.
    EXPECT_EQ(rows(source_.name(), "log").size(), 5u) << c.name << ": the live database changed";
  }
}

// The clean-up runs as at an hour from now, so that no drill running meanwhile (now)
// finds our boundary databases stale, and ours leaves theirs alone.
TEST_F(RestoreDrillDbTest, StaleCleanUpBoundaries) {
  const int64_t now = nowMillis() + 3600000;
  const std::string hex = IdUtil::randomHex(12);
  // At exactly 86,400,000 ms (24 hours) a database is kept, and one millisecond more makes it
  // stale, so the comparison must be strict.
  const std::string keptExactly = "nivra_restore_drill_" + std::to_string(now - 86400000) + "_" + hex;
  const std::string dropped = "nivra_restore_drill_" + std::to_string(now - 86400001) + "_" + hex;
  const std::string young = ScratchDatabases::newName(now - 60000);
  // Has the drill's prefix but no creation time after it, so its age cannot be told and the
  // clean-up must leave it alone.
  const std::string plainWord = "nivra_restore_drill_keep" + hex;
  const std::string all[] = {keptExactly, dropped, young, plainWord};
  for (const std::string& n : all) admin_->execute("CREATE DATABASE `" + n + "`");
  std::vector<std::string> gone = ScratchDatabases::cleanupStaleDatabases(*admin_, now);
  // Looks for our name instead of comparing the whole list, since the server may hold other stale
  // databases that are dropped in the same call.
  EXPECT_NE(std::find(gone.begin(), gone.end(), dropped), gone.end());
  EXPECT_FALSE(databaseExists(*admin_, dropped));
  EXPECT_TRUE(databaseExists(*admin_, keptExactly));
  EXPECT_TRUE(databaseExists(*admin_, young));
  EXPECT_TRUE(databaseExists(*admin_, plainWord));
  // The checks above do not end the test when they fail, so this still removes whatever is left;
  // IF EXISTS covers the one already dropped.
  for (const std::string& n : all) admin_->execute("DROP DATABASE IF EXISTS `" + n + "`");
}

}  // namespace
}  // namespace nivra::vaultkeep
