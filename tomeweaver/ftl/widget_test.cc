// The public reading page: widget.ftl, embedded at the resource root as in the
// program, rendered by FreeMarkerRenderHandler.
#include <gtest/gtest.h>

#include <string>

#include "embedded_resources.h"
#include "tomeweaver/arranger/widget_data_entry.h"
#include "tomeweaver/ftl/free_marker_render_handler.h"
#include "tomeweaver/ftl/test_html.h"

namespace nivra::tomeweaver::ftl {
namespace {

using json::Json;
using testing::Element;

// One outline entry. The template needs each of the three keys: MissingRequiredValuesStopTheRender
// erases them in turn and expects the render to fail.
Json item(const std::string& url, const std::string& title, bool active) {
  Json entry = Json::object();
  entry["title"] = title;
  entry["url"] = url;
  entry["active"] = active;
  return entry;
}

// An article page: the second of three articles of its category is shown.
Json articleModel() {
  Json model = Json::object();
  // The markup and the non-ASCII characters have to come through unchanged; PageStructure looks
  // for the b element inside the heading.
  model["title"] = "<b>Setup</b> 安装";
  model["content"] = "<p>Install <em>it</em>.</p><pre><code>make</code></pre>";
  // Exactly one entry is active, which lets PageStructure check both forms of the class attribute
  // in one page.
  model["items"] = Json::array({item("/11.html", "1. Intro", false),
                                item("/12.html", "2. <b>Setup</b> 安装", true),
                                item("/13.html", "3. Usage", false)});
  model["styleGlobal"] = "<style>.arranger-widget { gap: 0; }</style>";
  model["mainColor"] = "#ff6600";
  return model;
}

// The plugin description handed to the render handler. The fields that are not set here keep their
// defaults.
Plugin plugin() {
  Plugin p;
  p.shortName = "tomeweaver";
  p.name = "tomeweaver";
  return p;
}

class WidgetTest : public ::testing::Test {
 protected:
  // The handler takes widget.ftl from the embedded resources, so they are installed before a test
  // renders anything.
  void SetUp() override { installEmbeddedResources(); }

