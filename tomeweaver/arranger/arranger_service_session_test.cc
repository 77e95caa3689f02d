// The arranger over a real session; a scripted host answers the settings, public
// information and blog API requests.
#include "tomeweaver/arranger/arranger_service.h"

#include <gtest/gtest.h>

#include <future>

#include "session/base/errors.h"
#include "session/io_session.h"
#include "tomeweaver/arranger/scripted_blog_host.h"

namespace nivra::tomeweaver {
namespace {

using testing::Page;
using testing::Reply;
using testing::ScriptedBlogHost;

// The scripted pages are keyed by the full address, so these constants must match what BlogApi
// builds from apiHomeUrl, character for character.
constexpr const char* kApi = "http://blog.test";
const std::string kListUrl = std::string(kApi) + "/api/article?size=50000";
const std::string kCacheUrl = std::string(kApi) + "/api/cache";
// Adds the id as it is, without encoding. A test whose id has special characters must pass the
// encoded form.
std::string detailUrl(const std::string& id) {
  return std::string(kApi) + "/api/article/detail?id=" + id;
}

// An article row of /api/article as the blog writes it.
json::Json row(int id, const char* typeAlias, int typeId, const char* arrangePlugin = nullptr) {
  json::Json r = {{"title", "Article " + std::to_string(id)},
                  {"alias", "a" + std::to_string(id)},
                  {"typeAlias", typeAlias},
                  {"typeName", std::string("Type ") + typeAlias},
                  {"typeId", typeId},
                  {"url", "/" + std::to_string(id) + ".html"},
                  {"typeUrl", std::string("/sort/") + typeAlias},
                  {"id", id}};
  // Without a plug-in the key is left out altogether, so the record's arrange_plugin stays absent
  // rather than empty.
  if (arrangePlugin) r["arrange_plugin"] = arrangePlugin;
  return r;
}

// Tests pass the rows in the blog's order; the service works on them from last to first.
std::string listBody(std::vector<json::Json> rows) {
  return json::writePlain(json::Json{{"data", {{"rows", rows}}}});
}

// The typeAlias matters as much as the text here: it decides which category the outline is drawn
// from.
std::string detailBody(const char* title, const char* content, const char* typeAlias) {
  return json::writePlain(
      json::Json{{"data", {{"title", title}, {"content", content}, {"typeAlias", typeAlias}}}});
}

// googletest builds a new fixture for each test, so scripted replies, recorded requests and the
// session do not carry over from one test to the next.
class ArrangerSessionTest : public ::testing::Test {
 protected:
  ArrangerSessionTest() {
    Plugin plugin;
    plugin.shortName = "tomeweaver";
    plugin.name = "tomeweaver";
    // This short name is what makes rows with arrange_plugin "tomeweaver" count as taken over,
    // while "other" does not.
    harness_.session().setPlugin(plugin);
    // A default for the tests that need the blog's address; NoPublicInfo replaces it. Tests that
    // call getArticles or loadTypes directly pass the address themselves.
    host_.on("LOAD_PUBLIC_INFO", Reply::answer({{"title", "Blog"}, {"apiHomeUrl", kApi}}));
  }

  IOSession& session() { return harness_.session(); }

  // Runs `call` on a thread of its own (waits must not run on the test's reader).
  template <class Call>
  auto run(Call call) {
    // get() blocks until the call ends, which keeps the lambdas' references valid. It also
    // rethrows the call's exception on this thread, so a try block around run works.
    return std::async(std::launch::async, call).get();
  }

  // The arguments are JSON text, so a test can store an array, a single string or a number. A null
  // pointer leaves the field unset, which selects nothing.
  ArrangerConfig config(const char* type, const char* item) {
    ArrangerConfig c;
    if (type) c.type = json::parse(type);
    if (item) c.item = json::parse(item);
    return ArrangerService::normalizeConfig(c);
  }

  WidgetDataEntry widget(const std::string& path, const ArrangerConfig& c) {
    return run([&] { return service_.getWidgetData(session(), path, c); });
  }

