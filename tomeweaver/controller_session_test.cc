// tomeweaver's dispatcher and controller over a real session; the test plays the
// host, with the sample blog of tomeweaver/fixtures as the blog's API.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "protocol/records/run_type.h"
#include "session/base/resources.h"
#include "session/base/text.h"
#include "tomeweaver/error_page.h"
#include "tomeweaver/settings_writer.h"
#include "tomeweaver/testing/host_player.h"
#include "tomeweaver/tome_weaver_controller.h"

namespace nivra::tomeweaver {
namespace {

using namespace std::chrono_literals;
using testing::HostPlayer;

// The start of the blog API's fetch URLs; fetched() puts it before the path it is given.
constexpr const char* kApi = "http://blog.test";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text between `open` and the next `close` after it.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  // A missing `open` and a missing `close` both give the empty text, so a caller can't tell them
  // apart.
  size_t start = text.find(open);
  if (start == std::string::npos) return {};
  start += open.size();
  size_t end = text.find(close, start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// A posted form: each field maps to a list of values, as a form may repeat a name. The user
// defaults to id 1, which the update route accepts as logged in, so a test names a user just to be
// refused.
HttpRequestInfo form(const std::string& uri,
                     json::StringMap<std::vector<std::string>> fields, std::optional<int32_t> user = 1) {
  HttpRequestInfo info = HostPlayer::request(uri);
  info.httpMethod = HttpMethod::POST;
  info.param = std::move(fields);
  info.userId = user;
  return info;
}

class ControllerSessionTest : public ::testing::Test {
 protected:
  // The run type is shared by the whole process, so each test sets it afresh and does not rely on
  // what ran before.
  void SetUp() override {
    RunConstants::setRunType(RunType::BLOG);
    host_.loadBlog(TOMEWEAVER_FIXTURES);
  }
  // The run type and both timeouts are static and outlive the fixture. Without this reset, a test
  // that shortens a timeout or switches to DEV would change the tests that run after it.
  void TearDown() override {
    RunConstants::setRunType(RunType::BLOG);
    TomeWeaverController::setSaveTimeout(SettingsWriter::kDefaultTimeout);
    TomeWeaverController::setConfigReadTimeout(15s);
  }

  // ADD_FAILURE marks the test as failed but lets it run on, so the caller still has to
  // ASSERT_TRUE the returned pointer before using it.
  std::shared_ptr<MsgPacket> page(const std::string& method, const std::string& uri) {
    auto answer = host_.web(method, HostPlayer::request(uri));
    if (!answer) ADD_FAILURE() << "no answer to " << method << " " << uri;
    return answer;
  }

  // Compares the whole URL, query included, so the argument must be spelled as it was sent, with
  // its percent escapes.
  bool fetched(const std::string& pathAndQuery) {
    for (const std::string& url : host_.fetchedUrls()) {
      if (url == kApi + pathAndQuery) return true;
    }
    return false;
  }

  HostPlayer host_;
};

// ---- index and json

TEST_F(ControllerSessionTest, AdminPageShellCarriesThePageData) {
  auto answer = page("HTTP_METHOD", "index.action");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  std::string html = answer->getDataStr();
  EXPECT_TRUE(contains(html, "<title>tomeweaver - V4.0.118</title>")) << html;
  EXPECT_TRUE(contains(html, "<body class=\"light\">"));
  EXPECT_TRUE(contains(html, "src=\"./static/js/main.e9664409.js\""));
  std::string data = between(html, "<pre id=\"pluginInfo\" style=\"display:none\">", "</pre>");
  ASSERT_FALSE(data.empty());
  // With no raw angle bracket in it, the data cannot close the surrounding pre element early. It
  // is parsed next without undoing HTML entities, so the escaping has to be valid JSON by itself.
  EXPECT_EQ(data.find('<'), std::string::npos);
  json::Json envelope = json::parse(data);
  EXPECT_EQ(envelope["success"], true);
  EXPECT_EQ(envelope["data"]["dark"], false);
  EXPECT_EQ(envelope["data"]["colorPrimary"], "#1677ff");
  EXPECT_EQ(envelope["data"]["plugin"]["shortName"], "tomeweaver");
  const json::Json& groups = envelope["data"]["config"]["groups"];
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["name"], "旅行笔记");
  EXPECT_EQ(groups[2]["name"], "草稿箱");
  // A category without articles stays in the list and carries an empty array.
  EXPECT_EQ(groups[2]["items"], json::Json::array());
  // The blog's list reversed: the newest article first.
  ASSERT_EQ(groups[0]["items"].size(), 4u);
  EXPECT_EQ(groups[0]["items"][0]["id"], 14);
  EXPECT_EQ(groups[0]["items"][3]["id"], 11);
  EXPECT_EQ(envelope["data"]["config"]["mainColor"], "#007BFF");
}

TEST_F(ControllerSessionTest, AdminPageInTheDarkScheme) {
  HttpRequestInfo info = HostPlayer::request("index.action");
  // The request itself brings the scheme and the colour, and both must reach the body class and
  // the page data. Without them the page is light with #1677ff, as the test above expects.
  info.darkMode = true;
  info.adminColorPrimary = "#722ed1";
  auto answer = host_.web("HTTP_METHOD", info);
  ASSERT_TRUE(answer);
  std::string html = answer->getDataStr();
  EXPECT_TRUE(contains(html, "<body class=\"dark\">"));
  json::Json envelope = json::parse(between(html, "display:none\">", "</pre>"));
  EXPECT_EQ(envelope["data"]["dark"], true);
  EXPECT_EQ(envelope["data"]["colorPrimary"], "#722ed1");
}

TEST_F(ControllerSessionTest, StoredTextsCannotBreakOutOfTheShell) {
  // Tries several ways out at once: a tag that closes the pre element, a script, and placeholders
  // in the template's own syntax that a further expansion would replace.
  const std::string markup = "</pre><script>alert(1)</script>${theme}${_plugin.name}&'=";
  host_.setSetting("styleGlobal", markup);
  auto answer = page("HTTP_METHOD", "index.action");
  ASSERT_TRUE(answer);
  std::string html = answer->getDataStr();
  std::string data = between(html, "display:none\">", "</pre>");
  EXPECT_EQ(data.find('<'), std::string::npos);
  EXPECT_EQ(data.find("${"), std::string::npos);
  // Parsing gives back exactly the stored text, so the dangerous characters are encoded and not
  // removed.
  EXPECT_EQ(json::parse(data)["data"]["config"]["styleGlobal"], markup);
}

TEST_F(ControllerSessionTest, JsonInEverySpellingAnswersThePageData) {
  // One setting is stored as a list and the other as a plain text. The answer must return each in
  // the form it was stored, and both forms must still mark their group or article as selected.
  host_.setSetting("type", json::Json{"3"});
  host_.setSetting("item", "21");
  for (const char* uri : {"json", "/json", "/json.action"}) {
    SCOPED_TRACE(uri);
    auto answer = page("HTTP_METHOD", uri);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
    EXPECT_EQ(answer->contentType, ContentType::JSON);
    json::Json envelope = json::parse(answer->getDataStr());
    EXPECT_EQ(envelope["success"], true);
    EXPECT_FALSE(envelope.contains("message"));
    const json::Json& config = envelope["data"]["config"];
    EXPECT_EQ(config["type"], json::Json{"3"});
    EXPECT_EQ(config["item"], "21");
    EXPECT_EQ(config["groups"][0]["selected"], true);
    EXPECT_EQ(config["groups"][1]["items"][2]["selected"], true);  // 21, the oldest of guide
    EXPECT_EQ(config["groups"][1]["items"][0]["selected"], false);
  }
}

TEST_F(ControllerSessionTest, AFailingPageDataReadAnswersAJsonFailure) {
  host_.scriptNext("LOAD_PUBLIC_INFO",
                   std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()),
                                               ContentType::JSON, MsgPacketStatus::RESPONSE_ERROR,
                                               0, "LOAD_PUBLIC_INFO"));
  auto answer = page("HTTP_METHOD", "/json.action");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  // The refusal's body is an empty object, and the text after the prefix is then "some error". The
  // packet's status stays RESPONSE_SUCCESS on this route; the failure is told by the envelope's
  // flag.
  EXPECT_EQ(answer->getDataStr(), R"({"success":false,"message":"获取配置失败：some error"})");
}

