#include "session/base/web/html_nesting.h"

#include <gtest/gtest.h>

namespace nivra::html {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HtmlNesting, EstimateTable) {
  struct Case {
    std::string html;
    size_t depth;
  } cases[] = {
      {"", 0},
      {"<html><body><p>a</p><p>b</p></body></html>", 3},
      {"<div><br><img src=x><hr/><input></div>", 1},  // void elements open nothing
      {"<div/><div/>", 2},                              // a self-closed div opens in HTML
      {"<svg><path/><path/><g><rect/></g></svg>", 2},   // closed at once in SVG
      {"<svg><div/><div/>", 3},                         // a div ends the SVG content
      {"<!-- <div><div> --><div></div>", 1},
      {"<script>if (a<b) document.write('<div><div>')</script><p>", 1},
      {"<title><b><b></title>", 1},
      {"<DIV><Div></dIv></DIV>", 2},
      {"a < b and c<d", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(estimateNestingDepth(c.html, 100), c.depth) << c.html;
}

TEST(HtmlNesting, StopsAtTheLimit) {
  EXPECT_EQ(estimateNestingDepth(repeat("<section>", 100000), 8000), 8001u);
  EXPECT_EQ(estimateNestingDepth(repeat("<section></section>", 100000), 8000), 1u);
}

}  // namespace
}  // namespace nivra::html
