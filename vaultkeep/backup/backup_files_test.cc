// Backup names, the backup-file set, retention and the URL of the database.
#include <gtest/gtest.h>

#include "session/base/errors.h"
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "session/base/test_util.h"
#include "vaultkeep/backup/backup_encryption.h"
#include "vaultkeep/backup/backup_execution.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/backup/database_target.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

TEST(BackupFilesTest, NamesAndTests) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so these fields give 31 January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 2;
  // With -1, mktime works out daylight saving itself. The file name is in local time too, so the
  // expected 20240131020000 does not depend on the machine's zone.
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  std::string encrypted =
      BackupFiles::buildSqlFileName("blog", BackupEncryption(std::string("pw")).encrypts(), when);
  // The prefix has 20 characters and ".sql.encrypted" has 14, so the name is 20 + 32 + 14 = 66
  // long. The first non-hex character from index 20 on must then sit at 52, which shows that the
  // UUID lost its dashes.
  ASSERT_EQ(encrypted.size(), std::string("blog_20240131020000_").size() + 32 + 14);
  EXPECT_EQ(encrypted.rfind("blog_20240131020000_", 0), 0u);
  EXPECT_EQ(encrypted.find_first_not_of("0123456789abcdef", 20), encrypted.size() - 14);
  EXPECT_EQ(encrypted.substr(encrypted.size() - 14), ".sql.encrypted");
  // A password that is absent, empty or only spaces does not encrypt, so the name must keep the
  // plain ending.
  for (auto pw : {std::optional<std::string>(), std::optional<std::string>(""),
                  std::optional<std::string>("  ")}) {
    std::string plain = BackupFiles::buildSqlFileName("blog", BackupEncryption(pw).encrypts(), when);
    EXPECT_EQ(plain.substr(plain.size() - 4), ".sql");
  }
  // With the same database and the same second, only the random part tells the two names apart; it
  // keeps one backup from replacing another.
  EXPECT_NE(BackupFiles::buildSqlFileName("blog", false, when),
            BackupFiles::buildSqlFileName("blog", false, when));

  EXPECT_TRUE(BackupFiles::isSqlFile("a.sql"));
  EXPECT_TRUE(BackupFiles::isSqlFile("a.sql.encrypted"));
  EXPECT_FALSE(BackupFiles::isSqlFile("a.sql.txt"));
  EXPECT_FALSE(BackupFiles::isSqlFile("a.encrypted"));
  EXPECT_TRUE(BackupFiles::isSqlEncryptedFile("a.sql.encrypted"));
  EXPECT_FALSE(BackupFiles::isSqlEncryptedFile("a.sql"));
  // join() first builds "/x//y//a.sql", then drops each slash that follows another.
  EXPECT_EQ(BackupFiles::join("/x//y/", "a.sql"), "/x/y/a.sql");
  EXPECT_EQ(BackupFiles::join("backups", "a.sql"), "backups/a.sql");

  BackupConfigValues none;
  EXPECT_EQ(BackupFiles::resolveBackupFilePath(none), BackupFiles::defaultBackupDir());
  none.backupFilePath = "";
  EXPECT_EQ(BackupFiles::resolveBackupFilePath(none), BackupFiles::defaultBackupDir());
  // Only an absent or empty path falls back to the default; surrounding spaces are kept, not
  // trimmed.
  none.backupFilePath = " /srv/b ";
  EXPECT_EQ(BackupFiles::resolveBackupFilePath(none), " /srv/b ");
}

TEST(BackupFilesTest, RetentionKeepsTheNewestTwentyBackupFilesOnly) {
  testutil::ScopedTempDir dir;
  auto make = [&](const std::string& name, int age) {
    std::string p = dir.path() + "/" + name;
    // The unnamed stream closes at the end of this statement, before the time is set. A later
    // flush would move the modification time to now and spoil the order.
    std::ofstream(p) << name;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
  };
  // Ages run from 100 hours for blog_100 down to 79 for blog_121, so a higher number means a newer
  // file.
  for (int i = 0; i < 22; ++i) make("blog_" + std::to_string(100 + i) + ".sql", 100 - i);
  make("other_db.sql.encrypted", 1000);  // the oldest, another database's
  make("notes.txt", 5000);
  fs::create_directory(dir.path() + "/sub.sql");
  // The 22 blog files and other_db make 23; notes.txt is left out by its name, and sub.sql by
  // being a directory.
  EXPECT_EQ(BackupFiles::countSqlFiles(dir.path()), 23);
  BackupFiles::clearFile(dir.path());
  EXPECT_EQ(BackupFiles::countSqlFiles(dir.path()), 20);
  // 23 - 20 = 3 files go: other_db, then blog_100 and blog_101. At 98 hours, blog_102 is the
  // oldest one kept.
  EXPECT_FALSE(fs::exists(dir.path() + "/other_db.sql.encrypted"));
  EXPECT_FALSE(fs::exists(dir.path() + "/blog_100.sql"));
  EXPECT_FALSE(fs::exists(dir.path() + "/blog_101.sql"));
  EXPECT_TRUE(fs::exists(dir.path() + "/blog_102.sql"));
  EXPECT_TRUE(fs::exists(dir.path() + "/notes.txt"));
  EXPECT_TRUE(fs::exists(dir.path() + "/sub.sql"));
  BackupFiles::clearFile(dir.path() + "/absent");
  EXPECT_EQ(BackupFiles::countSqlFiles(dir.path() + "/absent"), 0);
}