  std::string page(const Json& model) {
    // render() takes the plugin by address, so it needs a named object that lasts through the
    // call.
    const Plugin p = plugin();
    // The path is given without an extension; the template it leads to calls itself "widget.ftl"
    // in error messages, as MissingRequiredValuesStopTheRender expects.
    return FreeMarkerRenderHandler().render("/widget", &p, model);
  }
};

// The top-level elements in order.
std::vector<const Element*> topLevel(const Element& root) {
  // The pointers refer to elements owned by the tree under root, so the result must not be used
  // after that tree is gone.
  std::vector<const Element*> out;
  for (const auto& child : root.children) out.push_back(child.get());
  return out;
}

// Walks the rendered page from the top level down to the button's drawing. Sizes are checked with
// ASSERT because the lines after them index into the children, and a wrong count would otherwise
// read past the end.
TEST_F(WidgetTest, PageStructure) {
  const std::string html = page(articleModel());
  const auto root = testing::readHtml(html);

  // Viewport, style, charset, the administrator's markup, script, widget.
  const auto top = topLevel(*root);
  ASSERT_EQ(top.size(), 6u) << html;
  EXPECT_EQ(top[0]->tag, "meta");
  EXPECT_EQ(top[0]->attr("name"), "viewport");
  EXPECT_EQ(top[0]->attr("content"), "width=device-width, initial-scale=1.0");
  EXPECT_EQ(top[1]->tag, "style");
  EXPECT_EQ(top[2]->tag, "meta");
  EXPECT_EQ(top[2]->attr("charset"), "UTF-8");
  EXPECT_EQ(top[3]->tag, "style");
  EXPECT_EQ(top[3]->text, ".arranger-widget { gap: 0; }");
  EXPECT_EQ(top[4]->tag, "script");
  EXPECT_EQ(top[5]->tag, "div");
  EXPECT_EQ(top[5]->attr("class"), "arranger-widget");
  // With 0 as the last position to try, rfind finds the text only at the very start, so even one
  // line end before the viewport tag fails here.
  EXPECT_EQ(html.rfind("<meta name=\"viewport\"", 0), 0u) << "no blank lines before the page";

  // The widget: outline, then article.
  const Element& widget = *top[5];
  ASSERT_EQ(widget.children.size(), 2u);
  const Element& outline = *widget.children[0];
  const Element& article = *widget.children[1];
  EXPECT_EQ(outline.attr("class"), "arranger-outline");
  EXPECT_EQ(article.attr("class"), "arranger-article");

  // The outline: one entry per item, the current one marked.
  ASSERT_EQ(outline.children.size(), 1u);
  const Element& list = *outline.children[0];
  EXPECT_EQ(list.tag, "ul");
  EXPECT_EQ(list.attr("class"), "menu-list");
  ASSERT_EQ(list.children.size(), 3u);
  // Expected values by position, matching the order of the items in articleModel().
  const char* urls[] = {"/11.html", "/12.html", "/13.html"};
  const char* classes[] = {"", "active", ""};
  for (size_t i = 0; i < 3; ++i) {
    const Element& entry = *list.children[i];
    EXPECT_EQ(entry.tag, "li");
    // Checked apart from the value because the expected class of an inactive entry is the empty
    // string: the template writes an empty class attribute instead of leaving it out.
    EXPECT_TRUE(entry.has("class"));
    EXPECT_EQ(entry.attr("class"), classes[i]);
    ASSERT_EQ(entry.children.size(), 1u);
    EXPECT_EQ(entry.children[0]->tag, "a");
    EXPECT_EQ(entry.children[0]->attr("href"), urls[i]);
  }
  // inner is the markup between the tags, so the second title shows that its b element was not
  // escaped on the way into the link.
  EXPECT_EQ(list.children[0]->children[0]->inner, "1. Intro");
  EXPECT_EQ(list.children[1]->children[0]->inner, "2. <b>Setup</b> 安装");

  // The article: title row (heading and menu button), rule, content.
  ASSERT_EQ(article.children.size(), 3u);
  const Element& titleRow = *article.children[0];
  EXPECT_EQ(titleRow.attr("class"), "arranger-title");
  EXPECT_EQ(article.children[1]->tag, "hr");
  const Element& content = *article.children[2];
  EXPECT_EQ(content.tag, "div");
  EXPECT_EQ(content.attr("class"), "arranger-content markdown-body");
  EXPECT_EQ(content.inner, "<p>Install <em>it</em>.</p><pre><code>make</code></pre>");
  ASSERT_EQ(content.children.size(), 2u);  // inserted as markup, not as text
  EXPECT_EQ(content.children[0]->tag, "p");

  ASSERT_EQ(titleRow.children.size(), 2u);
  const Element& heading = *titleRow.children[0];
  EXPECT_EQ(heading.tag, "h2");
  EXPECT_EQ(heading.inner, "<b>Setup</b> 安装");
  // An escaped title would be plain text and leave the heading without children.
  ASSERT_EQ(heading.children.size(), 1u);
  EXPECT_EQ(heading.children[0]->tag, "b");

  const Element& button = *titleRow.children[1];
  EXPECT_EQ(button.tag, "button");
  EXPECT_EQ(button.attr("class"), "toggle-button");
  ASSERT_EQ(button.children.size(), 1u);
  const Element& svg = *button.children[0];
  EXPECT_EQ(svg.tag, "svg");
  EXPECT_EQ(svg.attr("viewBox"), "0 0 30 30");
  EXPECT_EQ(svg.attr("style"), "width: 20px;display: flex;");
  ASSERT_EQ(svg.children.size(), 1u);
  const Element& path = *svg.children[0];
  EXPECT_EQ(path.tag, "path");
  EXPECT_EQ(path.attr("d"), "M4 7h22M4 15h22M4 23h22");
  EXPECT_EQ(path.attr("stroke"), "rgba(255, 255, 255, 0.55)");
  EXPECT_EQ(path.attr("stroke-linecap"), "round");
  EXPECT_EQ(path.attr("stroke-miterlimit"), "10");
  EXPECT_EQ(path.attr("stroke-width"), "2");
}

// Looks for the style rules as exact text, indentation included, so a change of layout in the
// template's style block has to be repeated here. The order matters because later rules override
// earlier ones of the same weight.
TEST_F(WidgetTest, StyleRulesInOrder) {
  const std::string html = page(articleModel());
  const auto root = testing::readHtml(html);
  // The style element is the second top-level child, a position that PageStructure checks.
  const std::string style = root->children[1]->text;
  // Each rule after the one before it; the media blocks hold the rules after them.
  const char* rules[] = {
      ":root {\n    --main-color: #ff6600;\n  }",
      ".arranger-widget {\n    display: flex;\n    justify-content: flex-start;\n    gap: 16px;\n"
      "    position: relative;\n  }",
      ".arranger-widget .arranger-article .arranger-title {\n    display: flex;\n"
      "    align-items: center;\n    justify-content: space-between;\n  }",
      ".arranger-widget > .arranger-outline {\n    width: 240px;\n  }",
      ".arranger-outline {\n    width: 240px;\n  }",
      ".arranger-outline ul {\n    list-style: none;\n    overflow: hidden;\n    padding-left: 0;\n"
      "    margin: 0;\n    display: flex;\n    flex-flow: column;\n    gap: 4px;\n  }",
      ".arranger-outline ul li {\n    white-space: nowrap;\n    text-overflow: ellipsis;\n"
      "    overflow: hidden;\n    padding: 12px;\n    border: 1px solid #f5f5f5;\n"
      "    border-radius: 2px;\n    transition: background-color 0.3s, transform 0.3s;\n  }",
      ".arranger-outline ul li a {\n    text-decoration: none;\n    color: var(--main-color);\n"
      "    display: block;\n    white-space: nowrap;\n    overflow: hidden;\n"
      "    text-overflow: ellipsis;\n  }",
      ".arranger-outline ul li:hover {\n    transform: translateY(-1px);\n  }",
      ".arranger-outline ul li.active {\n    border-left: 4px var(--main-color) solid;\n"
      "    padding-left: 8px;\n  }",
      ".arranger-widget > .arranger-article {\n    width: 100%;\n    max-width: 884px;\n"
      "    padding: 8px;\n    box-shadow: 0 0 2px rgb(0 0 0 / 20%);\n  }",
      ".arranger-widget > .arranger-article > .arranger-title h2 {\n    margin-top: 0;\n"
      "    margin-bottom: 0;\n  }",
      ".arranger-widget > .arranger-article > .arranger-content {\n    padding-bottom: 32px;\n  }",
      "@media (prefers-color-scheme: dark) {",
      ".arranger-widget > .arranger-article {\n      box-shadow: 0 0 2px rgba(198, 198, 198, 0.5);",
      ".arranger-outline ul li {\n      border: 1px solid rgb(55 58 62);",
      "@media (max-width: 600px) {",
      ".toggle-button {\n      display: flex;\n      padding: 10px;\n"
      "      background-color: var(--main-color);\n      color: white;\n      border: none;\n"
      "      align-items: center;\n      cursor: pointer;\n      border-radius: 4px;\n    }",
      ".arranger-outline ul li {\n      border: none;\n    }",
      ".arranger-outline ul {\n      display: none;\n    }",
      ".menu-list {\n      display: none;\n    }",
      ".menu-list.show {\n      display: block;\n      background: white;\n      border-radius: 4px;\n    }",
      ".arranger-outline ul li.active {\n      background: #dadada;\n    }",
      ".arranger-outline ul li {\n      margin-bottom: 0;\n    }",
      ".arranger-outline {\n      display: block;\n      position: absolute;\n      right: 8px;\n"
      "      top: 48px;\n      z-index: 1;\n    }",
      "@media (min-width: 601px) {",
      ".toggle-button {\n      display: none;\n    }",
      ".menu-list {\n      display: block;\n    }",
  };
  // The search resumes behind the previous match, so repeated text needs its own occurrence. The
  // rule for ".arranger-outline" with width 240px, for instance, is also the tail of the
  // ".arranger-widget > .arranger-outline" rule before it; searching from the start would find it
  // there even if the separate rule were gone.
  size_t at = 0;
  for (const char* rule : rules) {
    const size_t found = style.find(rule, at);
    // Stops at the first missing rule: found would be npos, and adding the length to it would wrap
    // round to a small position and make the following searches meaningless.
    ASSERT_NE(found, std::string::npos) << "missing or out of order:\n" << rule;
    at = found + std::string(rule).size();
  }
  // Self-contained: nothing is fetched from elsewhere.
  EXPECT_EQ(style.find("url("), std::string::npos);
  EXPECT_EQ(style.find("@import"), std::string::npos);
  // Style text is covered by the two searches above; this loop covers elements that would load a
  // script, an image or a style sheet.
  for (const Element* e : root->all()) {
    EXPECT_FALSE(e->has("src")) << e->tag;
    EXPECT_NE(e->tag, "link");
  }
}

TEST_F(WidgetTest, MenuScript) {
  // The script is searched for its key calls, not run. It is the fifth top-level child, as
  // PageStructure checks, and the class names it selects are the ones that PageStructure finds on
  // the button and the list.
  const auto root = testing::readHtml(page(articleModel()));
  const std::string script = root->children[4]->text;
  EXPECT_NE(script.find("document.querySelector('.toggle-button')"), std::string::npos);
  EXPECT_NE(script.find("document.querySelector('.menu-list')"), std::string::npos);
  EXPECT_NE(script.find("addEventListener('click'"), std::string::npos);
  EXPECT_NE(script.find("list.classList.toggle('show')"), std::string::npos);
  EXPECT_NE(script.find("DOMContentLoaded"), std::string::npos);
}

// Tells three cases apart: an empty colour is a value and is written as it is, while an absent key
// and a JSON null both lead to the default colour.
TEST_F(WidgetTest, MainColor) {
  Json model = articleModel();
  model["mainColor"] = "";
  EXPECT_NE(page(model).find("--main-color: ;"), std::string::npos) << "empty stays empty";
  model.erase("mainColor");
  EXPECT_NE(page(model).find("--main-color: #007BFF;"), std::string::npos) << "absent";
  // Assigning nullptr stores a JSON null under the key. Value::of turns null into a missing value,
  // so the outcome is the same as after the erase.
  model["mainColor"] = nullptr;
  EXPECT_NE(page(model).find("--main-color: #007BFF;"), std::string::npos) << "null";
}

TEST_F(WidgetTest, ExtraMarkupIsInsertedAsItIs) {
  Json model = articleModel();
  // Rules without a style element around them: the template adds none of its own, so they land in
  // the page as plain text.
  model["styleGlobal"] = ".arranger-widget { gap: 0; }";
  const std::string html = page(model);
  // The neighbouring tags are part of the searched text, which pins the place of the markup
  // between the charset tag and the script.
  EXPECT_NE(html.find("<meta charset=\"UTF-8\">\n.arranger-widget { gap: 0; }\n<script>"),
            std::string::npos)
      << html;
  const auto root = testing::readHtml(html);
  EXPECT_NE(root->text.find(".arranger-widget { gap: 0; }"), std::string::npos)
      << "bare rules are text of the page";

  // The line that holds the value stays when the value is empty, hence the blank line between the
  // two tags.
  model["styleGlobal"] = "";
  EXPECT_NE(page(model).find("<meta charset=\"UTF-8\">\n\n<script>"), std::string::npos);
}

TEST_F(WidgetTest, EmptyOutlineAndNoArticle) {
  // title and content are absent from this model and come out as empty elements, whereas
  // styleGlobal has to be present even when it is empty.
  Json model = Json::object();
  model["items"] = Json::array();
  model["styleGlobal"] = "";
  model["mainColor"] = "#007BFF";
  const auto root = testing::readHtml(page(model));
  const auto lists = root->withClass("menu-list");
  ASSERT_EQ(lists.size(), 1u);
  // An empty item list still renders its ul element, just without entries.
  EXPECT_TRUE(lists[0]->children.empty());
  const auto headings = root->withTag("h2");
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(headings[0]->inner, "");
  const auto contents = root->withClass("arranger-content");
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0]->inner, "");
  // The menu button does not depend on there being entries.
  EXPECT_EQ(root->withClass("toggle-button").size(), 1u);
}