TEST_F(ControllerSessionTest, AFailingArticleListFetchAnswersAJsonFailure) {
  host_.setFixture("/api/article?size=50000", 500, "down");
  auto answer = page("HTTP_METHOD", "json");
  ASSERT_TRUE(answer);
  json::Json envelope = json::parse(answer->getDataStr());
  EXPECT_EQ(envelope["success"], false);
  // Both the status and the body of the failed fetch reach the message: 500 and "down".
  EXPECT_EQ(envelope["message"],
            "获取配置失败：Error send http request, status code:500 body => down");
}

TEST_F(ControllerSessionTest, AFailingAdminPageAnswersAnErrorPage) {
  host_.scriptNext("GET_WEBSITE",
                   std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()),
                                               ContentType::JSON, MsgPacketStatus::RESPONSE_ERROR,
                                               0, "GET_WEBSITE"));
  auto answer = page("HTTP_METHOD", "index.action");
  ASSERT_TRUE(answer);
  // Unlike the json route, the admin page reports the failure in the packet's status too, and its
  // text is split into a heading and the cause.
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  std::string html = answer->getDataStr();
  EXPECT_TRUE(contains(html, "<h1>获取配置失败</h1>")) << html;
  EXPECT_TRUE(contains(html, "<div>some error</div>")) << html;
  // Counts the answers under this message id: the error page must replace the shell, not follow
  // it.
  EXPECT_EQ(host_.answers(answer->msgId).size(), 1u);
}

