/*
 * Builds a parent folder with entries that each miss a different condition of the sweep, and
 * checks that just the old, unheld, matching directory goes. Later sweeps use a minimum age of
 * zero, so that the lock decides between the directories still left with a matching name.
 */
#include "session/base/held_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/base/fd_util.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

bool ours(const std::string& name) { return name.rfind("job-", 0) == 0; }

void ageBy(const std::string& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::last_write_time(path) - age);
}

TEST(HeldDirectory, SweepRemovesOnlyOldUnheldDirectoriesOfItsNames) {
  testutil::ScopedTempDir parent;
  const std::string p = parent.path() + "/";
  for (const char* name : {"job-abandoned", "job-held", "job-new", "other"}) fs::create_directory(p + name);
  std::ofstream(p + "job-abandoned/left.bin") << "x";
  std::ofstream(p + "job-file") << "a file is never swept";
  // Ageing comes after left.bin is written, as a new entry renews the directory's time. At 120
  // seconds these are past the default 60, so name, lock or file type decides; job-new stays
  // young.
  for (const char* name : {"job-abandoned", "job-held", "other", "job-file"}) {
    ageBy(p + name, std::chrono::seconds(120));
  }
  ScopedFd held(HeldDirectory::hold(p + "job-held"));
  ASSERT_GE(held.get(), 0);
  EXPECT_LT(HeldDirectory::hold(p + "job-held"), 0) << "held twice";

  EXPECT_EQ(HeldDirectory::sweepAbandoned(parent.path(), ours),
            std::vector<std::string>{p + "job-abandoned"});
  for (const char* name : {"job-held", "job-new", "other", "job-file"}) EXPECT_TRUE(fs::exists(p + name)) << name;

  // The lock ends with its holder, however the holder ends.
  pid_t child = ::fork();
  // The child leaves by _exit, which runs no destructors, so the parent's temporary folder is not
  // removed by it.
  if (child == 0) {
    HeldDirectory::hold(p + "job-new");
    ::_exit(0);
  }
  // The wait makes sure that the child's lock has ended, and also that its inherited copy of held
  // is closed: while that copy was open, held.close() below would not free the lock.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(HeldDirectory::sweepAbandoned(parent.path(), ours, std::chrono::seconds(0)),
            std::vector<std::string>{p + "job-new"});
  held.close();
  EXPECT_EQ(HeldDirectory::sweepAbandoned(parent.path(), ours, std::chrono::seconds(0)),
            std::vector<std::string>{p + "job-held"});
}

}  // namespace
}  // namespace nivra