  // The harness must be declared before the host, which is built from it. Members are destroyed in
  // reverse order, so the host goes first.
  nivra::testing::SessionHarness harness_;
  ScriptedBlogHost host_{harness_};
  ArrangerService service_;
};

// ---- settings ---------------------------------------------------------------------

TEST_F(ArrangerSessionTest, LoadConfig) {
  // The empty mainColor checks that only an absent colour is replaced. The bare 7 checks that type
  // and item are kept as raw JSON and not turned into lists or texts.
  host_.on("GET_WEBSITE", Reply::answer(json::parse(
                              R"({"styleGlobal":"<style>x</style>","mainColor":"","type":["3"],"item":7})")));
  ArrangerConfig c = run([&] { return service_.loadConfig(session()); });
  EXPECT_EQ(c.styleGlobal, "<style>x</style>");
  EXPECT_EQ(c.mainColor, "");
  EXPECT_EQ(json::writePlain(c.type), R"(["3"])");
  EXPECT_EQ(json::writePlain(c.item), "7");

  auto requests = host_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET_WEBSITE");
  // All settings are asked for in one request, with the names joined by commas in a fixed order.
  EXPECT_EQ(json::writePlain(requests[0].body), R"({"key":"styleGlobal,groups,mainColor,type,item"})");
}

TEST_F(ArrangerSessionTest, LoadConfigDefaults) {
  // The host answers here but knows no setting, so each default is filled in on its own. The next
  // test has no answer at all and reaches the same values through a default config.
  host_.on("GET_WEBSITE", Reply::answer(json::Json::object()));
  ArrangerConfig c = run([&] { return service_.loadConfig(session()); });
  EXPECT_EQ(c.styleGlobal, "");
  EXPECT_EQ(c.mainColor, "#007BFF");
  EXPECT_TRUE(c.type.is_null());
}

TEST_F(ArrangerSessionTest, LoadConfigWithoutAnswerIsDefault) {
  host_.on("GET_WEBSITE", Reply::closeSession());
  ArrangerConfig c = run([&] { return service_.loadConfig(session()); });
  EXPECT_EQ(c.mainColor, "#007BFF");
  EXPECT_EQ(c.styleGlobal, "");
}

TEST_F(ArrangerSessionTest, LoadConfigErrorAnswer) {
  host_.on("GET_WEBSITE", Reply::error());
  // An error answer must not be taken for a missing one: it throws, where a closed session gives
  // the defaults.
  try {
    run([&] { return service_.loadConfig(session()); });
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "some error");
  }
}

// ---- blog API ---------------------------------------------------------------------

TEST_F(ArrangerSessionTest, ArticlesReversed) {
  // All three rows share one category, so the only thing that can change their order is the
  // reversal.
  host_.page(kListUrl, {200, listBody({row(1, "t", 3), row(2, "t", 3), row(3, "t", 3)})});
  auto articles = run([&] { return service_.getArticles(session(), kApi); });
  ASSERT_EQ(articles.size(), 3u);
  EXPECT_EQ(articles[0].id, 3);
  EXPECT_EQ(articles[1].id, 2);
  EXPECT_EQ(articles[2].id, 1);
  EXPECT_EQ(articles[0].typeId, 3);
  EXPECT_EQ(articles[0].typeUrl, "/sort/t");

  auto requests = host_.requests();
  // A single request shows that getArticles uses the address it is given and does not ask for the
  // public information. The fetch itself travels through the host as a GET with an empty header.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::writePlain(requests[0].body),
            R"({"accessUrl":"http://blog.test/api/article?size=50000","header":{},"httpMethod":"GET"})");
}

TEST_F(ArrangerSessionTest, EmptyArticleAnswers) {
  // The bodies leave data out one level at a time: blank text, JSON null, no data, null data, no
  // rows, null rows. Each pass replaces the page scripted for the same address.
  for (const char* body : {"", "  ", "null", "{}", R"({"data":null})", R"({"data":{}})",
                           R"({"data":{"rows":null}})"}) {
    host_.page(kListUrl, {200, body});
    EXPECT_TRUE(run([&] { return service_.getArticles(session(), kApi); }).empty()) << body;
  }
}

TEST_F(ArrangerSessionTest, LoadTypes) {
  // Later steps script this address again and the newest page counts, so one test covers a filled,
  // a blank and a typeless answer.
  host_.page(kCacheUrl, {200, R"({"data":{"types":[{"id":3,"alias":"t","typeName":"T"}]}})"});
  auto types = run([&] { return service_.loadTypes(session(), kApi); });
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].alias, "t");

  host_.page(kCacheUrl, {200, ""});
  EXPECT_TRUE(run([&] { return service_.loadTypes(session(), kApi); }).empty());
  host_.page(kCacheUrl, {200, R"({"data":{}})"});
  EXPECT_TRUE(run([&] { return service_.loadTypes(session(), kApi); }).empty());

  // The fetch's own failures are not swallowed.
  host_.page(kCacheUrl, {404, "gone"});
  try {
    // The 404 is raised by the fetch itself, so loadTypes rethrows it with status and body in the
    // message instead of giving an empty list.
    run([&] { return service_.loadTypes(session(), kApi); });
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "Error send http request, status code:404 body => gone");
  }
  host_.page(kCacheUrl, {200, "{"});
  // Broken JSON raises an exception that loadTypes does not catch, so it arrives with its own
  // type.
  EXPECT_THROW(run([&] { return service_.loadTypes(session(), kApi); }), json::JsonError);
}