// A folder that cannot be listed is an error with its reason, never an empty folder
// (only a folder that does not exist yet holds nothing); retention just skips it.
TEST(BackupFilesTest, AFolderThatCannotBeListedIsAnError) {
  testutil::ScopedTempDir dir;
  // A regular file in the folder's place makes listing fail for a reason other than a missing
  // folder, the one case list() treats as empty.
  std::string file = dir.path() + "/plain-file";
  std::ofstream(file) << "x";
  try {
    BackupFiles::list(file);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to list the backup folder " + file + ": Not a directory");
  }
  EXPECT_THROW(BackupFiles::countSqlFiles(file), IoError);
  // Needs no assertion: clearFile() swallows the listing error, and an exception escaping here
  // would fail the test.
  BackupFiles::clearFile(file);
  EXPECT_TRUE(BackupFiles::list(dir.path() + "/not-made-yet").empty());
}

TEST(DatabaseTargetTest, UrlsGiveServerPortAndDatabase) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
    int port;
    const char* database;
  };
  // A missing port gives 3306, the query is cut off, an empty host gives nullopt, and a slash
  // inside the database part is dropped, so "a/b" becomes "ab".
  const Case cases[] = {
      {"jdbc:mysql://127.0.0.1:3306/blog?useSSL=false", "127.0.0.1", 3306, "blog"},
      {"jdbc:mysql://10.0.0.5:3307/blog_prod", "10.0.0.5", 3307, "blog_prod"},
      {"jdbc:mysql://db.example/blog", "db.example", 3306, "blog"},
      {"jdbc:mariadb://h:1/a/b", "h", 1, "ab"},
      {"jdbc:mysql:///blog", std::nullopt, 3306, "blog"},
  };
  for (const Case& c : cases) {
    DatabaseTarget t = DatabaseTarget::fromJdbcUrl(c.url);
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.port, c.port) << c.url;
    EXPECT_EQ(t.database, c.database) << c.url;
  }
  for (const char* bad : {"jdbc:mysql://h:3306/a b", "jdbc:mysql://h:99999/blog",
                          "jdbc:mysql://h:x/blog?password=secret word"}) {
    try {
      DatabaseTarget::fromJdbcUrl(bad);
      ADD_FAILURE() << bad;
    } catch (const UriSyntaxError& e) {
      // runBackup() copies this text into the log and the stored history, so the password in the
      // URL must not appear in it.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
}

// MariaDB's own option-file reader gives every password back unchanged.
TEST(BackupExecutionOptionFileTest, MariaDbReadsThePasswordBackAsItIs) {
  testutil::ScopedTempDir dir;
  // After the first, each value holds something an option file could alter: outer spaces, quotes,
  // a comment sign, backslashes, a tab or bytes outside ASCII.
  for (std::string pw : {"plain", " lead and trail ", "q\"uo'te", "hash # not a comment",
                         "back\\slash\\", "tab\there", "\xe5\xaf\x86\xe7\xa0\x81"}) {
    std::string file = dir.path() + "/o.cnf";
    std::ofstream(file) << BackupExecution::optionFileText(pw);
    std::string out = dir.path() + "/out";
    std::string cmd = "my_print_defaults --defaults-file=" + file + " client > " + out;
    // Needs my_print_defaults on the PATH; a failed command ends the test here, since there would
    // be no output worth comparing.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << pw;
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "--password=" + pw + "\n") << pw;
  }
}

}  // namespace
}  // namespace nivra::vaultkeep
