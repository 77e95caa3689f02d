// The arranger's records as JSON, and the operations that need no host.
#include <gtest/gtest.h>

#include "tomeweaver/arranger/arranger_service.h"
#include "tomeweaver/arranger/arranger_update_request.h"
#include "tomeweaver/arranger/blog_api.h"
#include "tomeweaver/arranger/website_config_request.h"

namespace nivra::tomeweaver {
namespace {

// Comparing the written text, not the Json values, also pins the order of the keys and which
// fields are left out.
std::string plain(const json::Json& j) { return json::writePlain(j); }

// Absent texts become defaults, but an empty colour that was given stays empty. A null type or
// item leaves no key behind, while a single id and an array of ids are written in the form they
// came in.
TEST(ArrangerRecordsTest, UpdateRequestOf) {
  EXPECT_EQ(plain(json::toJson(ArrangerUpdateRequest::of(std::nullopt, std::nullopt,
                                                         json::Json(), json::Json()))),
            R"({"styleGlobal":"","mainColor":"#007BFF"})");
  EXPECT_EQ(plain(json::toJson(ArrangerUpdateRequest::of(
                "<style>a{}</style>", "", json::Json("3"), json::parse(R"(["1","2"])")))),
            R"({"styleGlobal":"<style>a{}</style>","mainColor":"","type":"3","item":["1","2"]})");
}

// All five settings are asked for in one request, as a single comma-separated key.
TEST(ArrangerRecordsTest, WebsiteConfigRequest) {
  EXPECT_EQ(plain(json::toJson(WebsiteConfigRequest::arrangerKeys())),
            R"({"key":"styleGlobal,groups,mainColor,type,item"})");
}

// Only absent optionals are dropped: the entry without a url loses that key, yet `active` is
// written although it is false. A default response is a failure without data.
TEST(ArrangerRecordsTest, StandardResponse) {
  EXPECT_EQ(plain(json::toJson(StandardResponse::success(true))), R"({"success":true,"data":true})");
  ArrangeOutlineVO vo;
  vo.title = "1. A";
  EXPECT_EQ(plain(json::toJson(StandardResponse::success(vo))),
            R"({"success":true,"data":{"title":"1. A","active":false}})");
  EXPECT_EQ(plain(json::toJson(StandardResponse{})), R"({"success":false})");
}

// Pins the field order of the nested records. The unset plugin, the null item and the article's
// one unset field leave no key, whereas the group's `selected` is written as false by default.
TEST(ArrangerRecordsTest, InfoResponseKeyOrder) {
  ArrangerInfoResponse info;
  info.dark = true;
  info.colorPrimary = "#1677ff";
  info.config = ArrangerService::normalizeConfig(std::nullopt);
  info.config.type = json::parse(R"(["3"])");
  ArticleCategoryGroup group;
  group.id = 3;
  group.alias = "travel";
  group.items.push_back(ArticleCategoryItem{7, "T", "t", "/7.html", "travel", std::nullopt, true});
  info.config.groups.push_back(group);
  EXPECT_EQ(plain(json::toJson(info)),
            R"({"dark":true,"colorPrimary":"#1677ff","config":{"styleGlobal":"","mainColor":"#007BFF",)"
            R"("type":["3"],"groups":[{"id":3,"alias":"travel","selected":false,"items":[)"
            R"({"id":7,"title":"T","alias":"t","url":"/7.html","typeAlias":"travel","selected":true}]}]}})");
}

TEST(ArrangerRecordsTest, RenderModel) {
  WidgetDataEntry entry;
  entry.title = "<b>T</b>";
  entry.content = "<p>x & y</p>";
  entry.mainColor = "";
  entry.items.push_back(ArrangeOutlineVO{"1. A", "/1.html", true});
  // Texts pass unchanged (the template decides about markup); absent ones are left out.
  EXPECT_EQ(plain(entry.toRenderModel()),
            R"({"title":"<b>T</b>","content":"<p>x & y</p>",)"
            R"("items":[{"title":"1. A","url":"/1.html","active":true}],"mainColor":""})");
  // An empty outline is still written as an empty array, unlike the absent texts, so a reader of
  // the model finds `items` in either case.
  EXPECT_EQ(plain(WidgetDataEntry{}.toRenderModel()), R"({"items":[]})");
}

// Reading is lenient about number forms: the text "5" and the value 12.0 both become integers.
// Unknown keys such as `extra` are ignored, and a null `rows` gives an empty list instead of a
// failed read.
TEST(ArrangerRecordsTest, BlogAnswers) {
  auto list = json::readRecord<ArticleListResponse>(
      R"({"code":0,"data":{"rows":[{"id":"5","typeId":12.0,"title":"A","arrange_plugin":"x","extra":[]}]}})");
  ASSERT_TRUE(list && list->data);
  ASSERT_EQ(list->data->rows.size(), 1u);
  EXPECT_EQ(list->data->rows[0].id, 5);
  EXPECT_EQ(list->data->rows[0].typeId, 12);
  EXPECT_EQ(list->data->rows[0].arrange_plugin, "x");
  EXPECT_FALSE(list->data->rows[0].typeAlias);

  auto noRows = json::readRecord<ArticleListResponse>(R"({"data":{"rows":null}})");
  ASSERT_TRUE(noRows && noRows->data);
  EXPECT_TRUE(noRows->data->rows.empty());
  // An empty body is no record at all.
  EXPECT_FALSE(json::readRecord<PublicCacheResponse>("").has_value());
  EXPECT_FALSE(json::readRecord<ArticleDetailResponse>(R"({"data":null})")->data);
}

TEST(ArrangerRecordsTest, BlogApiUrls) {
  EXPECT_EQ(BlogApi::articleListUrl("http://b"), "http://b/api/article?size=50000");
  EXPECT_EQ(BlogApi::publicCacheUrl("http://b"), "http://b/api/cache");
  EXPECT_EQ(BlogApi::articleDetailUrl("http://b", "12"), "http://b/api/article/detail?id=12");
  // The id is percent-encoded, so "&", "=" and "#" stay part of its value and can neither add a
  // parameter nor cut off the query.
  EXPECT_EQ(BlogApi::articleDetailUrl("http://b", "12&size=1#x"),
            "http://b/api/article/detail?id=12%26size%3D1%23x");
  // An empty response and an error status both count as errors of the answer; an interrupted call
  // does not.
  EXPECT_TRUE(BlogApi::fetchAnswerError(IoError("Response is null")));
  EXPECT_TRUE(BlogApi::fetchAnswerError(IoError("Error send http request, status code:404 body => ")));
  EXPECT_FALSE(BlogApi::fetchAnswerError(InterruptedIoError("interrupted")));
}

// Empty text and a JSON null both give the default settings, but malformed JSON throws, so a
// damaged store is not mistaken for an empty one.
TEST(ArrangerRecordsTest, ParseAndNormalizeConfig) {
  ArrangerService service;
  ArrangerConfig empty = service.parseConfig("");
  EXPECT_EQ(empty.styleGlobal, "");
  EXPECT_EQ(empty.mainColor, "#007BFF");
  EXPECT_TRUE(empty.type.is_null());
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_EQ(service.parseConfig("null").mainColor, "#007BFF");

  ArrangerConfig stored = service.parseConfig(
      R"({"styleGlobal":"<style></style>","mainColor":"","type":["3",4],"item":"7","groups":[{"id":1}],"x":1})");
  EXPECT_EQ(stored.styleGlobal, "<style></style>");
  EXPECT_EQ(stored.mainColor, "");  // an empty colour stays empty
  EXPECT_EQ(plain(stored.type), R"(["3",4])");
  EXPECT_EQ(plain(stored.item), R"("7")");
  EXPECT_EQ(stored.groups.size(), 1u);

  EXPECT_THROW(service.parseConfig("{"), json::JsonError);

  // Normalizing fills only what is absent: the colour and type set here survive, and just
  // styleGlobal gets its default.
  ArrangerConfig kept;
  kept.mainColor = "red";
  kept.type = json::Json(3);
  ArrangerConfig normal = ArrangerService::normalizeConfig(kept);
  EXPECT_EQ(normal.mainColor, "red");
  EXPECT_EQ(normal.styleGlobal, "");
  EXPECT_EQ(normal.type, json::Json(3));
}

// Derives title and url from the id, so article(3, "a") is "T3" at "/3.html" and the expected
// values below can be read off the ids.
ArticleInfo article(int32_t id, std::optional<std::string> typeAlias,
                    std::optional<int64_t> typeId = std::nullopt) {
  ArticleInfo a;
  a.id = id;
  a.title = "T" + std::to_string(id);
  a.url = "/" + std::to_string(id) + ".html";
  a.typeAlias = std::move(typeAlias);
  a.typeId = typeId;
  return a;
}

// The chosen ids are category ids as text, while the category is named by alias, so the articles
// supply the link: alias "a" goes with typeId 3 through article 1, which makes {"3"} a match and
// {"4"} none. An alias without articles is never selected, whichever ids are chosen, and an absent
// alias is matched like a value of its own, here through article 3.
TEST(ArrangerRecordsTest, SelectedTypeByAlias) {
  ArrangerService service;
  std::vector<ArticleInfo> articles = {article(1, "a", 3), article(2, "b", 4),
                                       article(3, std::nullopt, 5), article(4, "a")};
  EXPECT_TRUE(service.isSelectedType(articles, "a", {"3"}));
  EXPECT_FALSE(service.isSelectedType(articles, "a", {"4"}));
  EXPECT_FALSE(service.isSelectedType(articles, "a", {}));
  EXPECT_FALSE(service.isSelectedType(articles, "a", {"null"}));  // a missing typeId never matches
  EXPECT_FALSE(service.isSelectedType(articles, "c", {"3", "4", "5"}));
  EXPECT_TRUE(service.isSelectedType(articles, std::nullopt, {"5"}));
}

// A category address gives the first article of that category in list order, not the one with the
// lowest id: "travel" yields 5 although 2 follows. Any other address just loses its slashes, so
// "/a/b" becomes "ab" and "/" an empty text. That differs from the absent result for a category
// with no article.
TEST(ArrangerRecordsTest, LogId) {
  ArrangerService service;
  std::vector<ArticleInfo> articles = {article(9, "b"), article(5, "travel"), article(2, "travel")};
  EXPECT_EQ(service.getLogId("/sort/travel", articles), "5");
  EXPECT_EQ(service.getLogId("/sort/none", articles), std::nullopt);
  EXPECT_EQ(service.getLogId("/12", articles), "12");
  EXPECT_EQ(service.getLogId("/a/b", articles), "ab");
  EXPECT_EQ(service.getLogId("/", articles), "");
  // The category is found here, but its article has no id to give, so the result is absent as
  // well.
  ArticleInfo noId = article(0, "x");
  noId.id.reset();
  EXPECT_EQ(service.getLogId("/sort/x", {noId}), std::nullopt);
}

// Entries are numbered by their place in the list, not by article id. On a category page the first
// entry is the active one, because the address resolves to the first article of that category.
TEST(ArrangerRecordsTest, Outline) {
  ArrangerService service;
  ArticleInfo untitled = article(8, "a");
  untitled.title.reset();
  untitled.url.reset();
  std::vector<ArticleInfo> articles = {article(3, "a"), article(12, "a"), untitled};

  auto onCategory = service.getItems(articles, "/sort/a");
  ASSERT_EQ(onCategory.size(), 3u);
  EXPECT_EQ(onCategory[0].getTitle(), "1. T3");
  EXPECT_EQ(onCategory[0].getUrl(), "/3.html");
  EXPECT_TRUE(onCategory[0].getActive());
  EXPECT_FALSE(onCategory[1].getActive());
  // A missing title leaves the number standing alone, and a missing url becomes an empty text, so
  // both fields are present for the page template.
  EXPECT_EQ(onCategory[2].getTitle(), "3. ");
  EXPECT_EQ(onCategory[2].getUrl(), "");
  EXPECT_FALSE(onCategory[2].getActive());

  // On an article page the id in the address decides: "/12" activates the second entry, whose
  // article has id 12, and no longer the first.
  auto onArticle = service.getItems(articles, "/12");
  EXPECT_FALSE(onArticle[0].active);
  EXPECT_TRUE(onArticle[1].active);
  EXPECT_FALSE(onArticle[2].active);

  EXPECT_TRUE(service.getItems({}, "/sort/a").empty());
}

}  // namespace
}  // namespace nivra::tomeweaver