// ---- admin page -------------------------------------------------------------------

TEST_F(ArrangerSessionTest, PageData) {
  // The stored type "3.0" must match the category id 3, and the single string "1" must work like a
  // list of one. Group 99 is there to be replaced.
  host_.on("GET_WEBSITE", Reply::answer(json::parse(
                              R"({"mainColor":"#f00","type":["3.0"],"item":"1","groups":[{"id":99}]})")));
  // Each category stands for one case: selected by its stored id, taken over and with a blank
  // name, without articles, and not selected at all.
  host_.page(kCacheUrl, {200, R"({"data":{"types":[)"
                              R"({"id":3,"alias":"travel","typeName":"Travel","url":"/sort/travel"},)"
                              R"({"id":4,"alias":"food","typeName":" ","arrange_plugin":"tomeweaver"},)"
                              R"({"id":5,"alias":"empty","typeName":"Empty","url":"/sort/empty"},)"
                              R"({"id":6,"alias":"misc","typeName":"Misc"}]}})"});
  // Reversed, the list reads 5, 4, 3, 2, 1, so travel holds 3 and then 1.
  host_.page(kListUrl, {200, listBody({row(1, "travel", 3), row(2, "food", 4, "tomeweaver"),
                                       row(3, "travel", 3), row(4, "misc", 6, "other"),
                                       row(5, "misc", 6)})});
  HttpRequestInfo request;
  request.darkMode = true;
  request.header = json::StringMap<std::string>{{"Admin-Color-Primary", "#123456"}};

  StandardResponse answer = run([&] { return service_.getPageData(session(), request); });
  EXPECT_TRUE(answer.succeeded);
  EXPECT_FALSE(answer.message);
  const json::Json& data = answer.data;
  EXPECT_EQ(data["dark"], true);
  EXPECT_EQ(data["colorPrimary"], "#123456");
  EXPECT_EQ(data["plugin"]["shortName"], "tomeweaver");
  const json::Json& config = data["config"];
  EXPECT_EQ(config["mainColor"], "#f00");
  // The stored settings have no styleGlobal, so the empty text shows that the page gets normalised
  // settings.
  EXPECT_EQ(config["styleGlobal"], "");
  // Stored ids go back as they were stored.
  EXPECT_EQ(json::writePlain(config["type"]), R"(["3.0"])");
  EXPECT_EQ(json::writePlain(config["item"]), R"("1")");

  auto groups = json::fromJson<std::vector<ArticleCategoryGroup>>(config["groups"]);
  ASSERT_EQ(groups.size(), 4u);  // the stored groups are not used

  EXPECT_EQ(groups[0].id, 3);
  EXPECT_EQ(groups[0].alias, "travel");
  EXPECT_EQ(groups[0].name, "Travel");
  EXPECT_EQ(groups[0].typeName, "Travel");
  EXPECT_EQ(groups[0].typeUrl, "/sort/travel");
  EXPECT_FALSE(groups[0].arrange_plugin);
  EXPECT_TRUE(groups[0].selected);  // by the stored id 3.0
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(groups[0].items[0].id, 3);  // reversed list order
  // Article 3 is in a selected category but not in the item set {1}, so its own flag stays false.
  EXPECT_FALSE(groups[0].items[0].selected);
  EXPECT_EQ(groups[0].items[1].id, 1);
  EXPECT_TRUE(groups[0].items[1].selected);  // by the stored item id
  EXPECT_EQ(groups[0].items[1].url, "/1.html");
  EXPECT_EQ(groups[0].items[1].typeAlias, "travel");

  EXPECT_EQ(groups[1].alias, "food");
  EXPECT_EQ(groups[1].name, "food");  // a blank name falls back to the alias
  EXPECT_EQ(groups[1].typeUrl, "");
  EXPECT_EQ(groups[1].arrange_plugin, "tomeweaver");
  EXPECT_TRUE(groups[1].selected);  // taken over by this plug-in
  ASSERT_EQ(groups[1].items.size(), 1u);
  EXPECT_TRUE(groups[1].items[0].selected);
  EXPECT_EQ(groups[1].items[0].arrange_plugin, "tomeweaver");

  EXPECT_EQ(groups[2].alias, "empty");
  EXPECT_FALSE(groups[2].selected);
  EXPECT_TRUE(groups[2].items.empty());

  EXPECT_FALSE(groups[3].selected);
  ASSERT_EQ(groups[3].items.size(), 2u);
  EXPECT_FALSE(groups[3].items[0].selected);  // another plug-in's article
  EXPECT_FALSE(groups[3].items[1].selected);

  auto methods = host_.requests();
  // One settings request, one for the public information and two fetches: nothing is asked for
  // twice. The order of the fetches is checked as well, list before categories.
  ASSERT_EQ(methods.size(), 4u);
  EXPECT_EQ(methods[0].method, "GET_WEBSITE");
  EXPECT_EQ(methods[1].method, "LOAD_PUBLIC_INFO");
  EXPECT_EQ(json::writePlain(methods[1].body), "{}");
  EXPECT_EQ(host_.fetchedUrls(), (std::vector<std::string>{kListUrl, kCacheUrl}));
}

TEST_F(ArrangerSessionTest, GroupsFromArticlesWithoutCategories) {
  // An answer that lists no category sends the method to its fallback, which builds the groups
  // from the articles.
  host_.page(kCacheUrl, {200, R"({"data":{"types":[]}})"});
  // This row has a typeId and a typeName but no typeAlias, which shows that the alias alone
  // decides whether an article can form a group.
  json::Json noAlias = row(9, "x", 8);
  noAlias.erase("typeAlias");
  json::Json blankName = row(4, "b", 7);
  blankName["typeName"] = "";
  // Article 1 carries this plug-in's name and article 2 does not, so the two show different ways
  // of being selected within category "a".
  host_.page(kListUrl, {200, listBody({row(1, "a", 3, "tomeweaver"), blankName, row(2, "a", 3),
                                       noAlias})});
  auto groups = run([&] {
    // The type id is stored as a number and the item id as a string; both must match.
    return service_.getArticleCategoryGroups(session(), config(R"([7])", R"(["2"])"));
  });
  ASSERT_EQ(groups.size(), 2u);
  // Reversed list: 9 (no alias, left out), 2 (a), 4 (b), 1 (a).
  EXPECT_EQ(groups[0].alias, "a");
  EXPECT_EQ(groups[0].id, 3);
  EXPECT_EQ(groups[0].name, "Type a");
  EXPECT_EQ(groups[0].typeUrl, "/sort/a");
  // Article 1 is taken over, but that does not pass to its category. Nor is the group selected,
  // since its typeId 3 is not in {7}.
  EXPECT_FALSE(groups[0].arrange_plugin);
  EXPECT_FALSE(groups[0].selected);
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(groups[0].items[0].id, 2);
  EXPECT_TRUE(groups[0].items[0].selected);
  EXPECT_EQ(groups[0].items[1].id, 1);
  // Article 1 is not in the item set {2}; it is selected through its arrange_plugin.
  EXPECT_TRUE(groups[0].items[1].selected);
  EXPECT_EQ(groups[1].alias, "b");
  EXPECT_EQ(groups[1].name, "b");
  EXPECT_TRUE(groups[1].selected);  // by typeId 7
}

TEST_F(ArrangerSessionTest, GroupFailures) {
  // The article list fails: raised again as a general error carrying the cause.
  host_.page(kListUrl, {500, "boom"});
  try {
    // No category page is scripted, because the list is fetched first and its failure ends the
    // call.
    run([&] { return service_.getArticleCategoryGroups(session(), config(nullptr, nullptr)); });
    ADD_FAILURE() << "no error";
  } catch (const IoError&) {
    ADD_FAILURE() << "the I/O failure is not wrapped";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Error send http request, status code:500 body => boom");
    ASSERT_TRUE(e.cause());
    // The cause still has the original type, so a caller can tell an I/O failure from other
    // errors.
    EXPECT_THROW(std::rethrow_exception(e.cause()), IoError);
  }
}

TEST_F(ArrangerSessionTest, NoPublicInfo) {
  // Replaces the fixture's reply. The session closes without answering, so there is no address to
  // fetch from.
  host_.on("LOAD_PUBLIC_INFO", Reply::closeSession());
  try {
    widget("/sort/a", config(nullptr, nullptr));
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    // The error keeps its StateError type although it is raised inside the wrapped part of
    // getWidgetData.
    EXPECT_STREQ(e.what(), ArrangerService::kNoPublicInfo);
  }
}

// ---- public page ------------------------------------------------------------------

TEST_F(ArrangerSessionTest, CategoryPage) {
  // Reversed, the rows read 4, 3, 2, 1. Of travel only 3 and 1 are stored, so 3 is opened. Article
  // 4 is stored too, but belongs to food and must not appear.
  host_.page(kListUrl, {200, listBody({row(1, "travel", 3), row(2, "travel", 3),
                                       row(3, "travel", 3), row(4, "food", 4)})});
  host_.page(detailUrl("3"), {200, detailBody("<b>C</b>", "<p>c</p>", "travel")});
  ArrangerConfig c = config(nullptr, R"(["1","3","4"])");
  c.styleGlobal = "<style>.arranger-widget{}</style>";
  WidgetDataEntry page = widget("/sort/travel", c);

  EXPECT_EQ(page.title, "<b>C</b>");
  EXPECT_EQ(page.content, "<p>c</p>");
  EXPECT_EQ(page.styleGlobal, "<style>.arranger-widget{}</style>");
  EXPECT_EQ(page.mainColor, "#007BFF");
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].title, "1. Article 3");
  EXPECT_EQ(page.items[0].url, "/3.html");
  // Active because it comes first on a category page; its url does not match "/sort/travel".
  EXPECT_TRUE(page.items[0].active);
  // Article 2 is left out and the count stays without a gap, so article 1 gets the number 2.
  EXPECT_EQ(page.items[1].title, "2. Article 1");
  EXPECT_FALSE(page.items[1].active);
  EXPECT_EQ(host_.fetchedUrls(), (std::vector<std::string>{kListUrl, detailUrl("3")}));
}

TEST_F(ArrangerSessionTest, SelectedCategoryShowsAllItsArticles) {
  host_.page(kListUrl, {200, listBody({row(1, "t", 3), row(2, "t", 3), row(3, "t", 3)})});
  host_.page(detailUrl("3"), {200, detailBody("C", "c", "t")});
  // The stored value is a single string and no item is stored. The typeId 3 of the rows selects
  // the category, and with it all three articles.
  WidgetDataEntry page = widget("/sort/t", config(R"("3")", nullptr));
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0].title, "1. Article 3");
  EXPECT_EQ(page.items[1].title, "2. Article 2");
  EXPECT_EQ(page.items[2].title, "3. Article 1");
}

