// The real pathscout program against the stand-in host: the admin page's actions
// (index, json, surface, surfaceAction) with the settings, last result and history
// in the host's settings store.
#include <gtest/gtest.h>

#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::pathscout {
namespace {

using testhost::Answer;
using testhost::RecordedPacket;
using testhost::TestHost;

// Upper limit for one answer from the program, passed to each request the tests send.
constexpr std::chrono::seconds kWait{30};

// Starts the program against a host of its own for each test: GoogleTest builds a new fixture
// object every time, so settings stored by one test do not reach the next. The helpers send
// requests through host_ and read or write its settings store directly, which lets a test prepare
// state beforehand and check what was really saved.
class PathscoutActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { testhost::launchProgram(host_, PATHSCOUT_PROGRAM, "pathscout-actions", plugin_); }

  // Uses EXPECT because ASSERT macros work only in functions returning void. Without an answer it
  // records the failure and returns JSON null, so the caller carries on with that.
  json::Json getJson(const std::string& uri) {
    std::optional<RecordedPacket> answer = host_.get(uri, kWait);
    EXPECT_TRUE(answer) << uri << " got no answer";
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS) << answer->text();
    return answer->json();
  }

  // surfaceAction with form fields.
  json::Json post(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::optional<RecordedPacket> answer = host_.get("/surfaceAction", kWait, fields);
    EXPECT_TRUE(answer) << "surfaceAction got no answer";
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS) << answer->text();
    return answer->json();
  }

  // surfaceAction with a body.
  std::optional<RecordedPacket> postBody(const std::string& body) {
    // The status is left unchecked, unlike in post(), so that tests can examine error pages as
    // well.
    HttpRequestInfo info;
    info.uri = "/surfaceAction";
    info.httpMethod = HttpMethod::POST;
    info.userId = 1;
    info.requestBody = Bytes(body.begin(), body.end());
    return host_.webRequest(info, kWait);
  }

  void store(const std::string& key, const json::Json& value) {
    // The setting's value is a string holding JSON text, not a nested object; stored() reverses
    // this by parsing the string.
    host_.services().setSetting(host_.pluginKey(), key, json::writePlain(value));
  }
  // Returns JSON null for a setting that is absent or not a string, which lets tests state
  // "nothing was saved" as a comparison with nullptr.
  json::Json stored(const std::string& key) {
    auto value = host_.services().setting(host_.pluginKey(), key);
    if (!value || !value->is_string()) return nullptr;
    return json::parse(value->get<std::string>());
  }

  // Collects one field from each list element, in order, so that a single comparison covers both
  // the contents and the sequence of metrics, actions or items.
  static json::Json labels(const json::Json& list, const char* field) {
    json::Json out = json::Json::array();
    for (const auto& e : list) out.push_back(e[field]);
    return out;
  }

  TestHost host_;
  json::Json plugin_;
};

// Builds an issue in the stored form, with one sample and with texts derived from the key, such as
// "D brokenLinks", so expected descriptions can be worked out from the key.
json::Json issue(const std::string& key, const std::string& severity, int count,
                 const std::optional<std::string>& route) {
  json::Json i = {{"key", key}, {"severity", severity}, {"impact", "search"}, {"count", count},
                  {"samples", json::Json::array({"http://blog.test/a / 404"})}, {"sampleDetails", json::Json::array()},
                  {"title", "T " + key}, {"detail", "D " + key}};
  // Without a route the field is left out entirely rather than set to null.
  if (route) i["actionRoute"] = *route;
  return i;
}

