// Which requests the development host answers at all.
#include "testhost/devhost/request_guard.h"

#include <gtest/gtest.h>

namespace nivra::testhost::devhost {
namespace {

// Feeds isOwnHost directly, covering own names, a missing port, look-alike names and malformed
// ports.
TEST(RequestGuardTest, TheHostHeaderMustNameThisHost) {
  struct Case {
    const char* host;
    int port;
    bool own;
  };
  const Case cases[] = {
      {"127.0.0.1:8600", 8600, true},    {"localhost:8600", 8600, true},
      {"LocalHost:8600", 8600, true},    {"[::1]:8600", 8600, true},
      {"127.0.0.1", 80, true},           {"[::1]", 80, true},
      {"127.0.0.1", 8600, false},        {"127.0.0.1:8601", 8600, false},
      {"127.0.0.1:80", 8600, false},     {"evil.example:8600", 8600, false},
      {"127.0.0.1.nip.io:8600", 8600, false}, {"localhost.:8600", 8600, false},
      {"127.0.0.2:8600", 8600, false},   {"[::2]:8600", 8600, false},
      {"::1:8600", 8600, false},         {"127.0.0.1:+8600", 8600, false},
      {"127.0.0.1: 8600", 8600, false},  {"127.0.0.1:", 8600, false},
      {"127.0.0.1:8600/", 8600, false},  {"", 8600, false},
      {"user@127.0.0.1:8600", 8600, false},
  };
  // The host is printed because a failed EXPECT does not stop the loop, and the message would not
  // show which row failed.
  for (const Case& c : cases) EXPECT_EQ(isOwnHost(c.host, c.port), c.own) << c.host;
}

TEST(RequestGuardTest, OriginsMustBeThisHostOverHttp) {
  EXPECT_TRUE(isOwnOrigin("http://127.0.0.1:8600", 8600));
  EXPECT_TRUE(isOwnOrigin("http://localhost:8600", 8600));
  // Covers the scheme's case and the bracketed name in one go.
  EXPECT_TRUE(isOwnOrigin("HTTP://[::1]:8600", 8600));
  EXPECT_FALSE(isOwnOrigin("https://127.0.0.1:8600", 8600));
  EXPECT_FALSE(isOwnOrigin("http://evil.example", 8600));
  // After the scheme is cut, the port text is "8600/", which is not digits only.
  EXPECT_FALSE(isOwnOrigin("http://127.0.0.1:8600/", 8600));
  // Browsers send the word null for an opaque origin; it is shorter than the scheme and so fails
  // the length check.
  EXPECT_FALSE(isOwnOrigin("null", 8600));
  // Exactly as long as the scheme, so this row holds the length comparison to refusing an empty
  // rest.
  EXPECT_FALSE(isOwnOrigin("http://", 8600));
}

// Runs the whole decision, with absent headers given as std::nullopt and the port fixed at 8600.
TEST(RequestGuardTest, ForeignHostsAndOtherSitesChangesAreRefused) {
  struct Case {
    const char* method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    int status;  // 0: answered
  };
  const Case cases[] = {
      {"GET", "127.0.0.1:8600", std::nullopt, 0},
      {"POST", "127.0.0.1:8600", std::nullopt, 0},  // curl, or a program's own fetch
      {"POST", "localhost:8600", "http://localhost:8600", 0},
      {"POST", "127.0.0.1:8600", "http://localhost:8600", 0},
      {"GET", "127.0.0.1:8600", "http://evil.example", 0},  // reading is no change
      {"HEAD", "127.0.0.1:8600", "http://evil.example", 0},
      {"POST", "127.0.0.1:8600", "http://evil.example", 403},
      {"DELETE", "127.0.0.1:8600", "null", 403},
      {"OPTIONS", "127.0.0.1:8600", "http://evil.example", 403},
      {"GET", "evil.example:8600", std::nullopt, 421},
      {"POST", "evil.example:8600", "http://evil.example:8600", 421},
      {"GET", std::nullopt, std::nullopt, 421},
  };
  for (const Case& c : cases) {
    auto refusal = guardRequest(c.method, c.host, c.origin, 8600);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status)
        << c.method << " " << c.host.value_or("-") << " " << c.origin.value_or("-");
  }
  // Fixes the exact wording, with the port filled in three times.
  EXPECT_EQ(guardRequest("GET", "evil.example", std::nullopt, 8600)->text,
            "This development host answers only requests for 127.0.0.1:8600, localhost:8600 or "
            "[::1]:8600.\n");
}

}  // namespace
}  // namespace nivra::testhost::devhost