TEST_F(ArrangerSessionTest, UnselectedCategoryPage) {
  host_.page(kListUrl, {200, listBody({row(1, "t", 3), row(2, "t", 3)})});
  // Neither typeId 3 nor the ids 1 and 2 are stored, so there is no candidate, no id and nothing
  // to fetch a detail for.
  WidgetDataEntry page = widget("/sort/t", config(R"(["4"])", R"(["9"])"));
  EXPECT_EQ(page.title, "");
  EXPECT_EQ(page.content, "");
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(host_.fetchedUrls(), (std::vector<std::string>{kListUrl}));  // no detail
}

TEST_F(ArrangerSessionTest, TakenOverCategoryNeedsTheTypeSet) {
  // The category's own arrange_plugin plays no part on the page: with an empty type
  // set only the articles selected one by one are listed.
  host_.page(kListUrl, {200, listBody({row(1, "t", 3, "tomeweaver"), row(2, "t", 3),
                                       row(3, "t", 3)})});
  host_.page(detailUrl("3"), {200, detailBody("C", "c", "t")});
  // Article 3 is selected by its stored number and article 1 by its arrange_plugin. Article 2 has
  // neither and is left out, because one taken-over article does not select its category.
  WidgetDataEntry page = widget("/sort/t", config(nullptr, R"([3])"));
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].url, "/3.html");
  EXPECT_EQ(page.items[1].url, "/1.html");
}