TEST_F(PathscoutActionsTest, EmptyStoreGivesTheIdleSurface) {
  json::Json answer = getJson("/surface");
  ASSERT_EQ(answer["success"], true);
  const json::Json& s = answer["data"];
  // Keys are gathered in iteration order, so the comparison fixes the order of the fields as well
  // as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "title", "view", "config", "actions", "records", "description",
                                            "status", "metrics", "items"}));
  EXPECT_EQ(s["version"], "1.0");
  EXPECT_EQ(s["title"], "pathscout");
  EXPECT_EQ(s["view"], (json::Json{{"label", "打开插件"}, {"view", "index"}, {"url", "index"}}));
  EXPECT_EQ(s["config"]["maxPages"], 12);
  EXPECT_EQ(s["config"]["userAgent"], "Nivra PathScout/4.0");
  EXPECT_EQ(s["records"], json::Json::array());
  EXPECT_EQ(s["description"], "尚未执行检查。控制台加载时不会自动扫描。");
  EXPECT_EQ(s["status"], "normal");
  EXPECT_EQ(labels(s["metrics"], "label"), (json::Json{"状态", "扫描", "记录", "范围"}));
  EXPECT_EQ(s["metrics"][2]["value"], 0);
  EXPECT_EQ(labels(s["actions"], "label"), (json::Json{"立即检查", "文章管理", "网站设置", "robots"}));
  EXPECT_EQ(s["actions"][1],
            (json::Json{{"label", "文章管理"}, {"actionRef", "pathScout:route:/article"}, {"style", "default"},
                        {"adminRoute", "/article"}}));
  // With no stored result the list is not empty: it holds one placeholder that tells the user how
  // to start a check.
  ASSERT_EQ(s["items"].size(), 1u);
  EXPECT_EQ(s["items"][0]["id"], "idle");
  EXPECT_EQ(s["items"][0]["description"], "点击“立即检查”后才会抓取公开页面并分析基础 SEO 信息。");
  // Nothing was checked, so nothing but reads reached the host.
  EXPECT_TRUE(host_.received("SET_WEBSITE").empty());
  // The program's own answer to /surface also travels as HTTP_METHOD, so such packets are allowed
  // as responses; one that is a request would mean a page had been fetched.
  for (const RecordedPacket& p : host_.received("HTTP_METHOD")) EXPECT_FALSE(p.isRequest()) << p.summary();
}

TEST_F(PathscoutActionsTest, PageDataAndShellCarryTheSurface) {
  // Theme values travel with the request and must come back in the page data.
  HttpRequestInfo info;
  info.uri = "/json";
  info.darkMode = true;
  info.adminColorPrimary = "#00aa00";
  std::optional<RecordedPacket> answer = host_.webRequest(info, kWait);
  ASSERT_TRUE(answer);
  json::Json data = answer->json()["data"];
  EXPECT_EQ(data["dark"], true);
  EXPECT_EQ(data["adminColorPrimary"], "#00aa00");
  EXPECT_EQ(data["plugin"]["shortName"], "pathscout");
  EXPECT_EQ(data["surface"]["items"][0]["id"], "idle");

  // databaseEngine carries both markup and a ${x} placeholder, so one stored text tests both ways
  // of breaking the page.
  store("pathScoutLastResult", {{"checkedAt", 1700000000000}, {"score", 90},
                                {"issues", json::Json::array({issue("robotsPolicy", "info", 1, "/website/other")})},
                                {"databaseEngine", "<b>${x}</b>"}});
  std::optional<RecordedPacket> page = host_.get("/index", kWait);
  ASSERT_TRUE(page);
  std::string html = page->text();
  // This request sets no dark mode, so the shell falls back to the light class.
  EXPECT_NE(html.find("<body class=\"light\">"), std::string::npos);
  EXPECT_NE(html.find("<pre id=\"pluginInfo\" style=\"display:none\">{\"success\":true"), std::string::npos);
  // Stored texts never become markup or placeholders of the shell.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Escaping the brace after '$' is enough to break up the placeholder; the closing brace stays as
  // it is.
  EXPECT_NE(html.find("\\u003cb\\u003e$\\u007bx}"), std::string::npos);
}

