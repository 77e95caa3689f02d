/*
 * Checks the backup listing against real files in a temporary folder, and the size format against
 * a table of boundary values. The files get fixed modification times through writeFile, so the
 * expected order does not depend on when the test runs.
 */
#include "vaultkeep/page/backup_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

TEST(BackupFileListTest, FormatFileSize) {
  // The unit is chosen before rounding: 1048575 is still below 1024 * 1024, so it is divided by
  // 1024 to 1023.999 and shows as "1024.00K" instead of "1.00M". G is the largest unit, hence
  // "5120.00G".
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, ".00B"},
      {1, "1.00B"},
      {512, "512.00B"},
      {1023, "1023.00B"},
      {1024, "1.00K"},
      {1152, "1.12K"},  // 1.125: half to even
      {1408, "1.38K"},  // 1.375: half to even
      {1536, "1.50K"},
      {1048575, "1024.00K"},
      {1048576, "1.00M"},
      {5242880, "5.00M"},
      {1073741823, "1024.00M"},
      {1073741824, "1.00G"},
      {1610612736, "1.50G"},
      {5497558138880, "5120.00G"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupFileList::formatFileSize(c.bytes), c.text) << c.bytes;
}

// A failed assertion returns from this helper only; the calling test is marked failed but goes on.
void writeFile(const std::string& path, size_t bytes, time_t mtime) {
  testutil::writeWholeFile(path, std::string(bytes, 'x'));
  ASSERT_TRUE(testutil::setModifiedTime(path, mtime)) << path;
}

// Directory iteration has no specified order, so the test reads the actual one to learn how two
// files with equal times should follow each other.
std::vector<std::string> listingOrder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Only backup files, newest first; equal times keep the listing order; numbered
// from 1 with their size and local time.
TEST(BackupFileListTest, ListsTheBackupsNewestFirst) {
  testutil::ScopedTempDir dir;
  const std::string d = dir.path();
  writeFile(d + "/old.sql", 1536, 1700000000);
  writeFile(d + "/new.sql.encrypted", 0, 1700003600);
  writeFile(d + "/same-a.sql", 10, 1700001800);
  writeFile(d + "/same-b.sql", 20, 1700001800);
  // The newest file of all, so it would come first if the name filter let it through.
  writeFile(d + "/notes.txt", 5, 1700009999);
  // The name matches a backup file, but a directory must not be listed.
  fs::create_directory(d + "/folder.sql");

  std::vector<BackupFileRecord> files = BackupFileList::list(d);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].fileName, "new.sql.encrypted");
  EXPECT_EQ(files[0].size, ".00B");
  std::vector<std::string> same;
  for (const std::string& name : listingOrder(d)) {
    if (name.rfind("same-", 0) == 0) same.push_back(name);
  }
  EXPECT_EQ(files[1].fileName, same[0]);
  EXPECT_EQ(files[2].fileName, same[1]);
  EXPECT_EQ(files[3].fileName, "old.sql");
  EXPECT_EQ(files[3].size, "1.50K");
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].index, static_cast<int32_t>(i + 1));

  // Built with the machine's own time zone, as the listing is, so the test holds in any zone.
  char expected[32];
  time_t t = 1700000000;
  struct tm local {};
  localtime_r(&t, &local);
  strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
  EXPECT_EQ(files[3].lastModified, expected);

  json::Json j = json::toJson(files[3]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"fileName", "index", "size", "lastModified"}));
}

TEST(BackupFileListTest, AFolderThatIsMissingOrCannotBeListedListsNothing) {
  testutil::ScopedTempDir dir;
  EXPECT_TRUE(BackupFileList::list(dir.path() + "/missing").empty());
  // An existing path that is a file, not a folder: listing it fails and must give an empty result
  // as well.
  writeFile(dir.path() + "/plain.sql", 3, 1700000000);
  EXPECT_TRUE(BackupFileList::list(dir.path() + "/plain.sql").empty());
}

}  // namespace
}  // namespace nivra::vaultkeep
