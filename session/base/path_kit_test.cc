/*
 * Checks the returned path strings and what exists on disk afterwards, with `user.dir` pointed
 * into a temporary directory.
 */
#include "session/base/path_kit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "session/base/test_util.h"

namespace nivra {
namespace {

// A path that does not exist makes stat() fail and so counts as no directory.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(PathKit, PathsUnderTheWorkingDirectory) {
  testutil::ScopedTempDir dir;
  std::string root = dir.path() + "/srv/p";
  testutil::ScopedProperty userDir("user.dir", root);
  EXPECT_EQ(PathKit::getRootPath(), root);
  EXPECT_EQ(PathKit::getStaticPath(), root + "/static/");
  EXPECT_FALSE(isDirectory(root + "/static"));  // nothing created

  // The root is still missing here, so the directories found below must come from getTmpPath().
  EXPECT_FALSE(isDirectory(root));
  EXPECT_EQ(PathKit::getTmpPath(), root + "/tmp");
  EXPECT_TRUE(isDirectory(root + "/tmp"));  // parents too
  EXPECT_EQ(PathKit::getTmpPath(), root + "/tmp");  // existing is fine
}

TEST(PathKit, UncreatableTmpIsIgnored) {
  testutil::ScopedTempDir dir;
  testutil::writeWholeFile(dir.path() + "/file", "x");
  // A regular file as root makes creation fail whatever the user's permissions.
  testutil::ScopedProperty userDir("user.dir", dir.path() + "/file");
  EXPECT_EQ(PathKit::getTmpPath(), dir.path() + "/file/tmp");
}

}  // namespace
}  // namespace nivra