TEST_F(PathscoutActionsTest, StoredResultGivesMetricsItemsAndTheOptimiseAction) {
  json::Json issues = json::Json::array();
  // This issue has no route, while the seven added below have one; together they make the eight
  // that the description and the metrics count.
  issues.push_back(issue("databaseFragment", "warning", 4096, std::nullopt));
  for (const char* key : {"brokenLinks", "seoMissing", "articleRoute", "staticSiteConfig", "robotsPolicy",
                          "publicOutput", "directoryWritable"}) {
    issues.push_back(issue(key, "warning", 2, "/article"));
  }
  // Index 1 is brokenLinks. One error among seven warnings is enough to turn the status of the
  // whole surface to "error".
  issues[1]["severity"] = "error";
  store("pathScoutLastResult",
        {{"checkedAt", 1700000000000}, {"score", 77}, {"articleCount", 9}, {"publishedArticleCount", 7},
         {"crawledPageCount", 3}, {"crawlFailedPageCount", 2}, {"brokenLinkCount", 2}, {"seoIssueCount", 5},
         {"databaseFragmentLabel", "4.00K"}, {"canOptimizeDatabase", true}, {"issues", issues}});
  store("pathScoutRecords", json::Json::array({{{"checkedAt", 1}, {"score", 50}}}));

  json::Json s = getJson("/surface")["data"];
  EXPECT_EQ(s["result"]["score"], 77);
  EXPECT_EQ(s["status"], "error");
  // find() == 0 means "starts with". The time that follows is left out of the comparison.
  EXPECT_EQ(s["description"].get<std::string>().find("上次检查 "), 0u);
  EXPECT_NE(s["description"].get<std::string>().find("，发现 8 类问题。"), std::string::npos);
  EXPECT_EQ(labels(s["metrics"], "label"), (json::Json{"得分", "文章", "页面", "问题", "死链", "SEO 缺失", "站点配置",
                                                       "公开输出", "标准插件", "记录", "数据库"}));
  // Articles read published/total, 7/9. Pages read crawled/attempted: 3 crawled plus 2 failed
  // gives 3/5. The 8 is the length of the issue list and the 1 the number of stored records. The
  // three zeros are site configuration, public output and standard plugins, for which the stored
  // result holds no figure.
  EXPECT_EQ(labels(s["metrics"], "value"), (json::Json{"77/100", "7/9", "3/5", 8, 2, 5, 0, 0, 0, 1, "4.00K"}));
  // Compared with the idle surface, the database maintenance action is new and sits directly after
  // the check.
  EXPECT_EQ(labels(s["actions"], "label"), (json::Json{"立即检查", "数据库维护", "文章管理", "网站设置", "robots"}));
  // Eight issues are stored but five are shown, taken from the front in stored order; the error is
  // not moved ahead of the warning before it.
  ASSERT_EQ(s["items"].size(), 5u);
  EXPECT_EQ(labels(s["items"], "id"),
            (json::Json{"databaseFragment", "brokenLinks", "seoMissing", "articleRoute", "staticSiteConfig"}));
  // The maintenance issue has no route: only its maintenance action.
  EXPECT_EQ(labels(s["items"][0]["actions"], "label"), (json::Json{"执行维护"}));
  EXPECT_EQ(s["items"][0]["actions"][0]["actionRef"], "pathScout:optimize");
  EXPECT_EQ(s["items"][1]["status"], "error");
  // The description joins the issue's detail and its sample.
  EXPECT_EQ(s["items"][1]["description"], "D brokenLinks 示例：http://blog.test/a / 404");
  EXPECT_EQ(s["items"][1]["actions"][0]["adminRoute"], "/article");
}

TEST_F(PathscoutActionsTest, StoredSettingsAreBroughtIntoRange) {
  // One value below its range, one above it and one blank: 0 rises to 1, 99 drops to 30, and the
  // blank agent gives way to the default. Fields missing here, such as requireH1, take their
  // defaults too.
  store("pathScoutConfig", {{"maxPages", 0}, {"timeoutSeconds", 99}, {"userAgent", "   "}});
  json::Json config = getJson("/surface")["data"]["config"];
  EXPECT_EQ(config["maxPages"], 1);
  EXPECT_EQ(config["timeoutSeconds"], 30);
  EXPECT_EQ(config["userAgent"], "Nivra PathScout/4.0");
  EXPECT_EQ(config["requireH1"], true);

  // Broken JSON, JSON null and an array are three different ways of not being a settings object,
  // and each must give the defaults instead of an error.
  for (const char* unreadable : {"not json", "null", "[1,2]"}) {
    host_.services().setSetting(host_.pluginKey(), "pathScoutConfig", unreadable);
    EXPECT_EQ(getJson("/surface")["data"]["config"]["maxPages"], 12) << unreadable;
  }
}

