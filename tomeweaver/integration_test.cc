// The real tomeweaver executable against the stand-in host: registration, the
// framework's answers, the admin page, saving, the reading pages and the end of the
// process. The blog's API is tomeweaver's sample blog (fixtures/reading-blog).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "session/action_handler.h"
#include "session/base/io_util.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::tomeweaver {
namespace {

using testhost::RecordedPacket;
using testhost::TestHost;

constexpr auto kWait = testhost::kProgramWait;
constexpr const char* kInstanceId = "tomeweaver-it-1";
// No server has to listen here: the handler installed in SetUp answers for the URLs below this
// base.
constexpr const char* kBlog = "http://127.0.0.1:1/blog";

// Runs the real program against a host of its own for each test, so settings, counters and
// scripted answers don't carry over. Tests talk to the program through the host and change the
// blog by replacing the host's HTTP handler.
class TomeweaverIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublicInfo info;
    info.title = "慢行手记";
    info.homeUrl = std::string(kBlog) + "/";
    info.apiHomeUrl = kBlog;
    // The site data and the HTTP handler are in place before the launch, so they are there for
    // whatever the program asks for as it starts.
    host_.services().setPublicInfo(info);
    host_.services().http().setHandler([this](const std::string& url) {
      return blogAnswer(url);
    });
    // Leaves in plugin_ the description that the program registers with;
    // RegistersWithItsDescription examines it.
    launchProgram(host_, TOMEWEAVER_PROGRAM, kInstanceId, plugin_);
  }

  // The sample blog's answer for a URL: the route of its path and exact query, else
  // the route of its path without a query.
  std::optional<testhost::HttpFixture> blogAnswer(const std::string& url) const {
    std::string base = kBlog;
    // A URL outside the blog has no answer, not even a "not found" one.
    if (url.rfind(base, 0) != 0) return std::nullopt;
    std::string rest = url.substr(base.size());
    size_t q = rest.find('?');
    // Without a query q is npos, and substr(0, npos) takes the whole rest as the path.
    std::string path = rest.substr(0, q);
    std::string query = q == std::string::npos ? "" : rest.substr(q + 1);
    const json::Json* fallback = nullptr;
    for (const json::Json& route : routes_["routes"]) {
      if (route["path"] != path) continue;
      if (!route.contains("query")) {
        // Remembers the first route without a query but keeps looking, since a later route may
        // match the query exactly. For "/x?a=1", a plain "/x" route listed first still gives way
        // to a "/x" route with the query "a=1".
        if (fallback == nullptr) fallback = &route;
      } else if (route["query"] == query) {
        return fixtureOf(route);
      }
    }
    if (fallback == nullptr) return std::nullopt;
    return fixtureOf(*fallback);
  }

  // Reads the route's file from the fixtures directory; a route without a status counts as 200.
  static testhost::HttpFixture fixtureOf(const json::Json& route) {
    return testhost::HttpFixture::text(
        IOUtil::readFile(std::string(TOMEWEAVER_FIXTURES) + "/" + route["file"].get<std::string>()),
        route.value("status", 200), "application/json");
  }

  // The admin page's form post, as the console forwards it.
  std::optional<RecordedPacket> save(json::StringMap<std::vector<std::string>> fields,
                                     std::chrono::milliseconds timeout = kWait) {
    HttpRequestInfo info;
    info.uri = "/update.action";
    info.httpMethod = HttpMethod::POST;
    info.userId = 1;
    info.userName = "admin";
    // Each field maps to a list of strings, the form in which a web form's values arrive, so even
    // a single value is given in braces.
    info.param = std::move(fields);
    return host_.webRequest(info, timeout);
  }

  // Sends the GET under the method "HTTP_FILE" in place of webRequest's default. The reading pages
  // that end in ".html" and the static files are requested this way.
  std::optional<RecordedPacket> file(const std::string& uri) {
    HttpRequestInfo info;
    info.uri = uri;
    info.httpMethod = HttpMethod::GET;
    return host_.webRequest(info, kWait, "HTTP_FILE");
  }

  // Declared before host_ and therefore destroyed after it: the handler kept by the host reads
  // these routes through the captured this.
  json::Json routes_ =
      json::parse(IOUtil::readFile(std::string(TOMEWEAVER_FIXTURES) + "/routes.json"));
  TestHost host_;
  json::Json plugin_;
};

