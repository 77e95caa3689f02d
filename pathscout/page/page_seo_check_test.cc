/*
 * Builds small pages from string parts and compares the inspector's codes with an exact list. Most
 * cases start from a page that passes every rule and change one part, so they show both that the
 * expected finding appears and that no other does. Limits are tested from both sides.
 */
#include "pathscout/page/page_seo_check.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

// A page that passes every rule; each case replaces what it tests.
struct Page {
  // The leading blank belongs to the part, so clearing it would leave a plain "<html>" tag.
  std::string lang = " lang=\"zh-CN\"";
  std::string title = "<title>A fine page title</title>";
  std::string description = "<meta name=\"description\" content=\"A description that is long enough to pass.\">";
  std::string canonical = "<link rel=\"canonical\" href=\"https://blog.test/a\">";
  // Empty by default: a page without a robots meta may be indexed and gets no finding.
  std::string robots;
  std::string viewport = "<meta name=\"viewport\" content=\"width=device-width\">";
  std::string body = "<h1>Heading</h1><p>Text</p>";

  // Joins the parts without escaping, so a case can supply any markup, even unquoted attributes.
  std::string html() const {
    return "<!doctype html><html" + lang + "><head>" + title + description + canonical + robots + viewport +
           "</head><body>" + body + "</body></html>";
  }
};

// Keeps the order of the findings, so the comparisons also fix the order in which the rules run.
std::vector<std::string> codes(const PageSeoInspection& page) {
  std::vector<std::string> out;
  for (const HealthCheckSample& s : page.sampleDetails) out.push_back(s.key);
  return out;
}

// The address has the path "/a" and a label of its own, so the page is not the home page. The
// default configuration has the length, canonical and h1 rules on.
PageSeoInspection inspect(const Page& page, PathScoutConfig config = {}) {
  return SiteSeoInspector::inspect("https://blog.test/a", "Page A", page.html(), config);
}

std::string title(const std::string& text) { return "<title>" + text + "</title>"; }
// The text goes between double quotes unescaped, so it must not contain one.
std::string description(const std::string& text) { return "<meta name=description content=\"" + text + "\">"; }

TEST(SiteSeoInspector, AGoodPageHasNoFinding) {
  PageSeoInspection r = inspect(Page{});
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.title, "A fine page title");
  EXPECT_EQ(r.description, "A description that is long enough to pass.");
  EXPECT_FALSE(r.homePage);
}

TEST(SiteSeoInspector, TitleLengthInUtf16Units) {
  std::string han = "\xE6\x96\x87";          // one BMP character: one unit
  std::string emoji = "\xF0\x9F\x98\x80";    // outside the BMP: two units
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The rows tell units from bytes and characters. Seven Chinese characters are 21 bytes but 7
  // units, hence too short. Forty-five emoji and a letter are 46 characters but 91 units, hence
  // too long.
  struct Case {
    std::string title;
    std::vector<std::string> codes;
  } cases[] = {
      {title(times("a", 8)), {}},
      {title(times("a", 7)), {"pageTitleTooShort"}},
      {title(times("a", 90)), {}},
      {title(times("a", 91)), {"pageTitleTooLong"}},
      {title(times(han, 8)), {}},
      {title(times(han, 7)), {"pageTitleTooShort"}},
      {title(times(emoji, 4)), {}},               // 8 units
      {title(times(emoji, 45) + "a"), {"pageTitleTooLong"}},  // 91 units
      {title("  a \n\t  b  "), {"pageTitleTooShort"}},  // white space collapsed: "a b"
      {title("   "), {"pageTitleMissing"}},              // blanks only: missing, not short
      {"", {"pageTitleMissing"}},
  };
  for (const Case& c : cases) {
    Page p;
    p.title = c.title;
    // The title's markup is printed on failure, because the cases have no names.
    EXPECT_EQ(codes(inspect(p)), c.codes) << c.title;
  }
  Page shortTitle;
  shortTitle.title = title("abc");
  PathScoutConfig noGuidance;
  // "abc" has 3 units and would be too short, so a count of 0 shows that the switch turns the rule
  // off.
  noGuidance.checkLengthGuidance = false;
  EXPECT_EQ(inspect(shortTitle, noGuidance).count, 0);
}

