// The static directory from the host's BLOG_RUN_TIME answer and the files links
// name inside it, over a real connection to the stand-in host.
#include "pathscout/articles/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "pathscout/testing/scout_host.h"
#include "session/base/errors.h"
#include "session/base/path_kit.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using testing::ScoutHost;

// Gives each test a blog directory with one file in it, plus a file beside the directory that no
// link may reach.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/blog";
    fs::create_directories(root_ + "/attached");
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // test runs.
    std::ofstream(root_ + "/attached/a.png") << "png";
    std::ofstream(dir_.path() + "/outside.txt") << "secret";
    BlogRunTime runTime;
    // The blanks around the path make every comparison with root_ also a check of the trimming.
    runTime.path = "  " + root_ + "  ";
    h_.host().services().setBlogRunTime(runTime);
  }

  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  std::string root_;
};

TEST_F(StaticFilesTest, RootComesFromTheHostOnce) {
  StaticFiles files(h_.session());
  EXPECT_EQ(files.staticRoot(), root_);
  EXPECT_EQ(files.staticRoot(), root_);
  // Resolving a link needs the root too, so the single request counted below covers both methods.
  files.staticFile("/attached/a.png");
  EXPECT_EQ(h_.host().received("BLOG_RUN_TIME").size(), 1u);
}

TEST_F(StaticFilesTest, LinksResolveInsideTheRootOnly) {
  // One symbolic link leaves the root and one stays inside, which shows that the target decides
  // and not where the link lies.
  fs::create_symlink(dir_.path() + "/outside.txt", root_ + "/escape.txt");
  fs::create_symlink(root_ + "/attached/a.png", root_ + "/alias.png");
  StaticFiles files(h_.session());
  // Expected paths start from the canonical root, since the temporary directory may itself be
  // reached through a symbolic link.
  fs::path canonicalRoot = fs::canonical(root_);
  struct Case {
    const char* link;
    std::optional<fs::path> file;
  } cases[] = {
      {"/attached/a.png", canonicalRoot / "attached/a.png"},
      {"attached/a.png", canonicalRoot / "attached/a.png"},
      {"/attached/missing.png", canonicalRoot / "attached/missing.png"},  // inside, though absent
      {"/attached/../attached/a.png", canonicalRoot / "attached/a.png"},
      {"/alias.png", canonicalRoot / "attached/a.png"},
      {"/../outside.txt", std::nullopt},
      {"/attached/../../outside.txt", std::nullopt},
      {"/escape.txt", std::nullopt},  // a symbolic link out of the root
      {"//etc/passwd", std::nullopt},
      {"/", canonicalRoot},
  };
  // One StaticFiles serves all cases, so those after the first use the cached canonical root.
  for (const Case& c : cases) EXPECT_EQ(files.staticFile(c.link), c.file) << c.link;
}

// The comparison works on text alone, so these paths need not exist. The second case has a
// trailing slash on the root, which is dropped before comparing.
TEST_F(StaticFilesTest, InsideRootTable) {
  EXPECT_TRUE(StaticFiles::isInsideRoot("/srv/blog", "/srv/blog"));
  EXPECT_TRUE(StaticFiles::isInsideRoot("/srv/blog/a", "/srv/blog/"));
  EXPECT_FALSE(StaticFiles::isInsideRoot("/srv/blogger/a", "/srv/blog"));
  EXPECT_FALSE(StaticFiles::isInsideRoot("/srv", "/srv/blog"));
  EXPECT_TRUE(StaticFiles::isInsideRoot("/x", "/"));
}

TEST(StaticRoot, WithoutAPathTheWorkingDirectorysStaticFolder) {
  ScoutHost h;
  BlogRunTime runTime;
  // A path that is present but blank trims to nothing and takes the same fallback as an absent
  // one.
  runTime.path = "  ";
  h.host().services().setBlogRunTime(runTime);
  StaticFiles files(h.session());
  EXPECT_EQ(files.staticRoot(), PathKit::getStaticPath());
}

TEST(StaticRoot, AnErrorAnswerIsRaised) {
  ScoutHost h;
  h.host().script("BLOG_RUN_TIME", testhost::Answer::error());
  StaticFiles files(h.session());
  EXPECT_THROW(files.staticRoot(), StateError);
}

}  // namespace
}  // namespace nivra::pathscout