TEST_F(ArrangerSessionTest, ArticlePage) {
  // Reversed, the rows read 15, 14, 13, 12. Article 15 is stored as selected below, but its
  // category "u" is not that of the shown article.
  host_.page(kListUrl, {200, listBody({row(12, "t", 3), row(13, "t", 3), row(14, "t", 3),
                                       row(15, "u", 4)})});
  host_.page(detailUrl("12"), {200, detailBody("Twelve", "<p>12</p>", "t")});

  // Article 12 is shown though neither it nor its category is selected.
  WidgetDataEntry page = widget("/12", config(nullptr, R"(["14","13","15"])"));
  EXPECT_EQ(page.title, "Twelve");
  EXPECT_EQ(page.content, "<p>12</p>");
  // Only 14 and 13 remain. Article 12 is not selected and so has no entry, which is why no entry
  // is active.
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].url, "/14.html");
  EXPECT_EQ(page.items[1].url, "/13.html");
  EXPECT_FALSE(page.items[0].active);
  EXPECT_FALSE(page.items[1].active);

  // Selected itself, its entry is the active one.
  page = widget("/12", config(nullptr, R"(["14","12"])"));
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].title, "1. Article 14");
  EXPECT_FALSE(page.items[0].active);
  EXPECT_EQ(page.items[1].title, "2. Article 12");
  // Its url "/12.html" without ".html" equals the path "/12". The second place in the list shows
  // that position plays no part on an article page.
  EXPECT_TRUE(page.items[1].active);
}