// ---- routes to the public page and to files

TEST_F(ControllerSessionTest, HtmlFileOfACategoryIsItsReadingPage) {
  host_.setSetting("type", "3");
  auto answer = page("HTTP_FILE", "/sort/travel.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  std::string html = answer->getDataStr();
  // The first article of the category (the newest) is shown and leads the outline.
  EXPECT_TRUE(fetched("/api/article/detail?id=14"));
  EXPECT_TRUE(contains(html, "<h2>回程与总结</h2>")) << html;
  // Entries are numbered from 1 in newest-first order, so of the four articles 14 gets number 1
  // and 11 gets number 4. The active class marks the article being shown.
  EXPECT_TRUE(contains(html, "<li class=\"active\"><a href=\"/14.html\">1. 回程与总结</a></li>"));
  EXPECT_TRUE(contains(html, "<li class=\"\"><a href=\"/11.html\">4. 出发前的准备</a></li>"));
}

TEST_F(ControllerSessionTest, HtmlFileOfTheIndexIsThePublicPageOfIndex) {
  auto answer = page("HTTP_FILE", "/index.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  // The name before ".html" is used as the article id, even when it is "index".
  EXPECT_TRUE(fetched("/api/article/detail?id=index"));
  // An article without a title still gives a successful page, with an empty heading.
  EXPECT_TRUE(contains(answer->getDataStr(), "<h2></h2>"));
}

TEST_F(ControllerSessionTest, OtherFilesAreTheEmbeddedOnes) {
  auto answer = page("HTTP_FILE", "/static/js/main.e9664409.js");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::BYTE);
  // The request path is looked up below "/templates", and the answer must equal the embedded bytes
  // exactly.
  auto bundle = Resources::find("/templates/static/js/main.e9664409.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(answer->getDataStr(), std::string(*bundle));

  auto missing = page("HTTP_FILE", "/static/js/none.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(missing->dataLength, 0);
  // Checked after both requests: neither the file that exists nor the missing one may cause a
  // settings read.
  EXPECT_TRUE(host_.requests("GET_WEBSITE").empty());
}

// The leading slash decides the route. "index.action" is the admin shell, while "/index.action" is
// a reading page for the id "index"; "pluginInfo" and "arranger-widget" tell the two pages apart.
TEST_F(ControllerSessionTest, IndexActionWithASlashIsAPublicPage) {
  auto answer = page("HTTP_METHOD", "/index.action");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_TRUE(fetched("/api/article/detail?id=index"));
  EXPECT_FALSE(contains(answer->getDataStr(), "pluginInfo"));
  EXPECT_TRUE(contains(answer->getDataStr(), "arranger-widget"));
}

// The slash matters here the other way round: "/update.action" saves, while "update.action" is
// read as an article id and must leave the settings alone.
TEST_F(ControllerSessionTest, UpdateActionWithoutSlashIsAPublicPage) {
  auto answer = page("HTTP_METHOD", "update.action");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_TRUE(contains(answer->getDataStr(), "arranger-widget"));
  EXPECT_TRUE(fetched("/api/article/detail?id=update"));
  EXPECT_TRUE(host_.requests("SET_WEBSITE").empty());
}

TEST_F(ControllerSessionTest, ThePagePathCannotAddQueryParameters) {
  auto answer = page("HTTP_METHOD", "/a&size=1#x");
  ASSERT_TRUE(answer);
  // The characters &, = and # become %26, %3D and %23, so the whole path stays one id value. Sent
  // raw, "size=1" would be a parameter of its own and the # would end the query.
  EXPECT_TRUE(fetched("/api/article/detail?id=a%26size%3D1%23x"));
}

// ---- the reading page

TEST_F(ControllerSessionTest, ReadingPageOfAnArticleWithItsOutlineColourAndMarkup) {
  // Two chosen articles limit the outline to themselves. The order in the setting does not count:
  // 12 is named first, yet 13 is newer and becomes number 1.
  host_.setSetting("item", json::Json{"12", "13"});
  host_.setSetting("mainColor", "#52c41a");
  host_.setSetting("styleGlobal", "<style>.arranger-widget{border:1px solid red}</style>");
  auto answer = page("HTTP_FILE", "/12.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  std::string html = answer->getDataStr();
  EXPECT_TRUE(contains(html, "--main-color: #52c41a;")) << html;
  // The stored style is placed as markup, not as escaped text, directly after the charset tag.
  EXPECT_TRUE(contains(html, "<meta charset=\"UTF-8\">\n<style>.arranger-widget{border:1px solid red}</style>"));
  EXPECT_TRUE(contains(html, "<h2>第一站：海边小城</h2>"));
  EXPECT_TRUE(contains(html, "<blockquote>海风里有盐和柴油的味道。</blockquote>"));
  EXPECT_TRUE(contains(html, "<li class=\"\"><a href=\"/13.html\">1. 第二站：山间古镇</a></li>"));
  EXPECT_TRUE(contains(html, "<li class=\"active\"><a href=\"/12.html\">2. 第一站：海边小城</a></li>"));
  // Article 14 was not chosen, so the outline must not link to it.
  EXPECT_FALSE(contains(html, "/14.html"));
}

TEST_F(ControllerSessionTest, ReadingPageAsksForTheFiveSettings) {
  ASSERT_TRUE(page("HTTP_METHOD", "/sort/guide"));
  auto reads = host_.requests("GET_WEBSITE");
  // All five names travel in a single read; the assertion also guards the index into `reads`
  // below.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]->getDataStr(), R"({"key":"styleGlobal,groups,mainColor,type,item"})");
}

TEST_F(ControllerSessionTest, ARefusedSettingsReadAnswersTheErrorPage) {
  host_.scriptNext("GET_WEBSITE",
                   std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()),
                                               ContentType::JSON, MsgPacketStatus::RESPONSE_ERROR,
                                               0, "GET_WEBSITE"));
  auto answer = page("HTTP_METHOD", "/sort/travel");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  EXPECT_EQ(answer->getDataStr(), "Render widget error some error");
  // The settings are read before the blog is asked for articles, so a refused read ends the page
  // without a fetch.
  EXPECT_TRUE(host_.fetchedUrls().empty());
}

TEST_F(ControllerSessionTest, AnUnansweredSettingsReadAnswersTheErrorPage) {
  // Checks the default before it is shortened, so that the test takes 100 ms and not 15 seconds.
  EXPECT_EQ(TomeWeaverController::configReadTimeout(), 15s);
  TomeWeaverController::setConfigReadTimeout(100ms);
  host_.scriptNext("GET_WEBSITE", nullptr);  // the host never answers
  auto answer = page("HTTP_METHOD", "/sort/travel");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->getDataStr(),
            "Render widget error No answer to the settings read within 100 ms");
  EXPECT_EQ(host_.answers(answer->msgId).size(), 1u);
  // The wait that timed out must also be taken off the session's list of pending requests.
  EXPECT_EQ(host_.session().pendingCount(), 0u);
}

TEST_F(ControllerSessionTest, AMalformedSettingsAnswerAnswersTheErrorPage) {
  // Built by hand, because BodyValue::json takes a parsed value and could not carry text that is
  // not valid JSON.
  auto bad = std::make_shared<MsgPacket>();
  bad->status = MsgPacketStatus::RESPONSE_SUCCESS;
  bad->contentType = ContentType::JSON;
  std::string text = "{\"mainColor\": <b>";
  bad->data = std::make_shared<Bytes>(text.begin(), text.end());
  bad->dataLength = static_cast<int32_t>(text.size());
  host_.scriptNext("GET_WEBSITE", bad);
  auto answer = page("HTTP_FILE", "/11.html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  std::string html = answer->getDataStr();
  // rfind with position 0 can match just at the start of the text, which makes this a test for a
  // prefix.
  EXPECT_EQ(html.rfind("Render widget error ", 0), 0u) << html;
  // 20 is the length of "Render widget error " with its last space. What follows comes from the
  // parser and may quote the host's text, so it must be escaped.
  EXPECT_FALSE(contains(html.substr(20), "<"));
}

TEST_F(ControllerSessionTest, ASettingsAnswerThatIsNotJsonAnswersTheErrorPage) {
  host_.scriptNext("GET_WEBSITE",
                   std::make_shared<MsgPacket>(BodyValue::text("<p>settings</p>"),
                                               ContentType::HTML,
                                               MsgPacketStatus::RESPONSE_SUCCESS, 0, "GET_WEBSITE"));
  auto answer = page("HTTP_FILE", "/11.html");
  ASSERT_TRUE(answer);
  // The message names the content type that was refused and leaves out the body.
  EXPECT_EQ(answer->getDataStr(), "Render widget error unSupport response HTML");
}

TEST_F(ControllerSessionTest, AFailureOutsideDevelopmentShowsTheEscapedMessage) {
  host_.setFixture("/api/article?size=50000", 404, "a<b");
  auto answer = page("HTTP_METHOD", "/sort/travel");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  // Escaping covers the whole message, the fixed words as well as the blog's body: "=>" changes
  // along with "a<b".
  EXPECT_EQ(answer->getDataStr(),
            "Render widget error Error send http request, status code:404 body =&gt; a&lt;b");
}

TEST_F(ControllerSessionTest, AFailureInDevelopmentShowsTheEscapedTrace) {
  // In this run type the page shows the trace in place of the bare message; TearDown switches back
  // to BLOG.
  RunConstants::setRunType(RunType::DEV);
  host_.setFixture("/api/article?size=50000", 404, "a<b");
  auto answer = page("HTTP_METHOD", "/sort/travel");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  std::string html = answer->getDataStr();
  const std::string open =
      "Render widget error <pre style=\"white-space: pre-wrap; word-break: break-word;\">";
  EXPECT_EQ(html.rfind(open, 0), 0u) << html;
  EXPECT_TRUE(contains(html, "status code:404 body =&gt; a&lt;b"));
  // The fetch error appears as the cause of an outer error, so the trace has at least two levels.
  EXPECT_TRUE(contains(html, "Caused by: IOException:"));
  EXPECT_EQ(html.substr(html.size() - 6), "</pre>");
}

// ---- update

TEST_F(ControllerSessionTest, UpdateWithoutALoggedInUserAnswersTheRefusalPage) {
  // A missing id, zero and a negative id all count as nobody logged in.
  for (std::optional<int32_t> user : {std::optional<int32_t>(), std::optional<int32_t>(0),
                                      std::optional<int32_t>(-3)}) {
    auto answer = host_.web("HTTP_METHOD", form("/update.action", {{"mainColor", {"#000000"}}}, user));
    ASSERT_TRUE(answer);
    // The refusal is a normal answer whose text is "403"; the packet's status does not show it.
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
    EXPECT_EQ(answer->contentType, ContentType::HTML);
    EXPECT_EQ(answer->getDataStr(), "403");
  }
  // A save or a refresh could still be sent after the answer, so give it time to arrive before
  // checking that there is none.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(host_.requests("SET_WEBSITE").empty());
  EXPECT_TRUE(host_.requests("REFRESH_CACHE").empty());
}

TEST_F(ControllerSessionTest, UpdateSavesTheFormThenRefreshesTheCache) {
  auto answer = host_.web("HTTP_METHOD",
                          form("/update.action", {{"styleGlobal", {".a{}"}},
                                                  {"mainColor", {"#13c2c2"}},
                                                  {"type", {"3", "4"}},
                                                  {"item", {"11"}}}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  EXPECT_EQ(answer->getDataStr(), R"({"success":true,"data":true})");
  auto saves = host_.requests("SET_WEBSITE");
  ASSERT_EQ(saves.size(), 1u);
  // A field with one value is sent as a plain text and a field with two as a list: item {"11"}
  // becomes "11", while type stays ["3","4"].
  EXPECT_EQ(saves[0]->getDataStr(),
            R"({"styleGlobal":".a{}","mainColor":"#13c2c2","type":["3","4"],"item":"11"})");
  // The refresh is sent after the answer and may not have arrived yet, so wait for it before
  // reading refresh[0].
  ASSERT_TRUE(host_.waitForRequests("REFRESH_CACHE", 1));
  auto refresh = host_.requests("REFRESH_CACHE");
  EXPECT_EQ(refresh[0]->getDataStr(), "{}");
  EXPECT_EQ(refresh[0]->contentType, ContentType::JSON);
  // The admin has the answer before the cache refresh is asked for.
  std::vector<std::string> order = host_.sequence();
  // find() gives end() for an entry that is not there. A missing answer would then fail the
  // comparison below, and a missing refresh is already ruled out by the wait above.
  auto answered = std::find(order.begin(), order.end(), "HTTP_METHOD<");
  auto refreshed = std::find(order.begin(), order.end(), "REFRESH_CACHE");
  EXPECT_LT(answered, refreshed);
  EXPECT_EQ(host_.settings()["mainColor"], "#13c2c2");
}

TEST_F(ControllerSessionTest, UpdateWithoutTypeSendsNoTypeAndTwoItemsAsAList) {
  ASSERT_TRUE(host_.web("HTTP_METHOD", form("/update.action", {{"item", {"11", "12"}}})));
  auto saves = host_.requests("SET_WEBSITE");
  ASSERT_EQ(saves.size(), 1u);
  json::Json body = json::parse(saves[0]->getDataStr());
  // Fields left out of the form are treated differently: type is dropped from the body,
  // styleGlobal is sent as an empty text and mainColor is sent as #007BFF.
  EXPECT_FALSE(body.contains("type"));
  EXPECT_EQ(body["item"], (json::Json{"11", "12"}));
  EXPECT_EQ(body["styleGlobal"], "");
  EXPECT_EQ(body["mainColor"], "#007BFF");
}

TEST_F(ControllerSessionTest, ARefusedSaveAnswersTheFailureAndRefreshesNothing) {
  host_.setSaveMode(HostPlayer::SaveMode::kRefuse);
  auto answer = host_.web("HTTP_METHOD", form("/update.action", {{"mainColor", {"#f5222d"}}}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  // The host's own reason is passed on in brackets at the end of the message.
  EXPECT_EQ(answer->getDataStr(),
            R"({"success":false,"message":"保存失败：主站拒绝保存设置（settings store is read-only）"})");
  // The refresh normally follows the answer, so its absence means something only after a pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(host_.requests("REFRESH_CACHE").empty());
  EXPECT_EQ(host_.answers(answer->msgId).size(), 1u);
}

TEST_F(ControllerSessionTest, AnUnansweredSaveAnswersTheFailureOnce) {
  EXPECT_EQ(TomeWeaverController::saveTimeout(), 15s);
  TomeWeaverController::setSaveTimeout(400ms);
  host_.setSaveMode(HostPlayer::SaveMode::kSilent);
  // Taken before the request is sent, so the measured time covers the whole wait. Just the lower
  // bound is checked, as a slow machine may take longer.
  auto started = std::chrono::steady_clock::now();
  auto answer = host_.web("HTTP_METHOD", form("/update.action", {{"mainColor", {"#f5222d"}}}));
  ASSERT_TRUE(answer);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  // The message counts in whole seconds, and 400 ms is reported as 1, not as 0.
  EXPECT_EQ(answer->getDataStr(), R"({"success":false,"message":"保存失败：主站未在 1 秒内应答"})");
  // Leaves time for a second answer to the same request to show up before the answers are counted.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host_.answers(answer->msgId).size(), 1u);
  EXPECT_TRUE(host_.requests("REFRESH_CACHE").empty());
  EXPECT_EQ(host_.session().pendingCount(), 0u);
}

}  // namespace
}  // namespace nivra::tomeweaver