TEST_F(TomeweaverIntegrationTest, RegistersWithItsDescription) {
  EXPECT_EQ(plugin_["id"], kInstanceId);
  EXPECT_EQ(plugin_["shortName"], "tomeweaver");
  EXPECT_EQ(plugin_["version"], "4.0.118");
  EXPECT_EQ(plugin_["name"], "tomeweaver");
  // Checks the prefix alone, so the image itself can change without touching the test.
  EXPECT_EQ(plugin_["previewImageBase64"].get<std::string>().rfind("data:image/svg+xml;base64,", 0),
            0u);
  EXPECT_EQ(plugin_["indexPage"], "index");
  EXPECT_EQ(plugin_["desc"], "将已选文章整理为带目录的聚合页，适合系列文章和文档目录");
  EXPECT_EQ(plugin_["paths"], json::Json{"/"});
  EXPECT_EQ(plugin_["actions"], json::Json::array());
  EXPECT_EQ(plugin_["dependentService"], json::Json::array());
  EXPECT_EQ(plugin_["services"], json::Json::array());
  EXPECT_EQ(plugin_["capabilities"], json::Json::array());
}

TEST_F(TomeweaverIntegrationTest, ProbeIsAnsweredWithEmptyBytes) {
  expectProbeAnsweredWithEmptyBytes(host_);
}

TEST_F(TomeweaverIntegrationTest, ProcessQueryIsAnsweredWithTheProcessFigures) {
  expectProcessFigures(host_, kInstanceId, "tomeweaver");
}

TEST_F(TomeweaverIntegrationTest, AdminPageAndItsData) {
  auto page = host_.get("index.action", kWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(page->contentType, ContentType::HTML);
  EXPECT_NE(page->text().find("<title>tomeweaver - V4.0.118</title>"), std::string::npos);
  // The page carries the plugin's data inline, as JSON inside a hidden element.
  EXPECT_NE(page->text().find("<pre id=\"pluginInfo\" style=\"display:none\">{\"success\":true"),
            std::string::npos);

  auto data = host_.get("/json.action", kWait);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->contentType, ContentType::JSON);
  json::Json envelope = data->json();
  EXPECT_EQ(envelope["success"], true);
  // The number and names of the groups come from the sample blog's fixtures.
  EXPECT_EQ(envelope["data"]["config"]["groups"].size(), 3u);
  EXPECT_EQ(envelope["data"]["config"]["groups"][1]["name"], "使用指南");
}

TEST_F(TomeweaverIntegrationTest, TheBundleIsServedAndOtherFilesAreNot) {
  auto bundle = file("/static/js/main.e9664409.js");
  // The bundle's name is written out here, so a bundle under a new name needs the same change in
  // this test.
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(bundle->contentType, ContentType::BYTE);
  EXPECT_NE(bundle->text().find("textContent"), std::string::npos);
  auto missing = file("/static/js/other.js");
  // An unknown file still gets an answer, one with an error status; no answer at all would fail
  // here.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, MsgPacketStatus::RESPONSE_ERROR);
}

