/*
 * Exercises Pattern through tables of inputs and small callbacks: whole-text matching, walking
 * over matches and their groups, splitting, the error for a pattern that does not compile, and
 * very long or malformed text. Each test builds its own Pattern objects, so the tests share no
 * state and can run in any order.
 */
#include "session/base/regex/pattern.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"

namespace nivra {
namespace {

TEST(Pattern, WholeTextMatchesTable) {
  struct Case {
    const char* pattern;
    unsigned flags;
    std::string text;
    bool matches;
  } cases[] = {
      {"abc", Pattern::kNone, "abc", true},
      {"abc", Pattern::kNone, "xabc", false},  // the whole text, not a part
      {"abc", Pattern::kNone, "abcx", false},
      {"a|ab", Pattern::kNone, "ab", true},    // backtracks to the alternative that ends
      {".*\\.(css|js)$", Pattern::kNone, "/a/b.js", true},
      {".*\\.(css|js)$", Pattern::kNone, "/a/b.json", false},
      {".", Pattern::kNone, "\r", false},      // "." excludes the line ends
      {".", Pattern::kNone, "\n", false},
      {".", Pattern::kNone, "\x0B", true},
      {".", Pattern::kNone, "\xE4\xB8\xAD", true},  // one character, three bytes
      {"\\s", Pattern::kNone, "\x0B", true},   // \s includes the vertical tab
      {"\\s", Pattern::kNone, "\xE3\x80\x80", false},  // U+3000 is not ASCII white space
      {"(?ms).*^\\s*sitemap\\s*:.*", Pattern::kNone, "user-agent: *\n  sitemap : /s.xml", true},
      {"(?ms).*^\\s*sitemap\\s*:.*", Pattern::kNone, "user-agent: *\rsitemap:/s.xml", true},  // ^ after \r
      {"(?ms).*^\\s*sitemap\\s*:.*", Pattern::kNone, "user-agent: *  sitemap: /s.xml", false},
      {"^b", Pattern::kMultiLine, "b", true},
      {"sitemap", Pattern::kCaseless, "SiteMap", true},
      {"a.b", Pattern::kDotAll, "a\nb", true},
      {".*\\.[a-z0-9]{2,8}$", Pattern::kNone, "/attached/x.jpeg", true},
      {".*\\.[a-z0-9]{2,8}$", Pattern::kNone, "/about", false},
  };
  for (const Case& c : cases) {
    Pattern p(c.pattern, c.flags);
    EXPECT_EQ(p.matches(c.text), c.matches) << c.pattern << " on \"" << c.text << "\"";
  }
}

TEST(Pattern, FindsEveryMatchWithItsGroups) {
  // Group 1 takes the target up to white space or ")", and an optional quoted title is matched
  // outside it. The leading "!?" accepts images as well as links. "[bad]( spaced)" gives no match,
  // because the target must start right after "(" with a character that is not white space.
  Pattern link(R"(!?\[[^\]]*]\(([^)\s]+)(?:\s+"[^"]*")?\))");
  std::string text = "a ![pic](/attached/a.png \"t\") b [doc](/files/x.pdf) [bad]( spaced) [x](/y)";
  std::vector<std::string> found;
  link.forEachMatch(text, [&](const Pattern::Match& m) {
    found.emplace_back(*m.group(1));
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"/attached/a.png", "/files/x.pdf", "/y"}));

  // On "ab" the first match is "a" through group 1 and the second is "b" through group 2, so group
  // 1 is set, then none.
  Pattern optional("(a)|(b)");
  std::vector<bool> firstSet;
  optional.forEachMatch("ab", [&](const Pattern::Match& m) {
    firstSet.push_back(m.group(1).has_value());
    EXPECT_TRUE(m.group(0).has_value());
    return true;
  });
  EXPECT_EQ(firstSet, (std::vector<bool>{true, false}));

  int calls = 0;
  // "x*" matches the empty text at offsets 0 and 3 of this three-byte character. Stepping by bytes
  // instead of characters would give four calls, at 0, 1, 2 and 3.
  Pattern("x*").forEachMatch("\xE4\xB8\xAD", [&](const Pattern::Match& m) {
    EXPECT_EQ(m.start(), m.end());
    ++calls;
    return true;
  });
  EXPECT_EQ(calls, 2);  // before and after the one character, never inside it
}

TEST(Pattern, SplitTable) {
  // The \r is optional but counts only before \n, so "a\rb" stays whole. "\n" splits into two
  // empty parts that are both trailing, which leaves no parts at all, while "" has no match and
  // keeps its single empty part.
  Pattern lines("\r?\n");
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  } cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n\nb\n\n", {"a", "", "b"}},  // trailing empty parts dropped
      {"", {""}},
      {"\n", {}},
      {"\na", {"", "a"}},
      {"a\rb", {"a\rb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines.split(c.text), c.parts) << c.text;
}

TEST(Pattern, BadPatternIsAClearError) {
  try {
    Pattern p("a(b");
    FAIL() << "compiled";
  } catch (const ArgumentError& e) {
    // Offset 3 is the end of the three-character pattern, where the closing parenthesis is
    // missing. rfind with position 0 tests for a prefix, so the reason text after the colon may
    // vary.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid regular expression a(b at offset 3: ", 0), 0u) << e.what();
  }
}

TEST(Pattern, LongAndInvalidInputsNeitherCrashNorFail) {
  // This makes 4,194,304 letters, and the group repeats once for each of them, so a matcher that
  // recursed per repetition would need a very deep stack.
  std::string longText(4 << 20, 'a');
  Pattern alternation("(?:a|b)*c");
  EXPECT_FALSE(alternation.matches(longText));
  // A search may try again from each start position, and the work can grow with the square of the
  // length, so find gets a shorter text.
  EXPECT_FALSE(alternation.find(longText.substr(0, 100000)));
  longText += 'c';
  EXPECT_TRUE(Pattern("(?:a|b)*c").matches(longText));
  // Invalid UTF-8 bytes are not characters, but they do not stop the match.
  EXPECT_TRUE(Pattern("x+").find("\xFF\xFExx"));
  EXPECT_TRUE(Pattern(".*x").matches("ab\xE4\xB8\xADx"));
  // Neither byte can occur in valid UTF-8, so "." takes neither, although the text is two bytes
  // long.
  EXPECT_FALSE(Pattern("..").matches("\xFF\xFE"));
}

}  // namespace
}  // namespace nivra
