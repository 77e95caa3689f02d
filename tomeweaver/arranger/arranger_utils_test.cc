/*
 * Pins the arranger's text helpers with tables of inputs and expected results. Each table is
 * walked by one loop, and the failure message carries the input, so a failing row can be found
 * without a debugger. The checks use EXPECT, so one failing row does not hide those after it. The
 * tests share no data and can run in any order.
 */
#include "tomeweaver/arranger/arranger_utils.h"

#include <gtest/gtest.h>

namespace nivra::tomeweaver {
namespace {

TEST(ArrangerUtilsTest, IdString) {
  // Covers three outcomes: whole numbers rewritten, values outside 32 bits clamped, and everything
  // else returned exactly as given. "-0.0" gives "0" because the value is cast to an integer
  // before printing, which drops the sign.
  const std::pair<const char*, const char*> cases[] = {
      {"3", "3"},
      {"3.0", "3"},
      {" 7 ", "7"},
      {"\t7\n", "7"},
      {"1e2", "100"},
      {"+4", "4"},
      {"-12.000", "-12"},
      {"-0.0", "0"},
      {"007", "7"},
      {"2147483647", "2147483647"},
      {"2147483648", "2147483647"},
      {"1e20", "2147483647"},
      {"-2147483649", "-2147483648"},
      {"-1e20", "-2147483648"},
      {"3.5", "3.5"},
      {"abc", "abc"},
      {"", ""},
      {"  ", "  "},
      {"3 4", "3 4"},
      {"12abc", "12abc"},
      {"NaN", "NaN"},
      {"Infinity", "Infinity"},
      {"null", "null"},
      {"{\"a\":1}", "{\"a\":1}"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ArrangerUtils::idString(input), expected) << "input [" << input << "]";
  }
}

TEST(ArrangerUtilsTest, SelectedStringSet) {
  struct Case {
    const char* stored;  // JSON text; nullptr for an absent value
    IdSet expected;
  };
  // The mixed array shows several rules at once: 2 and "2.0" merge, null is skipped and 1e2
  // becomes "100", so six elements leave four ids. An empty string is not null, so it yields a set
  // holding one empty id, unlike [] which yields an empty set.
  const Case cases[] = {
      {nullptr, {}},
      {"null", {}},
      {"\"3\"", {"3"}},
      {"3", {"3"}},
      {"3.0", {"3"}},
      {"\"3.0\"", {"3"}},
      {"\" 3 \"", {"3"}},
      {"\"3.5\"", {"3.5"}},
      {"true", {"true"}},
      {"\"\"", {""}},
      {"[\"3\"]", {"3"}},
      {"[3.0]", {"3"}},
      {"[\"1\", 2, \"2.0\", null, 1e2, false]", {"1", "2", "100", "false"}},
      {"[]", {}},
      {"[[1]]", {"[1]"}},
      {"{\"id\":3}", {"{\"id\":3}"}},
  };
  for (const Case& c : cases) {
    // A default-built Json is null, so an absent value and the JSON text null take the same early
    // return.
    json::Json stored = c.stored ? json::parse(c.stored) : json::Json();
    EXPECT_EQ(ArrangerUtils::selectedStringSet(stored), c.expected)
        << "stored " << (c.stored ? c.stored : "(absent)");
  }
}

TEST(ArrangerUtilsTest, IdText) {
  EXPECT_EQ(ArrangerUtils::idText(12), "12");
  EXPECT_EQ(ArrangerUtils::idText(-3), "-3");
  EXPECT_EQ(ArrangerUtils::idText(std::nullopt), "null");
}

TEST(ArrangerUtilsTest, StringValue) {
  // Absent, empty and blank values all give the fallback, while " x " keeps its spaces because
  // trimming only decides blankness.
  EXPECT_EQ(ArrangerUtils::stringValue(std::nullopt, "fb"), "fb");
  EXPECT_EQ(ArrangerUtils::stringValue(std::string(""), "fb"), "fb");
  EXPECT_EQ(ArrangerUtils::stringValue(std::string(" \t "), "fb"), "fb");
  EXPECT_EQ(ArrangerUtils::stringValue(std::string(" x "), "fb"), " x ");
  // Only characters up to U+0020 count as blank.
  EXPECT_EQ(ArrangerUtils::stringValue(std::string("\u3000"), "fb"), "\u3000");
}

TEST(ArrangerUtilsTest, ToActionUri) {
  const std::pair<const char*, const char*> cases[] = {
      {"/sort/travel.html", "/sort/travel"},
      {"/12.html", "/12"},
      {"/index.action", "/index"},
      {"/a.action.html", "/a"},
      {"/a.html.html", "/a"},
      // ".html" goes second: an ".action" it leaves behind stays.
      {"/a.act.htmlion", "/a.action"},
      {"/sort/travel", "/sort/travel"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ArrangerUtils::toActionUri(input), expected) << input;
  }
}

TEST(ArrangerUtilsTest, TypePageAndAlias) {
  struct Case {
    const char* path;
    bool typePage;
    const char* alias;
  };
  // With two "sort/" parts only the first is cut: "/x/sort/a/sort/b" leaves "a/sort/b", which
  // becomes "asortb" once the slashes go. "/sorted" has no slash after "sort", so it is no
  // category page and its alias comes from the whole path.
  const Case cases[] = {
      {"/sort/travel", true, "travel"},
      {"/sort/travel/2", true, "travel2"},
      {"/sort/travel.html", true, "travel"},
      {"/x/sort/a/sort/b", true, "asortb"},
      {"sort/", true, ""},
      {"/12", false, "12"},
      {"/a/b.html", false, "ab"},
      {"/sorted", false, "sorted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArrangerUtils::isTypePage(c.path), c.typePage) << c.path;
    EXPECT_EQ(ArrangerUtils::extractTypeAlias(c.path), c.alias) << c.path;
  }
}

TEST(ArrangerUtilsTest, PercentEncode) {
  // Encoding works byte by byte, so the three-byte UTF-8 character gives three escapes. "%" itself
  // is escaped, so text that is already encoded would be encoded again.
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"12&x=1", "12%26x%3D1"},
      {"12#top", "12%23top"},
      {"a b+c", "a%20b%2Bc"},
      {"50%", "50%25"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ArrangerUtils::percentEncode(input), expected) << input;
  }
}

}  // namespace
}  // namespace nivra::tomeweaver