TEST_F(TomeweaverIntegrationTest, ASaveIsStoredThenTheReadingPageFollowsIt) {
  auto answer = save({{"styleGlobal", {"<style>.arranger-widget{gap:24px}</style>"}},
                      {"mainColor", {"#722ed1"}},
                      {"type", {"3"}}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(), R"({"success":true,"data":true})");
  // The setting is kept as the string the form sent, "3", and not as a number.
  EXPECT_EQ(host_.services().setting("tomeweaver", "type"), json::Json("3"));
  EXPECT_EQ(host_.services().setting("tomeweaver", "mainColor"), json::Json("#722ed1"));
  // Waited for instead of checked at once, because the answer to the save may arrive before the
  // refresh has been counted.
  EXPECT_TRUE(host_.waitFor([&] { return host_.services().refreshCacheCount() == 1; }, kWait));

  auto page = file("/13.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_SUCCESS);
  std::string html = page->text();
  EXPECT_NE(html.find("--main-color: #722ed1;"), std::string::npos) << html;
  EXPECT_NE(html.find("<style>.arranger-widget{gap:24px}</style>"), std::string::npos);
  EXPECT_NE(html.find("<h2>第二站：山间古镇</h2>"), std::string::npos);
  // Both the current entry and another one are compared as complete markup, which fixes the
  // numbering too: article 14 comes first in the outline and article 13 second.
  EXPECT_NE(html.find("<li class=\"active\"><a href=\"/13.html\">2. 第二站：山间古镇</a></li>"),
            std::string::npos);
  EXPECT_NE(html.find("<li class=\"\"><a href=\"/14.html\">1. 回程与总结</a></li>"),
            std::string::npos);
}

// Outline targets from the blog's API reach the page escaped for their attribute, and
// a "javascript:" one is not linked.
TEST_F(TomeweaverIntegrationTest, TheReadingPageLinksNoScriptAndEscapesItsTargets) {
  json::Json list = json::parse(IOUtil::readFile(std::string(TOMEWEAVER_FIXTURES) + "/api/article.json"));
  for (json::Json& row : list["data"]["rows"]) {
    // The quote would end the href attribute early if it were inserted unescaped.
    if (row["id"] == 11) row["url"] = "/11.html\" onmouseover=\"alert(1)";
    if (row["id"] == 12) row["url"] = " JavaScript:alert(1)";
  }
  // The list is captured by value, so the handler has its own copy that outlives this test body.
  // Requests other than the article list go on to the sample blog's routes.
  host_.services().http().setHandler([this, list](const std::string& url) {
    if (url.rfind(std::string(kBlog) + "/api/article?", 0) == 0 || url == std::string(kBlog) + "/api/article") {
      return std::optional<testhost::HttpFixture>(
          testhost::HttpFixture::text(list.dump(), 200, "application/json"));
    }
    return blogAnswer(url);
  });
  // Written straight into the host's settings; the save path is not involved in this test.
  host_.services().setSetting("tomeweaver", "type", "3");
  auto page = file("/13.html");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, MsgPacketStatus::RESPONSE_SUCCESS) << page->text();
  std::string html = page->text();
  // The escaped quotes belong to the target, and the one raw quote before the bracket closes the
  // attribute.
  EXPECT_NE(html.find("<li class=\"\"><a href=\"/11.html&quot; onmouseover=&quot;alert(1)\">"),
            std::string::npos)
      << html;
  // The entry of article 12 keeps its link element but without any attribute.
  EXPECT_NE(html.find("<li class=\"\"><a>"), std::string::npos) << html;
  // Uses the spelling put into the row above, so it would catch the target anywhere in the page,
  // not just in the outline.
  EXPECT_EQ(html.find("JavaScript:"), std::string::npos) << html;
  EXPECT_NE(html.find("<li class=\"active\"><a href=\"/13.html\">"), std::string::npos) << html;
}

TEST_F(TomeweaverIntegrationTest, ARefusedSaveIsReportedAndNothingIsRefreshed) {
  host_.script("SET_WEBSITE", testhost::Answer::error());
  auto answer = save({{"mainColor", {"#722ed1"}}});
  ASSERT_TRUE(answer);
  // The refusal is told in the body: the packet itself reports success, since the program did
  // answer the request.
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->json()["success"], false);
  EXPECT_EQ(answer->json()["message"], "保存失败：主站拒绝保存设置");
  // That something does not happen can't be waited for, so a stray refresh gets a short time to
  // show up before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host_.services().refreshCacheCount(), 0);
}

