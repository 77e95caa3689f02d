/*
 * Checks the link rule from a table, then both collectors against a small real directory tree. The
 * fixture writes the files and hands their root to the host as the blog's run time; each test then
 * builds StaticFiles and a LocalAssets on top of it, so answers remembered in one test cannot
 * reach another.
 */
#include "pathscout/articles/local_assets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pathscout/testing/scout_host.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using testing::ScoutHost;

TEST(LocalAssets, LocalFileLinkTable) {
  // The extension cases sit just outside the limits: one character is too short, nine are too
  // many. "/attached/noext" shows that this prefix needs no extension.
  struct Case {
    const char* link;
    bool local;
  } cases[] = {
      {"/attached/a.png", true},      {"/attached/noext", true},  {"/ATTACHED/x", true},
      {"/files/doc.pdf", true},       {"/about", false},          {"/post.HTML", true},
      {"/a.x", false},                {"/a.abcdefghi", false},    {"/a.mp4", true},
      {"https://cdn.example/a.png", false}, {"//cdn/a.png", false}, {"data:image/png;base64,x", false},
      {"#top", false},                {"./a.png", false},         {"../a.png", false},
      {"a.png", false},               {"", false},                {"  ", false},
      {"mailto:x@y.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shouldCheckAsLocalAsset(c.link), c.local) << c.link;
}

class LocalAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/blog";
    fs::create_directories(root_ + "/attached/图片");
    // The tree includes a name without extension and one with non-ASCII characters, so that
    // present files of both kinds are covered.
    for (const char* f : {"/attached/here.png", "/attached/图片/在.png", "/attached/doc", "/style.css"}) {
      // The stream is a temporary, closed at the end of the statement, so the file is complete
      // before a test looks for it.
      std::ofstream(root_ + f) << "x";
    }
    BlogRunTime runTime;
    runTime.path = root_;
    h_.host().services().setBlogRunTime(runTime);
  }

  // Destroyed last, after the host that was given a path inside it.
  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  std::string root_;
};

TEST_F(LocalAssetsTest, HtmlLinksAreJudgedBySrcThenHref) {
  StaticFiles files(h_.session());
  // Holds a reference to files, which therefore has to be declared first.
  LocalAssets assets(files);
  SampleSet samples;
  int64_t missing = assets.collectHtmlBrokenLocalAssets(
      "<p><img src=\"/attached/here.png\"><img src='/attached/gone.png?w=10#x'>"
      "<a href=\"/files/gone.pdf\">pdf</a><a href=\"/about\">page</a>"
      "<img src=\"https://cdn.example/gone.png\"><a href=\"/attached/doc\">doc</a>"
      "<video src=\"/attached/gone.mp4\" href=\"/attached/here.png\"></video>"
      "<a href=\"/attached/图片/在.png\">在</a><a href=\"/attached/图片/不在.png\">不在</a>"
      "<img src=\"/attached/gone.png\"><a href=\"/x/../../etc/passwd.txt\">climb</a></p>",
      samples);
  // Missing are gone.png twice, gone.pdf, gone.mp4, 不在.png and the climbing link: six links but
  // five samples, since the repeat is kept once. The video counts by its src although its href
  // names a present file.
  EXPECT_EQ(missing, 6);
  EXPECT_EQ(samples.items(), (std::vector<std::string>{"/attached/gone.png", "/files/gone.pdf", "/attached/gone.mp4",
                                                       "/attached/图片/不在.png", "/x/../../etc/passwd.txt"}));
}

TEST_F(LocalAssetsTest, MarkdownLinksAndImages) {
  StaticFiles files(h_.session());
  LocalAssets assets(files);
  SampleSet samples;
  int64_t missing = assets.collectMarkdownBrokenLocalAssets(
      "![ok](/attached/here.png) ![gone](/attached/gone.png \"a title\") [doc](/files/x.pdf#p2)\n"
      "[site](https://example.com/a.png) [page](/about) [spaced](/attached/a b.png)",
      samples);
  // gone.png and x.pdf, the latter without its "#p2". The spaced target does not match the link
  // pattern, so it is not counted.
  EXPECT_EQ(missing, 2);
  EXPECT_EQ(samples.items(), (std::vector<std::string>{"/attached/gone.png", "/files/x.pdf"}));
}

TEST_F(LocalAssetsTest, RefusedHtmlIsAnError) {
  StaticFiles files(h_.session());
  LocalAssets assets(files);
  SampleSet samples;
  std::string deep;
  // The divs are never closed, so they nest 9000 deep, beyond what the parser accepts.
  for (int i = 0; i < 9000; ++i) deep += "<div>";
  EXPECT_THROW(assets.collectHtmlBrokenLocalAssets(deep, samples), ArgumentError);
}

}  // namespace
}  // namespace nivra::pathscout
