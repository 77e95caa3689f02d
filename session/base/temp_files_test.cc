/*
 * Exercises the temporary-file helpers and the guard on the real file system, inside scratch
 * directories that are removed with the test. Results are mostly read back through lstat mode
 * bits, which give type, permissions and existence in one call. The guard tests also touch
 * ExitCleanup, whose state is shared by the whole process, so the test that counts its
 * registrations resets it before and after.
 */
#include "session/base/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/exit_cleanup.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

// Returns 0 when lstat fails; an existing entry has file type bits in its mode, so exists() can
// take nonzero as present. Links are not followed: a dangling link still counts as existing.
mode_t modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

bool exists(const std::string& path) { return modeOf(path) != 0; }

using testutil::ScopedEnv;

TEST(TempFiles, SystemTempDir) {
  // Unset and empty both give /tmp. One trailing slash is dropped, but "/" stays whole, since
  // stripping it would leave an empty path.
  struct Case {
    const char* env;
    const char* out;
  } cases[] = {
      {nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"}, {"/var/tmp/", "/var/tmp"}, {"/", "/"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("TMPDIR", c.env);
    EXPECT_EQ(TempFiles::systemTempDir(), c.out) << (c.env ? c.env : "(unset)");
  }
}

TEST(TempFiles, CreateDirectoryIsPrivateAndUnique) {
  testutil::ScopedTempDir parent;
  std::string a = TempFiles::createDirectory(parent.path(), "job-");
  std::string b = TempFiles::createDirectory(parent.path(), "job-");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(parent.path() + "/job-", 0), 0u);
  // One slash, four characters of "job-" and six unique ones.
  EXPECT_EQ(a.size(), parent.path().size() + 1 + 4 + 6);
  EXPECT_TRUE(S_ISDIR(modeOf(a)));
  EXPECT_EQ(modeOf(a) & 0777, 0700u);
  EXPECT_THROW(TempFiles::createDirectory(parent.path() + "/missing", "x"), IoError);
}

TEST(TempFiles, CreateExclusive) {
  testutil::ScopedTempDir dir;
  std::string path = dir.path() + "/lock";
  int fd = TempFiles::createExclusive(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(modeOf(path) & 0777, 0600u);
  // The descriptor is closed by now, so it is the existing name alone that makes the second call
  // fail.
  EXPECT_THROW(TempFiles::createExclusive(path), IoError);
}

TEST(TempFiles, CreateFileKeepsPrefixAndSuffix) {
  testutil::ScopedTempDir dir;
  std::string path = TempFiles::createFile(dir.path(), "upload-", ".part");
  EXPECT_EQ(path.rfind(dir.path() + "/upload-", 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 5), ".part");
  EXPECT_EQ(path.size(), dir.path().size() + 1 + 7 + 6 + 5);
  EXPECT_TRUE(S_ISREG(modeOf(path)));
  EXPECT_EQ(modeOf(path) & 0777, 0600u);
  EXPECT_NE(TempFiles::createFile(dir.path(), "upload-", ".part"), path);
}

TEST(TempFiles, RemoveIfExistsAndRemoveTree) {
  testutil::ScopedTempDir dir;
  std::string file = dir.path() + "/f";
  std::string sub = dir.path() + "/d";
  testutil::writeWholeFile(file, "x");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  testutil::writeWholeFile(sub + "/inner", "y");

  EXPECT_TRUE(TempFiles::removeIfExists(file));
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(TempFiles::removeIfExists(file));  // already gone
  EXPECT_FALSE(TempFiles::removeIfExists(sub));   // not empty
  EXPECT_TRUE(exists(sub));

  EXPECT_TRUE(TempFiles::removeTree(sub));
  EXPECT_FALSE(exists(sub));
  EXPECT_TRUE(TempFiles::removeTree(sub));  // nothing to remove
}

TEST(TempFileGuard, RemovesUnlessReleasedAndOnTheWayOut) {
  ExitCleanup::resetForTests();
  testutil::ScopedTempDir dir;
  std::string kept = TempFiles::createFile(dir.path(), "temp", ".sql");
  std::string dropped = TempFiles::createFile(dir.path(), "temp", ".sql");
  {
    TempFileGuard a(kept);
    TempFileGuard b(dropped);
    // One registration for each live guard.
    EXPECT_EQ(ExitCleanup::pendingCount(), 2u);
    a.release();
    TempFileGuard moved(std::move(b));  // the guard travels with the work
    // The moved-from guard must hold no path, or its own destructor would act on the file too.
    EXPECT_FALSE(b.active());
  }
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(dropped));
  // Both ways out, release() and removal, must take their registration back.
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);

  // The process ends while the work runs: the clean-up removes the file.
  TempFileGuard running(kept);
  EXPECT_TRUE(ExitCleanup::runAll(std::chrono::seconds(10)));
  EXPECT_FALSE(exists(kept));
  ExitCleanup::resetForTests();
}

TEST(TempFileGuard, LeavesAnotherFileThatTookTheName) {
  testutil::ScopedTempDir dir;
  std::string path = TempFiles::createFile(dir.path(), "temp", ".sql");
  TempFileGuard guard(path);
  // The file is moved into its place, and a new file gets the old name.
  ASSERT_EQ(::rename(path.c_str(), (dir.path() + "/stored.sql").c_str()), 0);
  // The renamed file still exists under its new name and keeps its inode, so this new file is sure
  // to get a different one.
  testutil::writeWholeFile(path, "another run's dump");
  guard.remove();
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(exists(dir.path() + "/stored.sql"));
}

}  // namespace
}  // namespace nivra