// Outline targets from the blog's data, through the page data and the template: each
// is escaped for its attribute, and one a browser would run as script is not linked
// (the entry keeps its title, unlinked). Titles stay markup.
TEST_F(WidgetTest, HostileOutlineTargetsAreEscapedOrNotLinked) {
  struct Case {
    std::string url;
    const char* href;  // nullptr: no link
  };
  // Browsers ignore the case of a scheme, skip blanks before it and drop tabs and line ends inside
  // it, so the spaced, tabbed and mixed-case spellings are expected to lose their link like the
  // plain one. The target with "&#106;" keeps its link because its ampersand is escaped: the
  // browser then sees those characters literally and not a letter j. An empty target gets no link
  // either.
  const Case cases[] = {
      {"/11.html", "/11.html"},
      {"https://blog.example/a?x=1&y=2", "https://blog.example/a?x=1&amp;y=2"},
      {"/a\" onmouseover=\"alert(1)", "/a&quot; onmouseover=&quot;alert(1)"},
      {"/a' onfocus='alert(1)", "/a&#39; onfocus=&#39;alert(1)"},
      {"\"><script>alert(1)</script>", "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/&#106;avascript:alert(1)", "/&amp;#106;avascript:alert(1)"},
      {"javascript:alert(1)", nullptr},
      {" \n JaVaScRiPt:alert(1)", nullptr},
      {"java\tscript:alert(1)", nullptr},
      {"vbscript:msgbox(1)", nullptr},
      {"data:text/html,<script>alert(1)</script>", nullptr},
      {"", nullptr},
  };
  WidgetDataEntry entry;
  entry.title = "<b>Setup</b>";
  entry.content = "<p>x</p>";
  entry.styleGlobal = "";
  entry.mainColor = "#007BFF";
  for (const Case& c : cases) {
    // Numbered from 1 before the entry is added, so entry i of the page carries the number i + 1
    // that the loop below expects.
    const std::string n = std::to_string(entry.items.size() + 1);
    // The list is still empty when the first entry is built, which makes that entry the active one
    // and the others inactive.
    entry.items.push_back(ArrangeOutlineVO{n + ". <b>T</b>" + n, c.url, entry.items.empty()});
  }
  const std::string html = page(entry.toRenderModel());
  const auto root = testing::readHtml(html);
  const auto lists = root->withClass("menu-list");
  ASSERT_EQ(lists.size(), 1u);
  // A target that broke out of its attribute could add or swallow elements, so the count has to
  // match before entries are paired with cases by index.
  ASSERT_EQ(lists[0]->children.size(), std::size(cases)) << html;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Element& li = *lists[0]->children[i];
    ASSERT_EQ(li.children.size(), 1u) << c.url << "\n" << li.inner;
    const Element& a = *li.children[0];
    EXPECT_EQ(a.tag, "a") << c.url;
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // The complete attribute list is compared, so an extra handler attribute fails as surely as a
    // wrong href, and an unlinked entry must have no href at all, not an empty one. The expected
    // values are in escaped form because the attributes are compared as they stand in the markup.
    const Attributes expected = c.href ? Attributes{{"href", c.href}} : Attributes{};
    EXPECT_EQ(a.attributes, expected) << c.url;
    EXPECT_EQ(a.inner, std::to_string(i + 1) + ". <b>T</b>" + std::to_string(i + 1)) << c.url;
  }
  // One of the cases contains a script element in its target; were it inserted raw, there would be
  // a second one here.
  EXPECT_EQ(root->withTag("script").size(), 1u) << "only the page's own script";
  EXPECT_EQ(root->withTag("h2")[0]->inner, "<b>Setup</b>");
}

