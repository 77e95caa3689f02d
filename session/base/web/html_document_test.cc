/*
 * Exercises parsing, selection and text reading on small pages, then the two limits on nesting
 * depth and arena memory. Each limit has a text that must be refused with its own message and one
 * that must pass, so a limit made too strict or too loose shows up here.
 */
#include "session/base/web/html_document.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"

namespace nivra {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HtmlDocument, ParsesADocumentAsBrowsersDo) {
  HtmlDocument doc = HtmlDocument::parse(
      "<!doctype html><html lang=zh><title>  A \n  page\t title </title>"
      "<body><h1>One</h1><p>x<h1>Two</h1>");
  // The blanks at both ends go, and the mixed runs around "page" become single blanks.
  EXPECT_EQ(doc.title(), "A page title");
  EXPECT_EQ(doc.select(HtmlSelector("h1")).size(), 2u);
  const GumboNode* root = doc.selectFirst(HtmlSelector("html"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(html::attributeOr(root, "lang"), "zh");
  EXPECT_EQ(html::attributeOr(root, "missing"), "");
  EXPECT_FALSE(html::attribute(root, "missing").has_value());
}

TEST(HtmlDocument, AnEmptyTextStillHasItsHtmlElement) {
  HtmlDocument doc = HtmlDocument::parse("");
  EXPECT_EQ(doc.title(), "");
  // The parser supplies the html element even when the text has no tags.
  const GumboNode* root = doc.selectFirst(HtmlSelector("html"));
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(html::attribute(root, "lang").has_value());
  EXPECT_EQ(doc.select(HtmlSelector("meta[name=viewport]")).size(), 0u);
}

TEST(HtmlDocument, BodyFragmentKeepsItsElements) {
  HtmlDocument doc = HtmlDocument::parseBodyFragment(
      "<img src=/attached/a.png><a href=/b.pdf>b</a><td>stray</td><title>not a title</title>");
  // Each half of the selector list finds one element: the image by its src, the link by its href.
  EXPECT_EQ(doc.select(HtmlSelector("[src], a[href]")).size(), 2u);
  EXPECT_EQ(doc.select(HtmlSelector("td")).size(), 0u);  // dropped, as inside a body
}

TEST(HtmlDocument, TextReadsAsAReaderSeesIt) {
  HtmlDocument doc = HtmlDocument::parse(
      "<a id=x href=/>  Hello,\n <b>big</b>&amp;<i>small</i><br>world<div>again</div>"
      "<script>no()</script>&lt;script&gt; </a>");
  const GumboNode* a = doc.selectFirst(HtmlSelector("a"));
  ASSERT_NE(a, nullptr);
  // The br and div tags separate words while b and i do not. Script content is skipped, but the
  // escaped "script" tag is ordinary text and appears decoded.
  EXPECT_EQ(html::text(a), "Hello, big&small world again <script>");
}

TEST(HtmlDocument, DeepNestingNeitherCrashesNorHangs) {
  // A million nested inline elements: a tree far deeper than any stack could walk.
  std::string deep = repeat("<span>", 1000000);
  try {
    HtmlDocument doc = HtmlDocument::parse(deep);
    FAIL() << "parsed";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "The HTML nests its elements deeper than 8000 levels");
  }
  // Within the limit, the whole tree is walked and released without recursion.
  std::string nested = repeat("<span>", 7990) + "<a href=/deep>x</a>";
  // 7990 spans and the link make an estimate of 7991, just under 8000.
  HtmlDocument doc = HtmlDocument::parse(nested);
  auto links = doc.select(HtmlSelector("a[href]"));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(html::text(doc.selectFirst(HtmlSelector("span"))), "x");
}

TEST(HtmlDocument, MultipliedFormattingElementsHitTheMemoryBudget) {
  // Open formatting elements are re-opened inside every later block: n of them and m
  // blocks make n * m elements out of a text of n + m tags.
  std::string text = "<p>";
  // The ids must differ: HTML re-opens at most three identical formatting elements, so plain b
  // tags would not multiply. Nesting is estimated at 4001, below 8000, which leaves the refusal to
  // the memory budget.
  for (int i = 0; i < 4000; ++i) text += "<b id=" + std::to_string(i) + ">";
  text += "</p>" + repeat("<div>x</div>", 4000);
  try {
    HtmlDocument doc = HtmlDocument::parse(text);
    FAIL() << "parsed, using " << doc.memoryUsed() << " bytes";
  } catch (const ArgumentError& e) {
    // rfind from position 0 is a prefix test; the byte count that ends the message is not
    // compared.
    EXPECT_EQ(std::string(e.what()).rfind("The HTML needs more memory than its size allows", 0), 0u)
        << e.what();
  }
}

TEST(HtmlDocument, OrdinaryPagesStayWellInsideTheBudget) {
  std::string page = "<!doctype html><html><head><title>t</title></head><body>" +
                     repeat("<p>Some <b>text</b> with <a href=\"/x\">a link</a> and an <img src=\"/i.png\"></p>\n", 2000) +
                     "</body></html>";
  HtmlDocument doc = HtmlDocument::parse(page);
  EXPECT_EQ(doc.select(HtmlSelector("a[href]")).size(), 2000u);
  // This is half the budget's factor of 64, with the fixed base left out.
  EXPECT_LT(doc.memoryUsed(), page.size() * 32);
}

}  // namespace
}  // namespace nivra