TEST_F(ArrangerSessionTest, DetailUrlIsOneQueryValue) {
  host_.page(kListUrl, {200, listBody({row(12, "t", 3)})});
  // Both the raw and the encoded address have a page, and the title tells which was fetched. As
  // "&", "=" and "#" are sent as %26, %3D and %23, the whole path stays one id.
  host_.page(detailUrl("12&size=1#top"), {200, detailBody("Injected", "", "t")});
  host_.page(detailUrl("12%26size%3D1%23top"), {200, detailBody("Not found", "", "t")});
  WidgetDataEntry page = widget("/12&size=1#top", config(nullptr, R"(["12"])"));
  EXPECT_EQ(page.title, "Not found");
  EXPECT_EQ(host_.fetchedUrls(),
            (std::vector<std::string>{kListUrl, detailUrl("12%26size%3D1%23top")}));

  // Non-ASCII path words travel as their UTF-8 bytes.
  host_.page(detailUrl("%E4%B8%AD%20x"), {200, detailBody("Zh", "", "t")});
  // The bytes E4 B8 AD become %E4%B8%AD and the space becomes %20. In the literal, that space also
  // ends the last hex escape.
  EXPECT_EQ(widget("/\xE4\xB8\xAD x", config(nullptr, nullptr)).title, "Zh");
}

