/*
 * Exercises the life of a private directory on the real file system: creation with its mode,
 * transfer by move, removal at the end of the scope, refusal of a path already taken, and the
 * sweep of leftovers. The last test checks the name rules by themselves; the sweep test passes one
 * of them in as its filter, so both must agree on what an export directory is called.
 */
#include "vaultkeep/export/private_work_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

TEST(PrivateWorkDir, IsPrivateAndGoesWithItsOwner) {
  testutil::ScopedTempDir parent;
  // Neither "made" nor "below" exists yet, so creation has to supply both parents.
  std::string path = parent.path() + "/made/below/work";
  {
    PrivateWorkDir dir = PrivateWorkDir::create(path, "create failed: ");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(path + "/package.zip") << "private";
    PrivateWorkDir moved = std::move(dir);
    // Reading the moved-from object is intended: its path must be empty, or two owners would
    // remove the same directory.
    EXPECT_FALSE(dir.active());
    EXPECT_TRUE(fs::exists(path + "/package.zip"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(PrivateWorkDir, AnExistingDirectoryIsRefused) {
  testutil::ScopedTempDir parent;
  std::string path = parent.path() + "/taken";
  fs::create_directory(path);
  std::ofstream(path + "/theirs") << "x";
  try {
    PrivateWorkDir::create(path, "create temp export directory failed: ");
    FAIL() << "created over an existing directory";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "create temp export directory failed: " + path);
  }
  // The refused creation must leave the other owner's content alone; a cleanup registered or run
  // before mkdir succeeded would delete it.
  EXPECT_TRUE(fs::exists(path + "/theirs"));
}

TEST(PrivateWorkDir, SweepRemovesOnlyAbandonedDirectoriesOfItsNames) {
  testutil::ScopedTempDir parent;
  const std::string p = parent.path() + "/";
  const std::string abandoned = "nivra-site-export-0f3c5a8e-1b2d-4c6e-8a9b-1c2d3e4f5a6b";
  const std::string live = "nivra-site-export-11111111-2222-4333-8444-555555555555";
  const std::string foreign = "nivra-site-export-not-a-uuid";
  fs::create_directory(p + abandoned);
  std::ofstream(p + abandoned + "/left.zip") << "x";
  fs::create_directory(p + foreign);
  // Stays in scope to the end of the test, so its hold is in force during both sweeps.
  PrivateWorkDir alive = PrivateWorkDir::create(p + live, "create failed: ");

  EXPECT_TRUE(PrivateWorkDir::sweepAbandoned(parent.path(), isExportDirName, std::chrono::seconds(3600)).empty())
      << "a directory just made is never swept";
  // With a minimum age of 0 the age spares nothing: the live directory is kept by its hold, the
  // foreign one by its name.
  std::vector<std::string> removed =
      PrivateWorkDir::sweepAbandoned(parent.path(), isExportDirName, std::chrono::seconds(0));
  EXPECT_EQ(removed, std::vector<std::string>{p + abandoned});
  EXPECT_FALSE(fs::exists(p + abandoned));
  EXPECT_TRUE(fs::exists(p + live));
  EXPECT_TRUE(fs::exists(p + foreign));
}

TEST(PrivateWorkDir, Names) {
  EXPECT_TRUE(isUuidText("0f3c5a8e-1b2d-4c6e-8a9b-1c2d3e4f5a6b"));
  // One digit short, 35 characters; the next has an underscore at index 8, and the one after has
  // the right length but the wrong characters.
  EXPECT_FALSE(isUuidText("0f3c5a8e-1b2d-4c6e-8a9b-1c2d3e4f5a6"));
  EXPECT_FALSE(isUuidText("0f3c5a8e_1b2d-4c6e-8a9b-1c2d3e4f5a6b"));
  EXPECT_FALSE(isUuidText("../../../../../../../../../../../etc"));
  EXPECT_TRUE(isExportDirName("nivra-site-export-0f3c5a8e-1b2d-4c6e-8a9b-1c2d3e4f5a6b"));
  EXPECT_FALSE(isExportDirName("nivra-site-export-"));
  EXPECT_FALSE(isExportDirName("0f3c5a8e-1b2d-4c6e-8a9b-1c2d3e4f5a6b"));
}

}  // namespace
}  // namespace nivra::vaultkeep
