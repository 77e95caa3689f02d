/*
 * Exercises the probe on real temporary directories, first alone, then through the sample texts,
 * and finally through the full inspection with a host supplying the static path. Besides the
 * answers, the tests look at what is left on disk, because a probe must neither stay behind nor
 * touch existing files.
 */
#include "pathscout/site/directory_writable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "pathscout/articles/static_files.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/io_util.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using testing::ScoutHost;

// Directory iteration includes names starting with a dot, so a leftover probe would be counted.
size_t entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(DirectoryWritable, AProbeIsWrittenAndRemoved) {
  nivra::testutil::ScopedTempDir dir;
  EXPECT_EQ(tryWriteProbe(dir.path()), "");
  EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(DirectoryWritable, AProbeNeverFollowsASymbolicLink) {
  nivra::testutil::ScopedTempDir dir;
  std::string target = dir.path() + "/precious.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, dir.path() + "/.probe.tmp");
  // This link points to nothing. An open that created files through links would make "nowhere",
  // which the last expectation rules out.
  fs::create_symlink(dir.path() + "/nowhere", dir.path() + "/.dangling.tmp");
  EXPECT_EQ(tryWriteProbe(dir.path(), ".probe.tmp"), "cannot create probe file");
  EXPECT_EQ(tryWriteProbe(dir.path(), ".dangling.tmp"), "cannot create probe file");
  EXPECT_EQ(IOUtil::readFile(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir.path() + "/.probe.tmp"));  // not ours: left alone
  EXPECT_FALSE(fs::exists(dir.path() + "/nowhere"));
}

TEST(DirectoryWritable, FindingsTable) {
  nivra::testutil::ScopedTempDir dir;
  std::ofstream(dir.path() + "/file") << "x";
  std::vector<std::string> samples;
  checkDirectoryWritable("static", dir.path() + "/new/deep", samples);  // created, then probed
  EXPECT_TRUE(samples.empty());
  EXPECT_TRUE(fs::is_directory(dir.path() + "/new/deep"));
  EXPECT_EQ(entries(dir.path() + "/new/deep"), 0u);
  checkDirectoryWritable("static", dir.path() + "/file", samples);
  // The parent is a plain file, so creating the directory fails, whereas the path above exists and
  // fails the directory test.
  checkDirectoryWritable("tmp", dir.path() + "/file/sub", samples);
  // /proc exists and is a directory, so it passes both earlier checks and fails only when the
  // probe is created, with ENOENT.
  checkDirectoryWritable("static", "/proc", samples);  // no file can be made there
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0], "static: " + dir.path() + "/file (not a directory)");
  EXPECT_EQ(samples[1], "tmp: " + dir.path() + "/file/sub (cannot create directory)");
  // rfind(..., 0) == 0 tests for a prefix; the rest of the name is a random UUID and cannot be
  // compared.
  EXPECT_EQ(samples[2].rfind("static: /proc (NoSuchFileException: /proc/.nivra-pathscout-", 0), 0u) << samples[2];
}

TEST(DirectoryWritable, BothDirectoriesStaticFirst) {
  nivra::testutil::ScopedTempDir dir;
  std::ofstream(dir.path() + "/static-file") << "x";
  std::ofstream(dir.path() + "/tmp") << "x";  // the working directory's tmp is a file
  // The temporary path is derived from this property, so the file named tmp above takes the place
  // of the temporary directory.
  nivra::testutil::ScopedProperty cwd("user.dir", dir.path());
  ScoutHost h;
  BlogRunTime runTime;
  // The static root comes from the host's run time data, which here names a plain file, so both
  // directories fail and the order of the samples can be checked.
  runTime.path = dir.path() + "/static-file";
  h.host().services().setBlogRunTime(runTime);
  StaticFiles files(h.session());
  DirectoryWritableResult r = inspectDirectoryWritable(files);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.samples, (std::vector<std::string>{"static: " + dir.path() + "/static-file (not a directory)",
                                                 "tmp: " + dir.path() + "/tmp (not a directory)"}));
}

}  // namespace
}  // namespace nivra::pathscout
