/*
 * Compares escapeHtml under its three quote settings on one input, and runs isScriptLinkTarget
 * over a table of targets that lie close to either side of its rules.
 */
#include "session/base/html_escape.h"

#include <gtest/gtest.h>

namespace nivra::text {
namespace {

TEST(HtmlEscapeTest, EscapesOnceWithTheQuotesAsked) {
  // The input holds both kinds of quote, an entity that is already escaped and multi-byte
  // characters; the entity's "&" is escaped again, and the multi-byte text must come through
  // unchanged.
  const std::string in = "<a href=\"x\" title='y'>&lt; 中文</a>";
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kNone),
            "&lt;a href=\"x\" title='y'&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kDouble),
            "&lt;a href=&quot;x&quot; title='y'&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kBoth),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml("", HtmlQuotes::kBoth), "");
}

TEST(HtmlEscapeTest, ScriptLinkTargetsAsABrowserReadsThem) {
  struct Case {
    // A std::string and not a char pointer, because one target holds a zero byte. Its length of 25
    // is 4 leading characters, 19 of "javascript:alert(1)", the zero byte and a space.
    std::string url;
    bool script;
  };
  // The negative cases fail at different points: no colon at all, a colon in first place, a first
  // character that is no ASCII letter, or a character such as a space or "&" inside the would-be
  // scheme.
  const Case cases[] = {
      {"javascript:alert(1)", true},
      {"JaVaScRiPt:alert(1)", true},
      {std::string(" \x01\x1f javascript:alert(1)\x00 ", 25), true},  // trimmed as a browser does
      {"java\tscr\nipt\r:alert(1)", true},          // tabs and line ends left out
      {"vbscript:msgbox(1)", true},
      {"VBScript:msgbox(1)", true},
      {"data:text/html;base64,PHNjcmlwdD4=", true},
      {"DATA:,x", true},
      {"javascript\x0b:alert(1)", false},  // a vertical tab is kept: no scheme
      {"java script:alert(1)", false},
      {"javascript&#58;alert(1)", false},  // stays text once escaped
      {"\u3000javascript:alert(1)", false},
      {"https://blog.example/1.html", false},
      {"HTTP://blog.example/1.html", false},
      {"mailto:a@example.com", false},
      {"/archives/javascript:notes", false},
      {"./javascript:x", false},
      {"javascript-notes.html", false},
      {"?q=javascript:", false},
      {":javascript:", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isScriptLinkTarget(c.url), c.script) << c.url;
  }
}

}  // namespace
}  // namespace nivra::text
