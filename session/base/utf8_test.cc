#include <gtest/gtest.h>

#include "session/base/text.h"

namespace nivra::text {
namespace {

const std::string kFffd = "\xef\xbf\xbd";

TEST(Utf16Length, Table) {
  struct Case {
    std::string in;
    size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xc3\xa9", 1},                  // é
      {"\xe4\xb8\xad\xe6\x96\x87", 2},  // 中文
      {"\xf0\x9f\x98\x80", 2},          // U+1F600
      {"a\xf0\x9f\x98\x80z", 4},
      {"\xff", 1},
      {"\x80\x80", 2},
      {"\xe4\xb8", 2},          // truncated: each byte counts
      {"\xf0\x9f\x98", 3},
      {"\xc0\xaf", 2},          // overlong
      {"\xed\xa0\x80", 3},      // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(utf16Length(c.in), c.units) << c.in;
}

TEST(Utf16Prefix, NeverSplitsASurrogatePair) {
  const std::string emoji = "\xf0\x9f\x98\x80";
  struct Case {
    std::string in;
    size_t units;
    std::string out;
  } cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 10, "abc"},
      {"a" + emoji + "b", 1, "a"},
      {"a" + emoji + "b", 2, "a"},  // the pair would straddle the cut
      {"a" + emoji + "b", 3, "a" + emoji},
      {"a" + emoji + "b", 4, "a" + emoji + "b"},
      {"\xe4\xb8\xad\xe6\x96\x87", 1, "\xe4\xb8\xad"},
      {"a\xe4\xb8", 2, "a\xe4"},  // invalid bytes are one unit each
      {"\xff\xfe", 1, "\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16Prefix(c.in, c.units), c.out) << c.in << " " << c.units;
}

TEST(LessInUtf16Order, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"a", "b", true},
      {"b", "a", false},
      {"a", "a", false},
      {"a", "ab", true},
      {"", "a", true},
      {"media/a", "media/b", true},
      {"Z", "a", true},                       // upper case first, as code units
      {"\xe4\xb8\xad", "\xf0\x9f\x8c\xb1", true},  // U+4E2D before U+1F331
      {"\xf0\x9f\x8c\xb1", "\xef\xbc\xa1", true},  // a pair (D83C) before U+FF21
      {"\xef\xbc\xa1", "\xf0\x9f\x8c\xb1", false},
      {"\xee\x80\x80", "\xf0\x90\x80\x80", false},  // U+E000 after U+10000
      {"x\xf0\x9f\x8c\xb1", "x\xef\xbf\xbd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(lessInUtf16Order(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST(Utf8Validity, Table) {
  struct Case {
    std::string in;
    bool valid;
    std::string sanitized;
  } cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", true, "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
      {"\xef\xbf\xbf", true, "\xef\xbf\xbf"},          // U+FFFF
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
      {"\xed\x9f\xbf", true, "\xed\x9f\xbf"},          // U+D7FF
      {"a\xffz", false, "a" + kFffd + "z"},
      {"\x80", false, kFffd},
      {"\xc0\xaf", false, kFffd + kFffd},               // overlong "/", C0 never valid
      {"\xc1\xbf", false, kFffd + kFffd},
      {"\xe0\x80\xaf", false, kFffd + kFffd + kFffd},   // overlong 3-byte
      {"\xed\xa0\x80", false, kFffd + kFffd + kFffd},   // surrogate D800
      {"\xf0\x8f\xbf\xbf", false, kFffd + kFffd + kFffd + kFffd},  // overlong 4-byte
      {"\xf4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xf5\x80", false, kFffd + kFffd},
      // A lead byte and the continuation bytes that fit it are one maximal subpart.
      {"\xe4\xb8" "a", false, kFffd + "a"},
      {"\xf0\x9f\x98" "a", false, kFffd + "a"},
      {"\xf0\x9f\x98", false, kFffd},
      {"\xe4\xb8\xe4\xb8\xad", false, kFffd + "\xe4\xb8\xad"},
      {"\xc3", false, kFffd},
      {"\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", false, kFffd + kFffd + kFffd + kFffd + "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidUtf8(c.in), c.valid) << c.in;
    EXPECT_EQ(sanitizeUtf8(c.in), c.sanitized) << c.in;
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
  }
}

}  // namespace
}  // namespace nivra::text
