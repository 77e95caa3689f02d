// The drill's steps that need no database: the server URL, scratch names and the
// stale rule's boundaries, choosing the backup, opening its dump, error texts.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>

#include "session/base/errors.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/restore/restore_drill_service.h"
#include "vaultkeep/restore/scratch_databases.h"

namespace nivra::vaultkeep {
namespace {

// The host part is kept as written, port and IPv6 brackets included. Only the text between the
// slash after it and the question mark goes, and a URL that ends at the port gains the slash, so
// ":3306" becomes ":3306/".
TEST(RestoreDrillStepsTest, ServerUrlDropsTheDatabaseAndKeepsTheOptions) {
  struct Case {
    const char* url;
    const char* server;
  };
  const Case cases[] = {
      {"jdbc:mysql://127.0.0.1:3306/blog?useSSL=false&serverTimezone=UTC",
       "jdbc:mysql://127.0.0.1:3306/?useSSL=false&serverTimezone=UTC"},
      {"jdbc:mysql://db.example:3307/blog", "jdbc:mysql://db.example:3307/"},
      {"jdbc:mysql://127.0.0.1:3306", "jdbc:mysql://127.0.0.1:3306/"},
      {"jdbc:mysql://127.0.0.1/", "jdbc:mysql://127.0.0.1/"},
      {"jdbc:mysql://[::1]:3306/blog?a=b", "jdbc:mysql://[::1]:3306/?a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RestoreDrillService::serverJdbcUrl(c.url), c.server) << c.url;
  // The prefix check is exact: an empty string, another database's scheme, a URL without "jdbc:"
  // and an upper-case scheme all end in the same error text.
  for (const char* other : {"", "jdbc:mariadb://127.0.0.1:3306/blog", "jdbc:postgresql://h/blog",
                            "mysql://127.0.0.1/blog", "JDBC:MYSQL://h/blog"}) {
    try {
      RestoreDrillService::serverJdbcUrl(other);
      // Reached only when the call returned normally. An exception of another type isn't caught
      // here and fails the test through the framework.
      ADD_FAILURE() << other;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "Only MySQL JDBC URLs are supported by restore drill") << other;
    }
  }
}

TEST(RestoreDrillStepsTest, ScratchNamesAndTheStaleRule) {
  const int64_t now = 1767225600000;  // 2026-01-01 00:00:00 UTC
  std::string name = ScratchDatabases::newName(now);
  // 20 characters of prefix, 13 digits, one underscore and 12 hexadecimal digits make 46.
  EXPECT_EQ(name.size(), 46u);
  EXPECT_EQ(name.rfind("nivra_restore_drill_1767225600000_", 0), 0u) << name;
  // Both names carry the same millisecond, so only the random part can tell them apart.
  EXPECT_NE(ScratchDatabases::newName(now), name);
  EXPECT_FALSE(ScratchDatabases::isStaleTemporaryDatabase(name, now));

  // Builds a well-formed name with a fixed hexadecimal part, so that the age alone decides the
  // rows that use it.
  auto at = [](int64_t created) {
    return "nivra_restore_drill_" + std::to_string(created) + "_0123456789ab";
  };
  struct Case {
    std::optional<std::string> name;
    bool stale;
  };
  // The malformed names holding 1000000000000 are old enough to be stale, so a false for them can
  // come only from the form check: letter case, length, separator or a character before the
  // prefix.
  const Case cases[] = {
      {at(now - 86400000), false},  // exactly 24 hours: kept
      {at(now - 86400001), true},   // 1 ms older: dropped
      {at(now), false},
      {at(now + 5000), false},  // made by a clock ahead of ours
      {at(1000000000000), true},
      {std::string("nivra_restore_drill_backup"), false},  // a plain word after the prefix
      {std::string("nivra_restore_drill_1000000000000_0123456789AB"), false},  // upper-case hex
      {std::string("nivra_restore_drill_1000000000000_0123456789a"), false},
      {std::string("nivra_restore_drill_100000000000_0123456789ab"), false},  // 12 digits
      {std::string("nivra_restore_drill_1000000000000_0123456789abc"), false},
      {std::string("xnivra_restore_drill_1000000000000_0123456789ab"), false},
      {std::string("nivra_restore_drill_1000000000000-0123456789ab"), false},
      {std::string("nivra_restore_drill_\xd9\xa1\xd9\xa1\xd9\xa1_0123456789ab"), false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScratchDatabases::isStaleTemporaryDatabase(c.name, now), c.stale)
        << c.name.value_or("(absent)");
  }
  EXPECT_EQ(ScratchDatabases::quoted("a`b"), "`a``b`");
}

// The temporary stream closes at the end of its statement, before utime runs; a later write would
// replace the chosen time. A failed ASSERT leaves this helper only, and the calling test goes on.
void touch(const std::string& path, time_t mtime) {
  std::ofstream(path) << "x";
  struct utimbuf times {mtime, mtime};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(RestoreDrillStepsTest, ChoosesTheNewestBackupFile) {
  testutil::ScopedTempDir dir;
  const std::string& d = dir.path();
  try {
    // A directory that doesn't exist counts as having no backup, with the same error as one
    // without a usable file.
    RestoreDrillService::latestBackup(d + "/missing");
    ADD_FAILURE();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "No database backup is available for restore verification");
  }
  // These files are dated 3000, later than both real backups below, so they would win if the
  // choice went by time before kind. The directory named like a dump is newer still.
  touch(d + "/notes.txt", 3000);
  touch(d + "/b.sql.gz", 3000);
  ::mkdir((d + "/dir.sql").c_str(), 0700);
  EXPECT_THROW(RestoreDrillService::latestBackup(d), StateError) << "only other kinds of file";
  touch(d + "/old.sql", 1000);
  touch(d + "/new.sql.encrypted", 2000);
  // At 2000 against 1000 the encrypted file wins: plain and encrypted backups compete by time
  // alone.
  EXPECT_EQ(RestoreDrillService::latestBackup(d), d + "/new.sql.encrypted");

  // Equal times: the one listed first.
  testutil::ScopedTempDir same;
  touch(same.path() + "/a.sql", 5000);
  touch(same.path() + "/b.sql", 5000);
  // The expected file is taken from the listing itself, because the order of two files with equal
  // times is the listing's and not a matter of their names.
  std::vector<std::string> listed = BackupFiles::list(same.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(RestoreDrillService::latestBackup(same.path()), listed[0]);
}

// A missing or blank path means the default directory. Any other path is used exactly as stored,
// its outer spaces included.
TEST(RestoreDrillStepsTest, BackupPathAndEncryptedBackupsNeedAPassword) {
  BackupConfigValues values;
  EXPECT_EQ(RestoreDrillService::resolveBackupPath(values), BackupFiles::defaultBackupDir());
  values.backupFilePath = " \t";
  EXPECT_EQ(RestoreDrillService::resolveBackupPath(values), BackupFiles::defaultBackupDir());
  values.backupFilePath = " /data/sql ";
  EXPECT_EQ(RestoreDrillService::resolveBackupPath(values), " /data/sql ");

  testutil::ScopedTempDir dir;
  std::string file = dir.path() + "/b.sql.encrypted";
  // The file exists and has content, so the error below is about the password and not about a
  // missing or empty file.
  std::ofstream(file) << std::string(32, 'x');
  // An absent, an empty and a blank password are all refused before any decryption is tried.
  for (const std::optional<std::string>& password :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("  ")}) {
    try {
      RestoreDrillService::backupReader(file, password);
      ADD_FAILURE();
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "Backup password is required to verify the encrypted backup");
    }
  }
}

// A message is passed on unchanged. When it is empty, the text is the name of the error's kind, so
// the answer and the evidence are never left with an empty reason.
TEST(RestoreDrillStepsTest, ErrorTextFallsBackToTheKindName) {
  EXPECT_EQ(RestoreDrillService::errorText(IoError("disk gone")), "disk gone");
  EXPECT_EQ(RestoreDrillService::errorText(IoError("")), "IOException");
  EXPECT_EQ(RestoreDrillService::errorText(StateError()), "IllegalStateException");
}

}  // namespace
}  // namespace nivra::vaultkeep
