#include "session/base/properties.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The C++ literals add a layer of escaping: `\\\n` in a case is one backslash followed by a line
// end, hence a continuation, and `\\\\` is two backslashes in the text.
TEST(Properties, ParseTable) {
  struct Case {
    std::string text;
    Entries entries;
  } cases[] = {
      {"", {}},
      {"\n\n  \n", {}},
      {"a=1", {{"a", "1"}}},
      {"key value", {{"key", "value"}}},
      {"key:value", {{"key", "value"}}},
      {"key = value", {{"key", "value"}}},
      {"key\t:\f value  ", {{"key", "value  "}}},     // trailing blanks stay in the value
      {"key = = v", {{"key", "= v"}}},                // one separator only
      {"key  value = x", {{"key", "value = x"}}},
      {"  indented=yes", {{"indented", "yes"}}},
      {"lonely", {{"lonely", ""}}},
      {"lonely=", {{"lonely", ""}}},
      {"=value", {{"", "value"}}},
      {"url=jdbc\\:mysql\\://host\\:3306/blog", {{"url", "jdbc:mysql://host:3306/blog"}}},
      {"a\\=b=c", {{"a=b", "c"}}},
      {"a\\ b c", {{"a b", "c"}}},
      {"# comment\n! also\n  # indented comment\n\t!x\nk=v", {{"k", "v"}}},
      {"k=v # not a comment", {{"k", "v # not a comment"}}},
      {"a=1\r\nb=2\rc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"list=a,\\\n    b,\\\n\tc", {{"list", "a,b,c"}}},
      {"list=a,\\\r\n  b", {{"list", "a,b"}}},
      {"k=x\\\n#y", {{"k", "x#y"}}},                  // a continued line is no comment
      {"# c \\\nk=v", {{"k", "v"}}},                 // a comment does not continue
      {"k=two\\\\\nz=1", {{"k", "two\\"}, {"z", "1"}}},  // even backslashes: no continuation
      {"k=end\\", {{"k", "end"}}},
      {"k=a\\\n\nz=1", {{"k", "a"}, {"z", "1"}}},     // an empty continuation ends the line
      {"esc=\\t\\n\\r\\f\\q\\\\", {{"esc", "\t\n\r\fq\\"}}},
      {"zh=\\u4e2d", {{"zh", "\xe4\xb8\xad"}}},
      {"mix=\\u00e9\\u0041", {{"mix", "\xc3\xa9" "A"}}},
      {"pair=\\ud83d\\ude00", {{"pair", "\xf0\x9f\x98\x80"}}},
      {"lone=\\ud83dx", {{"lone", "\xef\xbf\xbdx"}}},
      {"utf8=\xe4\xb8\xad\xe6\x96\x87", {{"utf8", "\xe4\xb8\xad\xe6\x96\x87"}}},
      {"\\u0041key=v", {{"Akey", "v"}}},
      {"a=1\nb=2\na=3", {{"a", "3"}, {"b", "2"}}},    // replaced in place
  };
  // The entries are compared in order, so a replaced key that moved to the end would fail: a=1,
  // b=2, a=3 must give a first.
  for (const Case& c : cases) {
    EXPECT_EQ(Properties::parse(c.text).entries(), c.entries) << c.text;
  }
}

TEST(Properties, MalformedUnicodeEscape) {
  for (const char* text : {"k=\\u12", "k=\\u12g4", "k=\\uzzzz", "\\u=1", "k=\\u"}) {
    try {
      Properties::parse(text);
      FAIL() << text;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "Malformed \\uxxxx encoding.") << text;
    }
  }
}

TEST(Properties, Accessors) {
  Properties p = Properties::parse("a=1\nb=");
  EXPECT_EQ(p.get("a"), "1");
  // A key with an empty value is present, so getOr() must not fall back for it.
  EXPECT_EQ(p.get("b"), "");
  EXPECT_EQ(p.get("c"), std::nullopt);
  EXPECT_EQ(p.getOr("c", "dflt"), "dflt");
  EXPECT_EQ(p.getOr("b", "dflt"), "");
  EXPECT_TRUE(p.contains("b"));
  EXPECT_FALSE(p.contains("c"));
  p.set("c", "3");
  p.set("a", "9");
  // The new key goes to the end and the changed one keeps its place.
  EXPECT_EQ(p.entries(), (Entries{{"a", "9"}, {"b", ""}, {"c", "3"}}));
  EXPECT_FALSE(p.empty());
  EXPECT_TRUE(Properties().empty());
}

TEST(Properties, LoadFile) {
  testutil::ScopedTempDir dir;
  std::string path = dir.path() + "/plugin.properties";
  testutil::writeWholeFile(path, "# plugin\nname=\\u535a\\u5ba2\nport : 8080\n");
  Properties p = Properties::load(path);
  EXPECT_EQ(p.get("name"), "\xe5\x8d\x9a\xe5\xae\xa2");
  EXPECT_EQ(p.get("port"), "8080");

  testutil::writeWholeFile(path, "");
  EXPECT_TRUE(Properties::load(path).empty());

  EXPECT_THROW(Properties::load(dir.path() + "/missing.properties"), IoError);
  EXPECT_THROW(Properties::load(dir.path()), IoError);  // a directory cannot be read
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// Written raw, some of these values would come back changed: the two leading blanks would be
// skipped and `\o` in the password would lose its backslash.
TEST(PropertiesFormatTest, EntriesReadBackUnchanged) {
  const std::pair<std::string, std::string> entries[] = {
      {"password", "p=a:s#s!w\\ord"},  {"password", "  leading and trailing  "},
      {"odd key=:", "v"},             {"line", "a\nb\rc\td\fe"},
      {"jdbcUrl", "jdbc:mysql://127.0.0.1:3306/blog?useSSL=false"},
      {"utf8", "密码 ✓"},             {"empty", ""},
  };
  for (const auto& [key, value] : entries) {
    Properties p = Properties::parse(Properties::formatEntry(key, value));
    // An unescaped line end would split one pair into several entries; the check also guards the
    // entries()[0] below.
    ASSERT_EQ(p.entries().size(), 1u) << key;
    EXPECT_EQ(p.entries()[0].first, key);
    EXPECT_EQ(p.entries()[0].second, value) << key;
  }
}

}  // namespace
}  // namespace nivra