TEST_F(ArrangerSessionTest, EmptyDetail) {
  host_.page(kListUrl, {200, listBody({row(12, "t", 3), row(13, "t", 3)})});
  // A blank body and a null data field must behave alike: the page is still built, without an
  // article.
  for (const char* body : {"", R"({"data":null})"}) {
    host_.page(detailUrl("12"), {200, body});
    // Category 3 is selected, yet no entry appears: without a detail the alias stays "", and both
    // rows have the alias "t".
    WidgetDataEntry page = widget("/12", config(R"([3])", nullptr));
    EXPECT_EQ(page.title, "") << body;
    EXPECT_EQ(page.content, "") << body;
    // Without a detail the outline is that of the page's own (empty) alias.
    EXPECT_TRUE(page.items.empty()) << body;
  }
}

TEST_F(ArrangerSessionTest, DetailFailure) {
  host_.page(kListUrl, {200, listBody({row(12, "t", 3)})});
  // The list is still answered; the session closes only at the detail request, so the failure
  // comes from the second fetch.
  host_.closeOnFetch(detailUrl("12"));
  try {
    widget("/12", config(nullptr, nullptr));
    ADD_FAILURE() << "no error";
  } catch (const IoError&) {
    ADD_FAILURE() << "the I/O failure is not wrapped";
  } catch (const Error& e) {
    // The wrapped error repeats the fetch's own message for an answer that did not come.
    EXPECT_STREQ(e.what(), "Response is null");
  }
}

// ---- selection --------------------------------------------------------------------

TEST_F(ArrangerSessionTest, Selection) {
  ArticleInfo article;
  article.id = 5;
  EXPECT_TRUE(service_.isSelectedArticle(article, session(), {"5"}));
  EXPECT_FALSE(service_.isSelectedArticle(article, session(), {"6"}));
  article.arrange_plugin = "tomeweaver";
  // The id set is empty, so only the arrange_plugin can select the article here.
  EXPECT_TRUE(service_.isSelectedArticle(article, session(), {}));
  article.arrange_plugin = "other";
  EXPECT_FALSE(service_.isSelectedArticle(article, session(), {}));
  article.id.reset();
  // Without an id the article is looked up as "null". Its plug-in is still "other" and cannot be
  // the reason.
  EXPECT_TRUE(service_.isSelectedArticle(article, session(), {"null"}));

  ArticleTypeInfo type;
  type.id = 3;
  // The stored 3.0 is read as the id 3, while 3.5 in the next check is not cut down to 3.
  EXPECT_TRUE(service_.isSelectedType(type, session(), ArrangerUtils::selectedStringSet(json::parse("[3.0]"))));
  EXPECT_FALSE(service_.isSelectedType(type, session(), ArrangerUtils::selectedStringSet(json::parse("\"3.5\""))));
  type.arrange_plugin = "tomeweaver";
  EXPECT_TRUE(service_.isSelectedType(type, session(), {}));

  // The article still has no id and names another plug-in, so its item is selected by "null" alone
  // and carries the plug-in's name over unchanged.
  auto items = service_.toArticleCategoryItems({article}, session(), {"null"});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].selected);
  EXPECT_EQ(items[0].arrange_plugin, "other");
}

TEST(ArrangerSelectionTest, NoShortNameMatchesNothing) {
  nivra::testing::SessionHarness harness;  // no plug-in description yet
  ArrangerService service;
  ArticleInfo article;
  article.id = 5;
  // Neither the session's short name nor the article's arrange_plugin exists. Two absent values
  // must not count as a match.
  EXPECT_FALSE(service.isSelectedArticle(article, harness.session(), {}));
  ArticleTypeInfo type;
  // This category has no id either, and its text is not found in an empty set.
  EXPECT_FALSE(service.isSelectedType(type, harness.session(), {}));
}

}  // namespace
}  // namespace nivra::tomeweaver
