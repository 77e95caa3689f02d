/*
 * Checks the trimming, integer parsing, ASCII case, replacing and splitting helpers, mostly with
 * tables of inputs and expected results run through one loop. The rows concentrate on the edges:
 * limits of the integer types, characters next to the letter ranges, bytes outside ASCII, and
 * empty texts. Failure messages carry the input, so the broken row can be found.
 */
#include "session/base/text.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"

namespace nivra::text {
namespace {

TEST(Trim, RemovesControlAndSpaceBytesOnly) {
  // The row with NUL bytes needs an explicit length, since a literal would end at the first NUL.
  // Literals are split before "a" because it is a hex digit and would be read as part of the
  // escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\r\n\x01x\x1f\x20", "x"},
      {std::string("\0a\0", 3), "a"},
      {"\x7f" "a\x7f", "\x7f" "a\x7f"},                        // DEL is kept
      {"\xe3\x80\x80" "a\xe3\x80\x80", "\xe3\x80\x80" "a\xe3\x80\x80"},  // U+3000 stays
      {"\xc2\xa0x", "\xc2\xa0x"},                               // U+00A0 stays
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(IsBlank, Cases) {
  // The explicit types here and below pick each overload in turn, down to plain literals at the
  // end.
  EXPECT_TRUE(isBlank(std::string_view("")));
  EXPECT_TRUE(isBlank(std::string_view(" \t\n")));
  EXPECT_FALSE(isBlank(std::string_view(" x ")));
  EXPECT_FALSE(isBlank(std::string_view("\xe3\x80\x80")));
  EXPECT_TRUE(isBlank(std::optional<std::string>()));
  EXPECT_TRUE(isBlank(std::optional<std::string>("  ")));
  EXPECT_FALSE(isBlank(std::optional<std::string>("a")));
  EXPECT_TRUE(isBlank(std::string(" \r")));
  EXPECT_FALSE(isBlank("x"));
  EXPECT_TRUE(isBlank(""));
}

TEST(ParseInt32, Table) {
  // Both limits stand next to the first value beyond them. Leading zeros do not mean octal, and
  // blanks, separators, exponents and prefixes are refused instead of ending the number early.
  struct Case {
    const char* in;
    std::optional<int32_t> out;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // Arabic-Indic digit three
      {"1.0", std::nullopt},
  };
  // The quotes in the message make leading and trailing blanks visible.
  for (const Case& c : cases) EXPECT_EQ(parseInt32(c.in), c.out) << '"' << c.in << '"';
}

TEST(ParseInt64, Table) {
  // 18446744073709551616 is 2 to the power 64, which would wrap to 0 in the unsigned accumulator
  // if overflow were noticed only afterwards.
  struct Case {
    const char* in;
    std::optional<int64_t> out;
  } cases[] = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"2147483648", 2147483648LL},
      {"+0", 0},
      {"", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInt64(c.in), c.out) << '"' << c.in << '"';
}

TEST(ParseIntOrThrow, MessageQuotesTheInput) {
  EXPECT_EQ(parseInt32OrThrow("-12"), -12);
  EXPECT_EQ(parseInt64OrThrow("12345678901"), 12345678901LL);
  try {
    // The leading blank makes this fail, and the message must show it untrimmed.
    parseInt32OrThrow(" 80");
    FAIL() << "no error";
  } catch (const NumberFormatError& e) {
    EXPECT_STREQ(e.what(), "For input string: \" 80\"");
  }
  EXPECT_THROW(parseInt64OrThrow(""), NumberFormatError);
  // EXPECT_THROW also accepts derived types, so this holds callers to being able to catch a number
  // error as an ArgumentError.
  EXPECT_THROW(parseInt32OrThrow("2147483648"), ArgumentError);
}

TEST(AsciiCase, MapsOnlyAsciiLetters) {
  // The characters @ and [ enclose A to Z, and ` and { enclose a to z, so a range that is one too
  // wide shows up here.
  EXPECT_EQ(toLowerAscii("HeLLo-Z@[`{"), "hello-z@[`{");
  EXPECT_EQ(toUpperAscii("hello-a@[`{"), "HELLO-A@[`{");
  // Non-ASCII bytes (here "İ" and "é") are left alone.
  EXPECT_EQ(toLowerAscii("\xc4\xb0\xc3\x89X"), "\xc4\xb0\xc3\x89x");
  EXPECT_EQ(toUpperAscii("\xc3\xa9i"), "\xc3\xa9I");
}

TEST(AsciiCase, EqualsAndContains) {
  // "@" and "`" differ by 0x20, just as "A" and "a" do, and so do "[" and "{"; folding case by
  // masking that bit would wrongly call them equal.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } eq[] = {
      {"Content-Type", "content-TYPE", true}, {"", "", true},     {"a", "ab", false},
      {"\xc3\xa9", "\xc3\x89", false},         {"@", "`", false}, {"[", "{", false},
  };
  for (const Case& c : eq) EXPECT_EQ(equalsIgnoreCaseAscii(c.a, c.b), c.equal) << c.a << " " << c.b;

  EXPECT_TRUE(containsIgnoreCaseAscii("Mozilla/5.0 (iPhone)", "IPHONE"));
  EXPECT_TRUE(containsIgnoreCaseAscii("abc", ""));
  // The match starts at index 1, after the attempt at 0 has already matched two characters.
  EXPECT_TRUE(containsIgnoreCaseAscii("aaab", "AAB"));
  EXPECT_FALSE(containsIgnoreCaseAscii("ab", "abc"));
  EXPECT_FALSE(containsIgnoreCaseAscii("android", "iphone"));
}

TEST(ReplaceAll, Table) {
  // In "aaa" the match at 0 uses up two characters and the search resumes at 2, leaving a single
  // "a": the result is "ba".
  struct Case {
    const char *s, *from, *to, *out;
  } cases[] = {
      {"a.b.c", ".", "/", "a/b/c"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
      {"xx", "x", "", ""},
      {"a", "a", "aa", "aa"},  // the replacement is not scanned again
  };
  for (const Case& c : cases) EXPECT_EQ(replaceAll(c.s, c.from, c.to), c.out) << c.s;
  EXPECT_THROW(replaceAll("a", "", "b"), ArgumentError);
}

TEST(Split, Table) {
  using V = std::vector<std::string>;
  // Leading, trailing and doubled separators each yield an empty piece; "a::b::" has two
  // separators and so three pieces.
  struct Case {
    const char *s, *sep;
    V out;
  } cases[] = {
      {"", ",", V{""}},
      {"a", ",", V{"a"}},
      {"a,b,c", ",", V{"a", "b", "c"}},
      {",a,", ",", V{"", "a", ""}},
      {"a,,b", ",", V{"a", "", "b"}},
      {"a::b::", "::", V{"a", "b", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.s, c.sep), c.out) << c.s;
  EXPECT_THROW(split("a", ""), ArgumentError);
}

}  // namespace
}  // namespace nivra::text
