/*
 * Checks the limits on stored settings and the splitting of the extra paths. The cases go through
 * read() or set fields directly, so the splitting is also tested on text that was never
 * normalized.
 */
#include "pathscout/common/path_scout_config.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

// Returns a copy, since normalized() hands back a reference to a temporary.
PathScoutConfig read(const char* stored) { return json::fromText<PathScoutConfig>(stored).normalized(); }

TEST(PathScoutConfig, NormalisedIntoRange) {
  PathScoutConfig c = read(R"({"maxPages":0,"timeoutSeconds":99})");
  EXPECT_EQ(c.maxPages, 1);
  EXPECT_EQ(c.timeoutSeconds, 30);
  EXPECT_TRUE(c.requireCanonical && c.requireH1 && c.checkDuplicateMeta && c.checkLengthGuidance);
  EXPECT_EQ(c.userAgent, "Nivra PathScout/4.0");
  EXPECT_EQ(c.extraPaths, "");
  EXPECT_EQ(read(R"({"maxPages":99,"timeoutSeconds":1})").maxPages, 50);
  EXPECT_EQ(read(R"({"userAgent":"   "})").userAgent, "Nivra PathScout/4.0");
  EXPECT_EQ(read(R"({"userAgent":null})").userAgent, "Nivra PathScout/4.0");
  EXPECT_EQ(read(R"({"userAgent":"  MyBot/1 "})").userAgent, "MyBot/1");
  EXPECT_EQ(read(("{\"userAgent\":\"" + std::string(130, 'u') + "\"}").c_str()).userAgent, std::string(120, 'u'));
  EXPECT_EQ(PathScoutConfig::defaults().maxPages, 12);
  EXPECT_EQ(PathScoutConfig::defaults().timeoutSeconds, 12);
}

TEST(PathScoutConfig, ExtraPathList) {
  PathScoutConfig c;
  // Mixes all separators: the lone "\r" ends the comment, so the mail link is an entry of its own,
  // and the second "about" is a repeat.
  c.extraPaths = "about,/archive\r\nhttps://blog.example/x\n#comment\rmailto:a@b.example\nabout, //cdn/x ,,";
  EXPECT_EQ(c.extraPathList(), (std::vector<std::string>{"/about", "/archive", "https://blog.example/x"}));
  c.extraPaths = "   ";
  EXPECT_TRUE(c.extraPathList().empty());
  c.extraPaths.reset();
  EXPECT_TRUE(c.extraPathList().empty());
}

TEST(PathScoutConfig, LongExtraPathsAreCutBeforeTheyAreSplit) {
  PathScoutConfig c;
  // The cut keeps 1995 letters, the comma and "/abc", 2000 in all. The first path then gains a
  // slash, giving 1996.
  c.extraPaths = std::string(1995, 'a') + ",/abcdefgh";  // 2005 characters
  c.normalized();
  EXPECT_EQ(c.extraPaths->size(), 2000u);
  std::vector<std::string> paths = c.extraPathList();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].size(), 1996u);
  EXPECT_EQ(paths[1], "/abc");
}

}  // namespace
}  // namespace nivra::pathscout
