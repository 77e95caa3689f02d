/*
 * Checks the media walk against real files in a scratch directory, so that the file system itself
 * resolves the links, while the containment rule is tested on bare paths that need not exist. The
 * tests build a tree with one helper, run the walk or a single read, and compare names that the
 * other helper has made relative and sorted. Each test that touches the disk makes its own
 * directory, so none depends on another.
 */
#include "vaultkeep/export/media_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "session/base/errors.h"
#include "session/base/security.h"
#include "session/base/test_util.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed, and so flushed, at the end of this statement, before a walk
  // can measure the file.
  std::ofstream(p, std::ios::binary) << content;
}

std::vector<std::string> relative(const fs::path& root, const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  fs::path canonicalRoot = fs::canonical(root);
  for (const fs::path& f : files) out.push_back(toAttachedRelativePath(canonicalRoot, f));
  // The walk follows the order in which the system lists entries, so the names are sorted before
  // they meet a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MediaFiles, InsideTheRoot) {
  struct Case {
    const char* file;
    const char* root;
    bool inside;
  };
  // "attached2" begins with the root's own text, which a plain string prefix test would accept;
  // the root's trailing slash must make no difference.
  const Case cases[] = {
      {"/blog/attached/a.png", "/blog/attached", true},
      {"/blog/attached", "/blog/attached", true},
      {"/blog/attached/a/b/c.png", "/blog/attached/", true},
      {"/blog/attached2/a.png", "/blog/attached", false},
      {"/blog/attache", "/blog/attached", false},
      {"/blog", "/blog/attached", false},
      {"/other/attached/a.png", "/blog/attached", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isInsideRoot(c.file, c.root), c.inside) << c.file << " in " << c.root;
}

TEST(MediaFiles, WalkFollowsLinksButNeverLeavesTheRootNorRepeats) {
  testutil::ScopedTempDir dir;
  fs::path blog = fs::path(dir.path()) / "blog";
  fs::path root = blog / "attached";
  write(root / "a" / "b.avif", "avif");
  write(root / "photo.JPG", "jpeg bytes");
  write(root / "deep" / "x" / "y" / "README", "readme");
  write(blog / "attached2" / "secret.txt", "sibling");
  write(dir.path() + "/outside.txt", "outside");
  fs::create_symlink(dir.path() + "/outside.txt", root / "leak.txt");       // points out: skipped
  fs::create_symlink(blog / "attached2", root / "sibling");                  // points out: skipped
  fs::create_symlink(root / "photo.JPG", root / "a" / "same-photo.jpg");     // same file: once
  fs::create_symlink(root, root / "deep" / "loop");                          // loop: entered once
  fs::create_symlink(root / "gone.png", root / "dangling.png");              // dangling: skipped
  fs::create_symlink(root / "deep", root / "deep-again");                    // same directory

  std::vector<fs::path> files = collectMediaFiles(root);
  // README is named deep/x/y/README whichever of "deep" and "deep-again" the walk meets first,
  // because the name comes from the canonical form.
  EXPECT_EQ(relative(root, files), (std::vector<std::string>{"a/b.avif", "deep/x/y/README", "photo.JPG"}));
  MediaStats stats = countMediaFiles(root);
  EXPECT_EQ(stats.files, 3);
  // 4 bytes for "avif", 10 for "jpeg bytes" and 6 for "readme"; a link counted as a file of its
  // own would raise both totals.
  EXPECT_EQ(stats.bytes, 4 + 10 + 6);
}

TEST(MediaFiles, AMissingRootHasNoMedia) {
  testutil::ScopedTempDir dir;
  EXPECT_TRUE(collectMediaFiles(fs::path(dir.path()) / "attached").empty());
  MediaStats stats = countMediaFiles(fs::path(dir.path()) / "attached");
  EXPECT_EQ(stats.files, 0);
  EXPECT_EQ(stats.bytes, 0);
}

TEST(MediaFiles, RelativePathsAndOneReadOfAFile) {
  testutil::ScopedTempDir dir;
  fs::path root = fs::path(dir.path()) / "attached";
  write(root / "中文" / "图 1.png", "picture");
  fs::path canonicalRoot = fs::canonical(root);
  EXPECT_EQ(toAttachedRelativePath(canonicalRoot, root / "中文" / "图 1.png"), "中文/图 1.png");
  write(dir.path() + "/elsewhere.png", "x");
  try {
    toAttachedRelativePath(canonicalRoot, dir.path() + "/elsewhere.png");
    FAIL() << "a file outside the root";
  } catch (const IoError& e) {
    // The message holds the canonical path, so the expected text is resolved too; the two could
    // differ where the temporary directory is reached through a link.
    EXPECT_EQ(std::string(e.what()),
              "Media file is outside attached root: " + fs::canonical(dir.path() + "/elsewhere.png").string());
  }
  MediaFileFacts facts = readMediaFile(root / "中文" / "图 1.png");
  EXPECT_EQ(facts.size, 7);
  EXPECT_EQ(facts.sha256, SecurityUtils::sha256("picture"));
  // The bound is in milliseconds and lies in 2020; a present-day time given in seconds would be
  // about a thousand times too small to pass.
  EXPECT_GT(facts.lastModified, 1600000000000);
  EXPECT_THROW(readMediaFile(root / "missing.png"), IoError);
}

}  // namespace
}  // namespace nivra::vaultkeep
