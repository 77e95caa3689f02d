/*
 * Runs selectors against one small parsed page and compares the id attributes of the selected
 * elements, then checks that unsupported selectors throw with their own text in the message. The
 * page mixes letter case, blanks inside values and quoted values, so the rules for comparing names
 * and values are covered along with the order of the results.
 */
#include "session/base/web/html_selector.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/web/html_document.h"

namespace nivra {
namespace {

// Elements without an id would add whatever attributeOr falls back to, so each element in the
// page's head and body that a row selects carries one.
std::vector<std::string> ids(const HtmlDocument& doc, const char* selector) {
  std::vector<std::string> out;
  for (const GumboNode* n : doc.select(HtmlSelector(selector))) out.push_back(html::attributeOr(n, "id"));
  return out;
}

TEST(HtmlSelector, MatchesTable) {
  HtmlDocument doc = HtmlDocument::parse(
      "<html><head>"
      "<meta id=m1 name=Robots content=index>"
      "<meta id=m2 name=' googlebot ' content=noindex>"
      "<meta id=m3 name=description content=d>"
      "<link id=l1 rel=CANONICAL href=/c>"
      "</head><body>"
      "<a id=a1 href=/x>x</a><a id=a2>no href</a><img id=i1 src=/p.png>"
      "<A id=a3 HREF=/y src=/z>y</A><custom-el id=c1 src=/q></custom-el>"
      "<p id=p1 data-x=\"a,b\">t</p>"
      "</body></html>");
  struct Case {
    const char* selector;
    std::vector<std::string> ids;
  } cases[] = {
      {"a[href]", {"a1", "a3"}},
      {"meta[name=robots], meta[name=googlebot]", {"m1", "m2"}},  // document order, values trimmed
      {"meta[name=googlebot], meta[name=robots]", {"m1", "m2"}},
      {"meta[name=\"description\"]", {"m3"}},
      {"link[rel=canonical]", {"l1"}},
      {"[src], a[href]", {"a1", "i1", "a3", "c1"}},  // an element matching both is listed once
      {"custom-el", {"c1"}},
      {"[data-x='a,b']", {"p1"}},
      {"h1", {}},
  };
  // Compares whole vectors, so a wrong order or an element listed twice fails as well as a missing
  // one.
  for (const Case& c : cases) EXPECT_EQ(ids(doc, c.selector), c.ids) << c.selector;
  EXPECT_EQ(doc.select(HtmlSelector("*")).size(), 13u);  // html, head, body and the 10 above
  EXPECT_EQ(doc.select(HtmlSelector("html")).size(), 1u);
}

TEST(HtmlSelector, RefusesWhatItDoesNotKnow) {
  for (const char* s : {"div p", "a > b", "a:first-child", "", "a[href", "[=x]", "a,", "a[x=\"y]"}) {
    try {
      HtmlSelector selector(s);
      // FAIL leaves the test at once, so the selectors after an accepted one are not tried.
      FAIL() << "accepted " << s;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unsupported selector: ") + s);
    }
  }
}

}  // namespace
}  // namespace nivra
