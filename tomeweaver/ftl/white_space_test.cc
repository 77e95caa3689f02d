/*
 * Checks the stripping of tag-only lines at two levels. The table test renders small templates
 * through Template and compares the whole output, so it also depends on Template applying the
 * stripping. The second test calls stripWhiteSpace directly on the tokens from tokenize and looks
 * at what is left in them.
 */
#include "tomeweaver/ftl/white_space.h"

#include <gtest/gtest.h>

#include "tomeweaver/ftl/template.h"

namespace nivra::tomeweaver::ftl {
namespace {

TEST(WhiteSpaceTest, TagOnlyLinesLeaveNoTrace) {
  const json::Json model = json::parse(R"({"xs": [1, 2], "yes": true, "x": 1})");
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"list lines", "<ul>\n  <#list xs as x>\n  <li>${x}</li>\n  </#list>\n</ul>\n",
       "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>\n"},
      {"if, else and end lines", "a\n<#if yes>\n  b\n<#else>\n  c\n</#if>\nd",
       "a\n  b\nd"},
      {"comment line", "<#-- note -->\nx", "x"},
      {"multi-line comment", "  <#--\n  several\n  lines -->  \nx", "x"},
      {"several tags on a line", "  <#if yes><#if yes>\nx\n  </#if> </#if>\n", "x\n"},
      {"CRLF line ends", "  <#if yes>  \r\nx\r\n  </#if>\r\n", "x\r\n"},
      {"last line without line end", "<#if yes>\nx\n  </#if>", "x\n"},
      {"tag beside text stays", "a <#if yes>b</#if> c\n", "a b c\n"},
      {"text after a tag on its line", "<#if yes>b\n</#if>\n", "b\n"},
      {"interpolation on the line", "${x} <#if yes>\n</#if>", "1 \n"},
      {"interpolation after the tag", "  <#if yes>${x}\n</#if>", "  1\n"},
      {"blank lines stay", "\n\n<#if yes>\n\nx</#if>", "\n\n\nx"},
      {"text before on its line", "a<#if yes>\nb</#if>", "a\nb"},
  };
  // The case name is printed on a mismatch, since the loop reports the same source line for each
  // case.
  for (const Case& c : cases) {
    EXPECT_EQ(Template("t.ftl", c.text).render(model), c.expected) << c.name;
  }
}

TEST(WhiteSpaceTest, TokensKeepTheirPlace) {
  // The text before the tag, "a\n  ", loses its two blanks, and the text after it, "\nb", loses
  // its line end.
  std::vector<Token> tokens = tokenize("a\n  <#if x>\nb", "t.ftl");
  stripWhiteSpace(tokens);
  ASSERT_EQ(tokens.front().kind, TokenKind::Text);
  EXPECT_EQ(tokens.front().text, "a\n");
  // End is the last token, so the trailing text is the one before it.
  EXPECT_EQ(tokens[tokens.size() - 2].text, "b");
  EXPECT_EQ(tokens.back().kind, TokenKind::End);
}

}  // namespace
}  // namespace nivra::tomeweaver::ftl