TEST(SiteSeoInspector, DescriptionCanonicalAndHeadings) {
  struct Case {
    const char* what;
    Page page;
    std::vector<std::string> codes;
  };
  std::vector<Case> cases;
  // Returns a changed copy of the good page, so no case sees another's change.
  auto with = [](auto change) {
    Page p;
    change(p);
    return p;
  };
  // 29 and 30 lie on either side of the lower limit, 220 and 221 on either side of the upper one.
  cases.push_back({"29 characters", with([](Page& p) { p.description = description(std::string(29, 'd')); }),
                   {"pageDescriptionTooShort"}});
  cases.push_back({"30 characters", with([](Page& p) { p.description = description(std::string(30, 'd')); }), {}});
  cases.push_back({"220 characters", with([](Page& p) { p.description = description(std::string(220, 'd')); }), {}});
  cases.push_back({"221 characters", with([](Page& p) { p.description = description(std::string(221, 'd')); }),
                   {"pageDescriptionTooLong"}});
  // Two blanks are trimmed to nothing, so the finding is "missing" and the length rule stays
  // silent.
  cases.push_back({"blank description", with([](Page& p) { p.description = description("  "); }),
                   {"pageDescriptionMissing"}});
  cases.push_back({"no canonical", with([](Page& p) { p.canonical.clear(); }), {"pageCanonicalMissing"}});
  // An unquoted attribute value runs up to the ">", so the href is "/a".
  cases.push_back({"path canonical", with([](Page& p) { p.canonical = "<link rel=canonical href=/a>"; }),
                   {"pageCanonicalNotAbsolute"}});
  cases.push_back({"no h1", with([](Page& p) { p.body = "<p>x</p>"; }), {"pageH1Missing"}});
  // The second heading sits inside a div, which shows that the search is not limited to the body's
  // direct children.
  cases.push_back({"two h1", with([](Page& p) { p.body = "<h1>a</h1><div><h1>b</h1></div>"; }), {"pageH1Multiple"}});
  cases.push_back({"no viewport", with([](Page& p) { p.viewport.clear(); }), {"pageViewportMissing"}});
  cases.push_back({"blank lang", with([](Page& p) { p.lang = " lang=\" \""; }), {"pageHtmlLangMissing"}});
  for (const Case& c : cases) EXPECT_EQ(codes(inspect(c.page)), c.codes) << c.what;

  // With the rules on, this page would have two findings: no canonical link and more than one h1.
  Page relaxed;
  relaxed.canonical.clear();
  relaxed.body = "<h1>a</h1><h1>b</h1>";
  PathScoutConfig off;
  off.requireCanonical = false;
  off.requireH1 = false;
  EXPECT_EQ(inspect(relaxed, off).count, 0);
}

TEST(SiteSeoInspector, OnlyTheFirstRobotsMetaCounts) {
  // The first two rows hold both metas in opposite order, and only the leading one decides. The
  // third shows that the meta's name matches in any case, the fourth that other names are ignored.
  struct Case {
    std::string robots;
    bool noIndex;
  } cases[] = {
      {"<meta name=robots content=\"index,follow\"><meta name=googlebot content=noindex>", false},
      {"<meta name=googlebot content=\"NOINDEX\"><meta name=robots content=index>", true},
      {"<meta name=ROBOTS content=\"noindex, nofollow\">", true},
      {"<meta name=other content=noindex>", false},
  };
  for (const Case& c : cases) {
    Page p;
    p.robots = c.robots;
    EXPECT_EQ(codes(inspect(p)) == std::vector<std::string>{"pageNoIndex"}, c.noIndex) << c.robots;
  }
}

TEST(SiteSeoInspector, AnEmptyBody) {
  // An absent body is parsed as an empty document, so each "missing" rule fires once, while the
  // length, multiple-h1 and noindex rules have nothing to act on.
  PageSeoInspection r = SiteSeoInspector::inspect("https://blog.test/x", "", std::nullopt, PathScoutConfig{});
  EXPECT_EQ(codes(r), (std::vector<std::string>{"pageTitleMissing", "pageDescriptionMissing", "pageCanonicalMissing",
                                                "pageH1Missing", "pageViewportMissing", "pageHtmlLangMissing"}));
  EXPECT_EQ(r.sampleDetails[0].target, "https://blog.test/x");  // no label: the URL
  PathScoutConfig off;
  off.requireCanonical = false;
  off.requireH1 = false;
  // Six findings less the canonical and h1 ones leave title, description, viewport and lang. The
  // body here is "" rather than absent, with the same effect.
  EXPECT_EQ(SiteSeoInspector::inspect("https://blog.test/x", "", "", off).count, 4);
}

TEST(SiteSeoInspector, HomePage) {
  // Without a slash after the host the path is blank, which counts like "/".
  EXPECT_TRUE(SiteSeoInspector::inspect("https://blog.test", "x", "", {}).homePage);
  EXPECT_TRUE(SiteSeoInspector::inspect("https://blog.test/", "x", "", {}).homePage);
  // The label alone makes this the home page, since the path is "/a".
  EXPECT_TRUE(SiteSeoInspector::inspect("https://blog.test/a", "首页", "", {}).homePage);
  EXPECT_FALSE(SiteSeoInspector::inspect("https://blog.test/a", "x", "", {}).homePage);
}

TEST(SiteSeoInspector, PageTextIsOnlyData) {
  Page p;
  // The parser decodes the entities into plain characters of the title and creates no script
  // element.
  p.title = "<title>&lt;script&gt;alert(1)&lt;/script&gt; title</title>";
  PageSeoInspection r = inspect(p);
  EXPECT_EQ(r.title, "<script>alert(1)</script> title");
  // The decoded title has 31 units, within 8 to 90, so even the length rules are silent.
  EXPECT_EQ(r.count, 0);
}

}  // namespace
}  // namespace nivra::pathscout