TEST_F(TomeweaverIntegrationTest, AnUnansweredSaveIsReportedAfterFifteenSeconds) {
  host_.script("SET_WEBSITE", testhost::Answer::silence());
  auto started = std::chrono::steady_clock::now();
  // Allows more time than the program's own limit of fifteen seconds, so that the program's answer
  // ends the wait and not the test's timeout.
  auto answer = save({{"mainColor", {"#722ed1"}}}, std::chrono::seconds(40));
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json()["success"], false);
  EXPECT_EQ(answer->json()["message"], "保存失败：主站未在 15 秒内应答");
  // The lower bound shows that the program did wait its full time; the upper one leaves ten
  // seconds for slow machines.
  EXPECT_GE(waited, std::chrono::seconds(15));
  EXPECT_LT(waited, std::chrono::seconds(25));
  EXPECT_EQ(host_.services().refreshCacheCount(), 0);
}

TEST_F(TomeweaverIntegrationTest, AnyOtherWebPathIsAReadingPage) {
  auto page = host_.get("/index", kWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(page->contentType, ContentType::HTML);
  EXPECT_NE(page->text().find("class=\"arranger-widget\""), std::string::npos);
  // The path names no article, so the page comes with an empty heading instead of an error.
  EXPECT_NE(page->text().find("<h2></h2>"), std::string::npos);
}

// A visitor's uri with a line feed and a timestamp stays inside the record that logs
// it: the program's log file gets no line of the visitor's making.
TEST_F(TomeweaverIntegrationTest, AUriCannotForgeALineOfTheLog) {
  // Begins with a line end followed by text in the shape of a log record; written raw, it would
  // start a line of its own.
  const std::string forged = "\n2026-01-01 00:00:00.000 SEVERE forged";
  host_.script("GET_WEBSITE", testhost::Answer::error());  // the page fails and logs its uri
  HttpRequestInfo info;
  info.uri = "/13.html" + forged;
  info.httpMethod = HttpMethod::GET;
  auto page = host_.webRequest(info, kWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_ERROR);

  std::string log;
  // Reads each file in the directory, so the test needs no knowledge of how the log files are
  // named.
  for (const auto& entry : std::filesystem::directory_iterator(host_.scratchDir() + "/log")) {
    log += IOUtil::readFile(entry.path().string());
  }
  // The doubled backslash stands for a backslash and the letter n in the log, the escaped form of
  // the line feed, while the last "\n" is the real end of the record.
  EXPECT_NE(log.find("Render widget error, uri=/13.html\\n2026-01-01 00:00:00.000 SEVERE forged\n"),
            std::string::npos)
      << log;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // The last line may lack a line end; taking the size as its end lets it be checked too, and
    // start then passes the size and ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    // The text may occur within a line, as the search above requires, but not at the start of one.
    EXPECT_NE(line.rfind("2026-01-01 00:00:00.000", 0), 0u) << line;
    start = end + 1;
  }
}

TEST_F(TomeweaverIntegrationTest, UnreadableRequestsGetTheirErrorAnswer) {
  expectErrorAnswersToUnreadableRequests(host_);
}

TEST_F(TomeweaverIntegrationTest, HostRequestGetWebsiteGetsNoAnswer) {
  expectNoAnswerToGetWebsite(host_, "mainColor");
}

TEST_F(TomeweaverIntegrationTest, ExitsWithStatusZeroWhenTheHostCloses) {
  expectExitZeroOnClose(host_);
}