TEST_F(PathscoutActionsTest, SavingSettingsStoresThemInRange) {
  // The spaces around actionRef and around "about" are deliberate: both are trimmed. values is
  // itself JSON text inside a form field.
  json::Json answer = post({{"actionRef", " pathScout:settings "},
                            {"values", R"({"maxPages":99,"timeoutSeconds":1,"requireH1":false,"extraPaths":" about "})"}});
  ASSERT_EQ(answer["success"], true) << answer;
  EXPECT_EQ(answer["data"]["message"], "检查设置已保存");
  EXPECT_EQ(answer["data"]["surface"]["config"]["maxPages"], 50);
  // Reads the store as well as the answer, because the limits must apply to what is saved: 99
  // becomes 50 and a timeout of 1 becomes 3.
  json::Json saved = stored("pathScoutConfig");
  EXPECT_EQ(saved["maxPages"], 50);
  EXPECT_EQ(saved["timeoutSeconds"], 3);
  EXPECT_EQ(saved["requireH1"], false);
  EXPECT_EQ(saved["extraPaths"], "about");

  // Without values the defaults are stored; a JSON body works the same way.
  std::optional<RecordedPacket> viaBody = postBody(R"({"actionRef":"pathScout:settings"})");
  ASSERT_TRUE(viaBody);
  EXPECT_EQ(viaBody->json()["success"], true);
  // Leaving out values resets the settings: the 50 saved above is replaced by the default 12, not
  // kept.
  EXPECT_EQ(stored("pathScoutConfig")["maxPages"], 12);
}

TEST_F(PathscoutActionsTest, RefusedSettingsWriteAnswersTheFailure) {
  // Makes the host answer the settings write with an error, so the failure comes from the host and
  // not from the input.
  host_.script("SET_WEBSITE", Answer::error(), 1);
  json::Json answer = post({{"actionRef", "pathScout:settings"}, {"values", R"({"maxPages":5})"}});
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["message"], "保存设置失败: 主站拒绝写入设置");
  EXPECT_EQ(stored("pathScoutConfig"), nullptr);
}

TEST_F(PathscoutActionsTest, UnknownOperationsAnswerUnknown) {
  // No field, an empty one, a wrong capital letter, and a route reference. The last is handed out
  // by the surface itself, yet it is not an operation that surfaceAction carries out.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {}, {{"actionRef", ""}}, {{"actionRef", "PathScout:run"}}, {{"actionRef", "pathScout:route:/article"}}};
  for (const auto& fields : cases) {
    json::Json answer = post(fields);
    EXPECT_EQ(answer, (json::Json{{"success", false}, {"message", "未知操作"}})) << answer;
  }
  // A body that is not an object is passed over and the (absent) form fields read.
  std::optional<RecordedPacket> notObject = postBody("actionRef=pathScout:run");
  ASSERT_TRUE(notObject);
  EXPECT_EQ(notObject->json()["message"], "未知操作");
  EXPECT_TRUE(host_.received("SET_WEBSITE").empty());
}

TEST_F(PathscoutActionsTest, UnreadableRequestsGetTheErrorPage) {
  // A body that opens like an object but does not parse gets the error page, unlike the form-style
  // text in the test above, which is passed over and answered as an unknown operation.
  std::optional<RecordedPacket> badBody = postBody("{not json");
  ASSERT_TRUE(badBody);
  EXPECT_EQ(badBody->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(badBody->text(), "<html><body><h1>Not Found</h1></body></html>");
  std::optional<RecordedPacket> badValues =
      host_.get("/surfaceAction", kWait, {{"actionRef", "pathScout:settings"}, {"values", "maxPages=3"}});
  // Here the request can be read, but the values field is form text instead of JSON, which is
  // refused the same way and must leave the settings unwritten.
  ASSERT_TRUE(badValues);
  EXPECT_EQ(badValues->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(stored("pathScoutConfig"), nullptr);
}

TEST_F(PathscoutActionsTest, CheckThatFailsStoresNothing) {
  // No database is named: the check cannot start.
  json::Json answer = post({{"actionRef", "pathScout:run"}});
  EXPECT_EQ(answer["success"], false);
  // rfind(prefix, 0) == 0 tests for a prefix; the cause after it is not pinned.
  EXPECT_EQ(answer["message"].get<std::string>().rfind("检查失败: ", 0), 0u) << answer;
  // Neither a result nor a history record may be written when the check fails.
  EXPECT_TRUE(host_.received("SET_WEBSITE").empty());
  // Maintenance fails in the same setup and has its own prefix, so the two failures can be told
  // apart.
  json::Json optimize = post({{"actionRef", "pathScout:optimize"}});
  EXPECT_EQ(optimize["message"].get<std::string>().rfind("数据库维护失败: ", 0), 0u) << optimize;
}

}  // namespace
}  // namespace nivra::pathscout
