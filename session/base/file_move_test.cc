/*
 * Moves real files between two directories on different file systems, so that the copying path of
 * FileMove is used and not just its rename. The fixture supplies both directories and checks that
 * their devices differ; without a second file system the tests are skipped, or fail under CI. The
 * tests cover completed moves, moves that stop at different steps, and the sweep that tells a
 * locked staging copy from an abandoned one.
 */
#include "session/base/file_move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

std::string bigText() {
  std::string s;
  // A line is 25 characters plus the digits of i, 9188890 bytes in all, so copyFully needs several
  // rounds of its 1 MiB buffer.
  for (int i = 0; i < 300000; ++i) s += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
  return s;
}

class FileMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!other_.reason().empty()) {
      if (testutil::OtherFileSystemDir::underCi()) FAIL() << other_.reason();
      GTEST_SKIP() << other_.reason();
    }
    struct stat a {}, b {};
    ASSERT_EQ(::stat(here_.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(other_.path().c_str(), &b), 0);
    // On one device rename would succeed, and the tests would pass without ever making a staging
    // copy.
    ASSERT_NE(a.st_dev, b.st_dev) << "the move would not cross file systems";
  }
  // The source is made in here_, so the target's directory alone decides whether a move crosses
  // file systems.
  std::string source(const std::string& text) {
    std::string path = TempFiles::createFile(here_.path(), "temp", ".sql");
    testutil::writeWholeFile(path, text);
    return path;
  }
  testutil::ScopedTempDir here_;
  testutil::OtherFileSystemDir other_;
};

TEST_F(FileMoveTest, WithinAndAcrossFileSystemsReplacingTheTarget) {
  const std::string text = bigText();
  for (const std::string& dir : {here_.path(), other_.path()}) {
    std::string to = dir + "/blog.sql";
    testutil::writeWholeFile(to, "an older file of that name");
    std::string from = source(text);
    FileMove::moveReplacing(from, to);
    EXPECT_EQ(testutil::readWholeFile(to), text) << dir;
    EXPECT_FALSE(fs::exists(from)) << dir;
    EXPECT_FALSE(fs::exists(to + ".part")) << dir;
    struct stat st {};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    // Across file systems the mode comes from the staging copy, which is created with 0600; within
    // one it is the source file's own.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << dir;
  }
}

TEST_F(FileMoveTest, AFailedCopyLeavesTheSourceAndNoStagingCopy) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string error;
  };
  std::string from = source("dump");
  // A folder read as a file fails in the middle of the copy, after the staging copy
  // was made.
  std::string folder = here_.path() + "/folder";
  fs::create_directory(folder);
  // The first case ends at the first rename, because the target's folder is missing. The other two
  // get past it with EXDEV: the folder then fails in copyFully, the missing source when it is
  // opened, before a staging copy exists.
  const Case cases[] = {
      {"missing target folder", from, other_.path() + "/absent/blog.sql",
       "Unable to rename " + from + " to " + other_.path() +
           "/absent/blog.sql: No such file or directory"},
      {"unreadable source", folder, other_.path() + "/blog.sql",
       "Unable to read " + folder + ": Is a directory"},
      {"missing source", here_.path() + "/gone.sql", other_.path() + "/blog.sql",
       "Unable to read " + here_.path() + "/gone.sql: No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      FileMove::moveReplacing(c.from, c.to);
      ADD_FAILURE() << c.name << ": moved";
    } catch (const IoError& e) {
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
    EXPECT_FALSE(fs::exists(c.to)) << c.name;
    EXPECT_FALSE(fs::exists(c.to + ".part")) << c.name;
  }
  EXPECT_EQ(testutil::readWholeFile(from), "dump");
}

TEST_F(FileMoveTest, OnlyAbandonedStagingCopiesAreSwept) {
  std::string abandoned = other_.path() + "/a.sql.part";
  std::string inProgress = other_.path() + "/b.sql.part";
  testutil::writeWholeFile(abandoned, "half");
  testutil::writeWholeFile(inProgress, "half");
  ScopedFd writer(::open(inProgress.c_str(), O_WRONLY | O_CLOEXEC));
  // A flock belongs to the open file description, so the sweep's own open of this file conflicts
  // with it even within one process.
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  EXPECT_TRUE(FileMove::removeAbandonedStaging(abandoned));
  EXPECT_FALSE(FileMove::removeAbandonedStaging(inProgress));
  EXPECT_FALSE(FileMove::removeAbandonedStaging(other_.path() + "/missing.part"));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(inProgress));
  // Closing the descriptor drops the lock, which turns the same file into an abandoned one.
  writer.close();
  EXPECT_TRUE(FileMove::removeAbandonedStaging(inProgress));
}

}  // namespace
}  // namespace nivra