TEST_F(WidgetTest, MissingRequiredValuesStopTheRender) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(Json&);
    const char* expression;
  };
  // The item cases damage different positions of the list, so the failure may also come after
  // earlier entries have already been rendered.
  const Case cases[] = {
      {"styleGlobal", [](Json& m) { m.erase("styleGlobal"); }, "==> styleGlobal ["},
      {"items", [](Json& m) { m.erase("items"); }, "==> items ["},
      {"item.url", [](Json& m) { m["items"][1].erase("url"); }, "==> item.url ["},
      {"item.title", [](Json& m) { m["items"][2].erase("title"); }, "==> item.title ["},
      {"item.active", [](Json& m) { m["items"][0].erase("active"); }, "==> item.active ["},
  };
  for (const Case& c : cases) {
    // A fresh model for each case, so that just one value is missing at a time.
    Json model = articleModel();
    c.change(model);
    try {
      page(model);
      // Reached when render() returns normally. An exception of another type is not caught here
      // and fails the test through the framework.
      ADD_FAILURE() << c.name << " rendered";
    } catch (const TemplateRenderError& e) {
      const std::string text = e.what();
      // The message has to begin with this text; rfind with position 0 looks nowhere else.
      EXPECT_EQ(text.rfind("InvalidReferenceException: The following has evaluated to null or "
                           "missing:\n",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find(c.expression), std::string::npos) << text;
      // The line number is left open, so that edits to the template which move its lines don't
      // break the test.
      EXPECT_NE(text.find("[in template \"widget.ftl\" at line "), std::string::npos) << text;
    }
  }
}

TEST_F(WidgetTest, WrongTypesStopTheRender) {
  Json model = articleModel();
  model["items"] = "not a list";
  EXPECT_THROW(page(model), TemplateRenderError);
  // Starts again from the full model, as otherwise the bad items value would already stop the
  // render.
  model = articleModel();
  // The text "true" is not taken for a boolean: booleanOf accepts a JSON boolean and raises
  // ValueError for a string.
  model["items"][0]["active"] = "true";
  EXPECT_THROW(page(model), TemplateRenderError);
}

}  // namespace
}  // namespace nivra::tomeweaver::ftl