// Six visitors at once on a blog whose article list is over 2 MB: the answers
// together are far beyond the connection's memory budget, so reading waits for
// memory to come back instead of ending the program, and every page is rendered.
TEST_F(TomeweaverIntegrationTest, SixParallelPagesOverAMultiMegabyteArticleListAllRender) {
  json::Json list = json::parse(IOUtil::readFile(std::string(TOMEWEAVER_FIXTURES) +
                                                 "/api/article.json"));
  json::Json& rows = list["data"]["rows"];
  // Over 9000 rows the filler alone makes 9000 x 120 = 1,080,000 bytes. The other fields have to
  // supply the rest of the 2,097,152 that the ASSERT below demands.
  const std::string filler(120, 'x');
  for (int i = 0; i < 9000; ++i) {
    rows.push_back(json::Json{{"id", 100000 + i},
                              {"title", "指南补充 " + std::to_string(i) + " " + filler},
                              {"alias", "extra-" + std::to_string(i)},
                              {"typeAlias", "guide"},
                              {"typeName", "使用指南"},
                              {"typeId", 4},
                              {"url", "/" + std::to_string(100000 + i) + ".html"},
                              {"typeUrl", "/sort/guide"}});
  }
  std::string bigList = json::writePlain(list);
  // About 9 MB on the wire per answer (bytes travel as numbers): six are 54 MB.
  ASSERT_GT(bigList.size(), 2u << 20);
  host_.services().http().setHandler([this, bigList](const std::string& url) {
    // Requests that ask for the list with a size get the large one; other URLs are answered from
    // the sample blog.
    if (url.find("/api/article?size=") != std::string::npos) {
      return std::optional<testhost::HttpFixture>(
          testhost::HttpFixture::text(bigList, 200, "application/json"));
    }
    return blogAnswer(url);
  });
  ASSERT_TRUE(save({{"type", {"3"}}}));

  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  // The results are read after the joins. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::optional<RecordedPacket>> pages(6);
  std::vector<std::thread> visitors;
  HttpRequestInfo page;
  page.uri = "/13.html";
  page.httpMethod = HttpMethod::GET;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Six answers of some 20 MB each take a while in a sanitizer build.
    visitors.emplace_back([&, i] { pages[i] = host_.webRequest(page, std::chrono::seconds(180), "HTTP_FILE"); });
  }
  for (auto& v : visitors) v.join();
  for (const auto& page : pages) {
    // No answer may mean that the program has ended, so its error output is printed with the
    // failure.
    ASSERT_TRUE(page) << host_.programStderr();
    EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_SUCCESS) << page->text().substr(0, 300);
    EXPECT_NE(page->text().find("<h2>第二站：山间古镇</h2>"), std::string::npos);
  }
  // Being alive is not enough: the program must also still answer a probe after the load.
  EXPECT_TRUE(host_.running());
  expectProbeAnsweredWithEmptyBytes(host_);
}

// Forty visitors 2 ms apart: each page is rendered in the callback of its settings
// read, which itself waits for the host; none of those waits may end early.
TEST_F(TomeweaverIntegrationTest, ABurstOfReadingPagesAllRender) {
  ASSERT_TRUE(save({{"type", {"3"}}}));
  HttpRequestInfo info;
  info.uri = "/13.html";
  info.httpMethod = HttpMethod::GET;
  std::set<int32_t> ids;
  for (int i = 0; i < 40; ++i) {
    // send() returns the message id without waiting for the answer, so the requests overlap;
    // webRequest would handle them one after another.
    ids.insert(host_.send("HTTP_FILE", ContentType::JSON, BodyValue::record(info)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Collects the answers that belong to this burst by their message ids, leaving out requests and
  // packets of other exchanges. It reads the host's record afresh on each call, which is what lets
  // waitFor poll it.
  auto answers = [&] {
    std::vector<RecordedPacket> out;
    for (const RecordedPacket& p : host_.received("HTTP_FILE")) {
      if (!p.isRequest() && ids.count(p.msgId)) out.push_back(p);
    }
    return out;
  };
  // A page that never arrives shows up as a count below the number of ids, and both are printed.
  ASSERT_TRUE(host_.waitFor([&] { return answers().size() == ids.size(); }, kWait))
      << answers().size() << " of " << ids.size();
  for (const RecordedPacket& page : answers()) {
    EXPECT_EQ(page.status, MsgPacketStatus::RESPONSE_SUCCESS) << page.text().substr(0, 200);
    EXPECT_NE(page.text().find("<h2>第二站：山间古镇</h2>"), std::string::npos);
  }
}

}  // namespace
}  // namespace nivra::tomeweaver
