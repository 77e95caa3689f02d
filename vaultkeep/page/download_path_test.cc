/*
 * Checks the download path rules in two layers. The first is pure text: joining, normalising and
 * comparing by components, with no files needed. The second runs resolve on real files, folders
 * and links in a temporary directory, with messageOf turning a returned path or a refusal into one
 * comparable string. The last test changes the working directory of the whole process and has to
 * put it back.
 */
#include "vaultkeep/page/download_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

// `within` is asked of the joined path. Extra ".." stop at the root, so four of them from
// "/data/sql" still give "/etc/passwd". An absolute name is appended as text and does not replace
// the folder. The empty name leaves "/data/sql/", whose trailing empty component is dropped, so it
// equals the folder. "../outside" may hold files because its own ".." matches the path's first
// component.
TEST(DownloadPathTest, JoinsAndNormalisesOnce) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
    bool within;
  } cases[] = {
      {"/data/sql", "a.sql", "/data/sql/a.sql", true},
      {"/data/sql/", "a.sql", "/data/sql/a.sql", true},
      {"/data/sql", "./sub/../a.sql", "/data/sql/a.sql", true},
      {"/data/sql", "../x.sql", "/data/x.sql", false},
      {"/data/sql", "../sql-other/x.sql", "/data/sql-other/x.sql", false},
      {"/data/sql", "../../../../etc/passwd", "/etc/passwd", false},
      {"/data/sql", "", "/data/sql/", true},
      {"/data/sql", "/etc/x.sql", "/data/sql/etc/x.sql", true},
      {"backups", "a.sql", "backups/a.sql", true},
      {"backups", "../a.sql", "a.sql", false},
      {"./backups/", "a.sql", "backups/a.sql", true},
      {".", "a.sql", "a.sql", true},
      {".", "../a.sql", "../a.sql", false},
      {"../outside", "a.sql", "../outside/a.sql", true},
  };
  for (const auto& c : cases) {
    std::string joined = DownloadPath::safeAppendFilePath(c.folder, c.name);
    EXPECT_EQ(joined, c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(DownloadPath::isWithin(c.folder, joined), c.within) << c.folder << " + " << c.name;
  }
  // A plain prefix comparison of the two strings would accept this one; the components "sql" and
  // "sql-other" differ.
  EXPECT_FALSE(DownloadPath::isWithin("/data/sql", "/data/sql-other/x.sql"));
  EXPECT_TRUE(DownloadPath::isWithin("/data/sql", "/data/sql"));
}

// The "sent " prefix keeps a returned path from being mistaken for an error text. Only
// ArgumentError is turned into text; another exception leaves the function and fails the test.
std::string messageOf(const std::string& folder, const std::string& name) {
  try {
    return "sent " + DownloadPath::resolve(folder, name);
  } catch (const ArgumentError& e) {
    return e.what();
  }
}

TEST(DownloadPathTest, RefusesWhatIsNoStoredBackupOfTheFolder) {
  testutil::ScopedTempDir dir;
  const std::string root = dir.path();
  const std::string folder = root + "/sql";
  fs::create_directories(folder);
  fs::create_directories(root + "/sql-other");
  std::ofstream(folder + "/a.sql") << "dump";
  std::ofstream(folder + "/notes.txt") << "text";
  // These outside files exist, so their refusal comes from the folder check and not from a missing
  // file.
  std::ofstream(root + "/sql-other/x.sql") << "other";
  std::ofstream(root + "/secret.sql") << "outside";
  // A directory with a backup name passes the name check and is stopped by the regular-file check.
  fs::create_directory(folder + "/dir.sql");
  // By its text this link lies inside the folder and it leads to a regular file, so only the
  // comparison of real paths refuses it.
  fs::create_symlink(root + "/secret.sql", folder + "/link-out.sql");
  fs::create_symlink(folder + "/a.sql", folder + "/link-in.sql");

  // The messages also fix the order of the checks: "../x.sql" does not exist, yet it is reported
  // as an invalid path. For link-in.sql the path sent is the link's own, not that of its target.
  const struct {
    const char* name;
    std::string outcome;
  } cases[] = {
      {"a.sql", "sent " + folder + "/a.sql"},
      {"link-in.sql", "sent " + folder + "/link-in.sql"},
      {"../x.sql", "Invalid file path ../x.sql"},
      {"../sql-other/x.sql", "Invalid file path ../sql-other/x.sql"},
      {"../secret.sql", "Invalid file path ../secret.sql"},
      {"link-out.sql", "Invalid file path link-out.sql"},
      {"notes.txt", "Not a backup file: notes.txt"},
      {"", "Not a backup file: "},
      {"missing.sql", "Backup file not found: missing.sql"},
      {"dir.sql", "Backup file not found: dir.sql"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(folder, c.name), c.outcome) << c.name;
}

// A relative folder is taken from the working directory.
TEST(DownloadPathTest, ARelativeFolderIsBelowTheWorkingDirectory) {
  testutil::ScopedTempDir dir;
  // The working directory belongs to the process, so both outcomes are collected first and it is
  // restored before they are compared and before `dir` goes out of scope.
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  fs::create_directory("backups");
  std::ofstream("backups/name.sql") << "dump";
  // top.sql exists one level up, so the refusal below cannot come from a missing file.
  std::ofstream("top.sql") << "dump";
  std::string sent = messageOf("backups", "name.sql");
  std::string climbed = messageOf("backups", "../top.sql");
  fs::current_path(before);
  EXPECT_EQ(sent, "sent backups/name.sql");
  EXPECT_EQ(climbed, "Invalid file path ../top.sql");
}

}  // namespace
}  // namespace nivra::vaultkeep
