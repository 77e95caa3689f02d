// The development host with the echo program, driven by an HTTP client like a browser.
#include "testhost/devhost/dev_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace nivra::testhost::devhost {
namespace {

std::string encodeComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class DevHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ECHO_PATHS", "surface,/", 1);
    DevHost::Options options;
    options.port = 0;
    options.programs = {NIVRA_ECHO_PLUGIN};
    options.fixturesDir = NIVRA_DEVHOST_FIXTURES;
    options.registrationWait = std::chrono::seconds(20);
    options.timeoutSeconds = 20;
    dev = std::make_unique<DevHost>(options);
    dev->start();
    client = std::make_unique<httplib::Client>("127.0.0.1", dev->port());
    client->set_read_timeout(std::chrono::seconds(30));
    ASSERT_EQ(dev->programs().at(0).status, "registered");
  }
  void TearDown() override {
    client.reset();
    dev.reset();
    ::unsetenv("ECHO_PATHS");
  }
  json::Json getJson(const std::string& target) {
    auto res = client->Get(target);
    EXPECT_TRUE(res) << target;
    if (!res) return json::Json();
    EXPECT_EQ(res->status, 200) << res->body;
    return json::parse(res->body);
  }

  std::unique_ptr<DevHost> dev;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(DevHostTest, TheStartPageListsTheProgram) {
  auto res = client->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("href=\"/echo/\""), std::string::npos);
  json::Json programs = getJson("/_host/programs");
  EXPECT_EQ(programs[0]["shortName"], "echo");
  EXPECT_TRUE(programs[0]["publicRoot"].get<bool>());
}

TEST_F(DevHostTest, TheProgramsAddressOpensItsIndexPage) {
  auto redirect = client->Get("/echo");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/echo/");
  auto res = client->Get("/echo/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->body.find("<p id=\"uri\">index.action</p>"), std::string::npos);
}

TEST_F(DevHostTest, ABrowserGetBecomesAnHttpMethodRequestAndBack) {
  httplib::Headers headers{{"X-Probe", "yes"}};
  auto res = client->Get("/echo/json?x=1&x=2", headers);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  json::Json echoed = json::parse(res->body);
  EXPECT_EQ(echoed["uri"], "/json.action");
  EXPECT_EQ(echoed["httpMethod"], "GET");
  EXPECT_EQ(echoed["param"]["x"].dump(), R"(["1","2"])");
  EXPECT_EQ(echoed["header"]["X-Probe"], "yes");
  EXPECT_EQ(echoed["userId"], 1);
  EXPECT_EQ(echoed["userName"], "admin");
  EXPECT_EQ(echoed["fullUrl"], dev->baseUrl() + "/echo/json?x=1&x=2");

  // What went over the connection: the request record, answered under its msgId.
  TestHost* host = dev->hostFor("echo");
  ASSERT_NE(host, nullptr);
  auto sent = host->sent("HTTP_METHOD");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().json()["uri"], "/json.action");
  auto answer = host->waitForPacket(
      [&](const RecordedPacket& p) { return p.received() && p.msgId == sent.back().msgId; },
      std::chrono::seconds(5));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
}

