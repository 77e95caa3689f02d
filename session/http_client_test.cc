/*
 * Checks the two HTTP client helpers that need no session: the building of a GET record and the
 * decoding of a body as text.
 */
#include "session/http_client.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(HttpClientUtilsTest, GetRequestRecord) {
  struct Case {
    const char* name;
    std::optional<HttpHeaders> headers;
    const char* expected;
  };
  const Case cases[] = {
      {"no headers", std::nullopt,
       R"({"accessUrl":"http://127.0.0.1/a?b=1&c","header":{},"httpMethod":"GET"})"},
      {"headers in order", HttpHeaders{{"X-B", "2"}, {"Accept", "text/html"}},
       R"({"accessUrl":"http://127.0.0.1/a?b=1&c","header":{"X-B":"2","Accept":"text/html"},)"
       R"("httpMethod":"GET"})"},
  };
  for (const Case& c : cases) {
    BaseHttpRequestInfo request = HttpClientUtils::getRequest("http://127.0.0.1/a?b=1&c", c.headers);
    // Written plainly, = and & stay unescaped here.
    EXPECT_EQ(json::writePlain(json::toJson(request)), c.expected) << c.name;
  }
}

TEST(HttpClientUtilsTest, BodyText) {
  EXPECT_EQ(HttpClientUtils::bodyText({}), "");
  EXPECT_EQ(HttpClientUtils::bodyText({'N', 'o', 't', ' ', 'h', 'e', 'r', 'e'}), "Not here");
  // The three-byte character is kept and the stray 0xFF becomes U+FFFD, bytes EF BF BD. The
  // literal is split because "\xADa" would read as one hex escape.
  EXPECT_EQ(HttpClientUtils::bodyText({0xE4, 0xB8, 0xAD, 'a', 0xFF}), "\xE4\xB8\xAD" "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nivra
