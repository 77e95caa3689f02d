#include "session/base/html_escape.h"

#include <gtest/gtest.h>

namespace nivra::text {
namespace {

TEST(HtmlEscapeTest, EscapesOnceWithTheQuotesAsked) {
  const std::string in = "<a href=\"x\" title='y'>&lt; 中文</a>";
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kNone),
            "&lt;a href=\"x\" title='y'&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kDouble),
            "&lt;a href=&quot;x&quot; title='y'&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml(in, HtmlQuotes::kBoth),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;lt; 中文&lt;/a&gt;");
  EXPECT_EQ(escapeHtml("", HtmlQuotes::kBoth), "");
}

}  // namespace
}  // namespace nivra::text
