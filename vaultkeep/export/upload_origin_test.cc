#include "vaultkeep/export/upload_origin.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

TEST(UploadOrigin, OnlyTheBlogsOwnLocationPasses) {
  const std::string own = "http://blog.example:8600/admin/plugins/vaultkeep/siteImportPreview";
  struct Case {
    std::string source;
    bool passes;
  };
  const Case cases[] = {
      {"/upload/files/site.zip", true},
      {"/upload/files/site.zip?name=a%20b", true},
      {"/", true},
      {"//evil.example/site.zip", false},
      {"/\\evil.example/site.zip", false},
      {"/upload\\..\\x.zip", false},
      {"/upload/files/a b.zip", false},
      {"/upload/\n/x.zip", false},
      {"upload/files/site.zip", false},
      {"http://blog.example:8600/upload/files/site.zip", true},
      {"HTTP://BLOG.EXAMPLE:8600/upload/files/site.zip", true},
      {"http://blog.example:08600/upload/files/site.zip", true},
      {"https://blog.example:8600/upload/files/site.zip", false},
      {"http://blog.example/upload/files/site.zip", false},
      {"http://blog.example:8601/upload/files/site.zip", false},
      {"http://evil.example:8600/upload/files/site.zip", false},
      {"http://blog.example:8600@evil.example/site.zip", false},
      {"http://evil.example@blog.example:8600/site.zip", false},
      {"http://user:pw@blog.example:8600/site.zip", false},
      {"http://blog.example.evil.example:8600/site.zip", false},
      {"http://blog.example:99999/site.zip", false},
      {"http://blog.example:86a0/site.zip", false},
      {"ftp://blog.example:8600/site.zip", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"http:/upload/files/site.zip", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOwnUploadLocation(c.source, own), c.passes) << c.source;
}

TEST(UploadOrigin, DefaultPortsAreTheSameSpelledOrNot) {
  EXPECT_TRUE(isOwnUploadLocation("http://blog.example:80/x.zip", "http://blog.example/admin"));
  EXPECT_TRUE(isOwnUploadLocation("http://blog.example/x.zip", "http://blog.example:80/admin"));
  EXPECT_TRUE(isOwnUploadLocation("https://blog.example:443/x.zip", "https://blog.example/admin"));
  EXPECT_FALSE(isOwnUploadLocation("https://blog.example:80/x.zip", "https://blog.example/admin"));
  EXPECT_TRUE(isOwnUploadLocation("http://[::1]:8600/x.zip", "http://[::1]:8600/admin"));
  EXPECT_FALSE(isOwnUploadLocation("http://127.0.0.1:8600/x.zip", "http://[::1]:8600/admin"));
}

TEST(UploadOrigin, WithoutAnAddressOfItsOwnOnlyPathsPass) {
  EXPECT_TRUE(isOwnUploadLocation("/upload/x.zip", std::nullopt));
  EXPECT_FALSE(isOwnUploadLocation("http://blog.example/x.zip", std::nullopt));
  EXPECT_FALSE(isOwnUploadLocation("http://blog.example/x.zip", "not a url"));
  EXPECT_FALSE(isOwnUploadLocation("http://blog.example/x.zip", "http://evil@blog.example/"));
}

}  // namespace
}  // namespace nivra::vaultkeep