TEST_F(DevHostTest, FormPostsOfAnySizeReachTheProgram) {
  std::string big(20000, 'c');
  auto res = client->Post("/echo/json", "styleGlobal=" + big + "&b=%E4%B8%AD",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  json::Json echoed = json::parse(res->body);
  EXPECT_EQ(echoed["httpMethod"], "POST");
  EXPECT_EQ(echoed["param"]["styleGlobal"][0].get<std::string>().size(), big.size());
  EXPECT_EQ(echoed["param"]["b"][0], "中");
  EXPECT_EQ(echoed["requestBodyText"].get<std::string>().size(), big.size() + 24);
}

TEST_F(DevHostTest, FilesStaticAssetsAndErrors) {
  auto download = client->Get("/echo/download?name=r.txt&content=abc");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "abc");
  EXPECT_NE(download->get_header_value("Content-Disposition").find("filename=\"r.txt\""),
            std::string::npos);
  // The host's copy was only kept for this answer.
  auto answer = dev->hostFor("echo")->received("HTTP_ATTACHMENT_FILE");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(dev->hostFor("echo")->waitFor(
      [&] { return !std::filesystem::exists(*answer[0].fileCopy); }, std::chrono::seconds(5)));

  auto js = client->Get("/echo/static/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->status, 200);
  EXPECT_EQ(js->get_header_value("Content-Type"), "application/javascript");
  EXPECT_EQ(js->body, "console.log('echo');");
  EXPECT_EQ(client->Get("/echo/static/none.js")->status, 404);
  EXPECT_EQ(client->Get("/echo/nothing")->status, 404);
}

TEST_F(DevHostTest, TheSampleBlogServesBrowsersAndTheProgramsFetches) {
  json::Json cache = getJson("/_blog/api/cache");
  EXPECT_EQ(cache["data"]["types"][0]["alias"], "guide");
  std::string url = dev->baseUrl() + "/_blog/api/article?size=50000";
  json::Json fetched = getJson("/echo/fetch?url=" + encodeComponent(url));
  EXPECT_EQ(fetched["statusCode"], 200);
  EXPECT_NE(fetched["text"].get<std::string>().find("Getting started"), std::string::npos);
  json::Json detail = getJson("/echo/fetch?url=" +
                              encodeComponent(dev->baseUrl() + "/_blog/api/article/detail?id=4"));
  EXPECT_NE(detail["text"].get<std::string>().find("Release notes"), std::string::npos);
  json::Json fetches = getJson("/_host/echo/fetches");
  EXPECT_EQ(fetches[0]["source"], "handler");
}

TEST_F(DevHostTest, UploadsCanBeFetchedBackByTheirRelativeAddress) {
  httplib::MultipartFormDataItems items{{"file", "PK-zip-bytes", "site.zip", "application/zip"}};
  auto res = client->Post("/upload?ext=zip", items);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  json::Json answer = json::parse(res->body);
  std::string url = answer["data"]["url"];
  EXPECT_EQ(answer["url"], url);
  EXPECT_EQ(client->Get(url)->body, "PK-zip-bytes");
  json::Json fetched = getJson("/echo/fetch?url=" + encodeComponent(url));
  EXPECT_EQ(fetched["statusCode"], 200);
  EXPECT_EQ(fetched["text"], "PK-zip-bytes");
}

TEST_F(DevHostTest, OtherPathsGoToTheProgramServingTheSiteRoot) {
  TestHost* host = dev->hostFor("echo");
  uint64_t before = host->lastSeq();
  EXPECT_EQ(client->Get("/sort/guide")->status, 404);  // the echo program has no such page
  EXPECT_EQ(client->Get("/7.html")->status, 404);
  std::vector<std::string> asked;
  for (const auto& p : host->packets()) {
    if (p.seq > before && !p.received() && p.isRequest()) asked.push_back(p.method + " " + p.json()["uri"].get<std::string>());
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"HTTP_METHOD /sort/guide", "HTTP_FILE /7.html"}));
}

TEST(DevHostProgramsTest, MissingProgramsAreSkipped) {
  DevHost::Options options;
  options.port = 0;
  options.programs = {"/nonexistent/vaultkeep"};
  options.fixturesDir = NIVRA_DEVHOST_FIXTURES;
  DevHost dev(options);
  dev.start();
  auto programs = dev.programs();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].status, "skipped");
  EXPECT_NE(programs[0].note.find("/nonexistent/vaultkeep"), std::string::npos);
  httplib::Client client("127.0.0.1", dev.port());
  EXPECT_EQ(client.Get("/vaultkeep/")->status, 404);
  EXPECT_EQ(DevHost::knownPrograms().size(), 3u);
}

}  // namespace
}  // namespace nivra::testhost::devhost
