// The development host with the echo program, driven by an HTTP client like a browser.
#include "testhost/devhost/dev_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/test_util.h"
#include "session/base/text.h"

namespace nivra::testhost::devhost {
namespace {

// Percent-encodes each byte except ASCII letters, digits and "-._~", so that a whole URL can
// travel as the value of one query parameter. "/a?b" becomes "%2Fa%3Fb"; left as it is, an "&"
// inside the URL would end the parameter early.
std::string encodeComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because a negative char is not a valid argument for isalnum and
  // would give a negative index below. Byte 0xE4 splits into 14 and 4 and comes out as "%E4".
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

// Gives each test a development host of its own with a running echo program and a client connected
// to it, so that settings, packets and restarts of one test do not show up in another.
class DevHostTest : public ::testing::Test {
 protected:
  // ECHO_PATHS has to be set before start(), which launches the program. The "/" in it makes the
  // echo program the one that receives paths no other route takes.
  void SetUp() override {
    ::setenv("ECHO_PATHS", "surface,/", 1);
    DevHost::Options options;
    // Port 0 avoids collisions with a devhost or test already running; the port really bound is
    // read from dev->port() once start() has returned.
    options.port = 0;
    options.programs = {NIVRA_ECHO_PLUGIN};
    options.fixturesDir = NIVRA_DEVHOST_FIXTURES;
    options.registrationWait = std::chrono::seconds(20);
    options.timeoutSeconds = 20;
    dev = std::make_unique<DevHost>(options);
    dev->start();
    client = std::make_unique<httplib::Client>("127.0.0.1", dev->port());
    // Longer than the host's own 20 s, so that a program that stays silent shows up as the host's
    // 504 answer and not as a failed client call.
    client->set_read_timeout(std::chrono::seconds(30));
    // start() has already waited for the registration, so one look is enough. A fatal failure in
    // SetUp keeps the test body from running against a program that is not there.
    ASSERT_EQ(dev->programs().at(0).status, "registered");
  }
  // The variable is removed only after the host is gone, because a test may restart the program
  // and the new process needs the same paths. It must not stay set, since it belongs to the whole
  // test process and later tests choose their own.
  void TearDown() override {
    client.reset();
    dev.reset();
    ::unsetenv("ECHO_PATHS");
  }
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one. When no response came at all the result is a null Json; a status other than
  // 200 is reported, but the body is still parsed.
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
  // True because the fixture put "/" among the program's declared paths.
  EXPECT_TRUE(programs[0]["publicRoot"].get<bool>());
}

TEST_F(DevHostTest, TheProgramsAddressOpensItsIndexPage) {
  // The client does not follow redirects by default, so the 302 itself can be checked. The final
  // slash matters to the browser: from /echo/ a relative link "json" leads to /echo/json, from
  // /echo it would lead to /json.
  auto redirect = client->Get("/echo");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/echo/");
  auto res = client->Get("/echo/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The empty path below the prefix becomes "index.action" without a leading slash, unlike
  // "/json.action" for a named segment.
  EXPECT_NE(res->body.find("<p id=\"uri\">index.action</p>"), std::string::npos);
}

TEST_F(DevHostTest, ABrowserGetBecomesAnHttpMethodRequestAndBack) {
  httplib::Headers headers{{"X-Probe", "yes"}};
  auto res = client->Get("/echo/json?x=1&x=2", headers);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  json::Json echoed = json::parse(res->body);
  // The prefix is dropped and ".action" added: /echo/json reaches the program as /json.action.
  EXPECT_EQ(echoed["uri"], "/json.action");
  EXPECT_EQ(echoed["httpMethod"], "GET");
  // A repeated parameter keeps all its values in their order, which is why parameters are arrays
  // even when there is just one value.
  EXPECT_EQ(echoed["param"]["x"].dump(), R"(["1","2"])");
  EXPECT_EQ(echoed["header"]["X-Probe"], "yes");
  // The request carries no login; the host itself supplies the user the program sees.
  EXPECT_EQ(echoed["userId"], 1);
  EXPECT_EQ(echoed["userName"], "admin");
  // Unlike uri, fullUrl keeps the address as the browser used it, with the prefix and the query.
  EXPECT_EQ(echoed["fullUrl"], dev->baseUrl() + "/echo/json?x=1&x=2");

  // What went over the connection: the request record, answered under its msgId.
  TestHost* host = dev->hostFor("echo");
  ASSERT_NE(host, nullptr);
  auto sent = host->sent("HTTP_METHOD");
  ASSERT_FALSE(sent.empty());
  // The last record is the one to look at, because the host has already sent requests of its own
  // while looking for the program's index page at start-up.
  EXPECT_EQ(sent.back().json()["uri"], "/json.action");
  // Matching on msgId ties the answer to exactly this request; the method alone would also fit the
  // answers to the earlier ones.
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
  // The form value has to arrive whole, all 20000 characters of it.
  EXPECT_EQ(echoed["param"]["styleGlobal"][0].get<std::string>().size(), big.size());
  // The parameter is decoded from its three percent-encoded UTF-8 bytes, while requestBodyText
  // below stays as it was sent.
  EXPECT_EQ(echoed["param"]["b"][0], "中");
  // The raw body is the 20000 characters plus "styleGlobal=" (12) and "&b=%E4%B8%AD" (12), so
  // 20024 in all. A decoded body would be shorter and fail here.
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
  // Exactly one attachment is expected, so that answer[0] below is certain to be the download made
  // above.
  ASSERT_EQ(answer.size(), 1u);
  // Polled for up to 5 s, because the client may have its answer in hand before the host has
  // removed the copy.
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
  // The target has a query of its own, so it is encoded to remain a single url parameter of the
  // /echo/fetch request.
  json::Json fetched = getJson("/echo/fetch?url=" + encodeComponent(url));
  EXPECT_EQ(fetched["statusCode"], 200);
  EXPECT_NE(fetched["text"].get<std::string>().find("Getting started"), std::string::npos);
  json::Json detail = getJson("/echo/fetch?url=" +
                              encodeComponent(dev->baseUrl() + "/_blog/api/article/detail?id=4"));
  EXPECT_NE(detail["text"].get<std::string>().find("Release notes"), std::string::npos);
  json::Json fetches = getJson("/_host/echo/fetches");
  // The source recorded for a sample blog URL, which the host answers directly instead of fetching
  // it over HTTP.
  EXPECT_EQ(fetches[0]["source"], "handler");
}

TEST_F(DevHostTest, TheProgramsBlogFolderHoldsTheSampleMedia) {
  TestHost* host = dev->hostFor("echo");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->services().blogRunTime()["path"], host->services().blogDir());
  for (const char* file : {"image/hello.png", "image/theme.svg", "file/release-notes.txt"}) {
    std::ifstream copy(host->services().blogDir() + "/attached/" + file, std::ios::binary);
    std::ifstream original(std::string(NIVRA_DEVHOST_FIXTURES) + "/attached/" + file, std::ios::binary);
    std::stringstream a, b;
    a << copy.rdbuf();
    b << original.rdbuf();
    // Without this check two files that could not be opened would both read as empty and compare
    // as equal.
    EXPECT_FALSE(b.str().empty()) << file;
    EXPECT_EQ(a.str(), b.str()) << file;
  }
}

TEST_F(DevHostTest, UploadsCanBeFetchedBackByTheirRelativeAddress) {
  // The item's fields are, in order, the form field's name, the content, the file name and the
  // content type.
  httplib::MultipartFormDataItems items{{"file", "PK-zip-bytes", "site.zip", "application/zip"}};
  auto res = client->Post("/upload?ext=zip", items);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  json::Json answer = json::parse(res->body);
  std::string url = answer["data"]["url"];
  EXPECT_EQ(answer["url"], url);
  EXPECT_EQ(client->Get(url)->body, "PK-zip-bytes");
  // The program is given the relative address just as the upload answered it, without scheme or
  // host, and the host still has to find the file.
  json::Json fetched = getJson("/echo/fetch?url=" + encodeComponent(url));
  EXPECT_EQ(fetched["statusCode"], 200);
  EXPECT_EQ(fetched["text"], "PK-zip-bytes");
}

TEST_F(DevHostTest, OtherPathsGoToTheProgramServingTheSiteRoot) {
  TestHost* host = dev->hostFor("echo");
  // Marks the end of the start-up traffic, so that only the requests caused by the two GETs below
  // are counted.
  uint64_t before = host->lastSeq();
  EXPECT_EQ(client->Get("/sort/guide")->status, 404);  // the echo program has no such page
  EXPECT_EQ(client->Get("/7.html")->status, 404);
  std::vector<std::string> asked;
  for (const auto& p : host->packets()) {
    // Keeps what the host sent as a request; the isRequest() test leaves out the answers it gives
    // to the program's own requests.
    if (p.seq > before && !p.received() && p.isRequest()) asked.push_back(p.method + " " + p.json()["uri"].get<std::string>());
  }
  // At the site root the path is passed on unchanged, without ".action". A path with a file name
  // goes out as HTTP_FILE, the other as HTTP_METHOD, in the order they were asked for.
  EXPECT_EQ(asked, (std::vector<std::string>{"HTTP_METHOD /sort/guide", "HTTP_FILE /7.html"}));
}

// The values of every `attribute="..."` in the page, in order (the start page
// escapes quotes, so a value ends at the next one).
std::vector<std::string> attributeValues(const std::string& html, const std::string& attribute) {
  std::vector<std::string> out;
  // The leading space makes the mark match a whole attribute name, so "action" does not match
  // inside "data-action". The attribute therefore has to follow a space in the page.
  std::string mark = " " + attribute + "=\"";
  for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
    size_t start = at + mark.size();
    std::string value = html.substr(start, html.find('"', start) - start);
    // Only "&amp;" is turned back, which is enough for addresses: "/a?x=1&amp;y=2" becomes
    // "/a?x=1&y=2". Other escapes stay in the value.
    out.push_back(nivra::text::replaceAll(value, "&amp;", "&"));
  }
  return out;
}

TEST_F(DevHostTest, EveryLinkOfTheStartPageExistsAndChangesArePostedForms) {
  auto index = client->Get("/");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  std::vector<std::string> links = attributeValues(index->body, "href");
  // The echo row has the admin page and eight host views, and the footer has the programs as JSON
  // and the scheduler. That makes 11, so at least one link to the sample blog must be there as
  // well.
  EXPECT_GE(links.size(), 12u);
  for (const auto& link : links) {
    auto res = client->Get(link);
    ASSERT_TRUE(res) << link;
    EXPECT_LT(res->status, 400) << link << ": " << res->body;
  }
  // The echo program serves the site root but none of the sample blog's pages.
  EXPECT_EQ(index->body.find("/sort/guide"), std::string::npos);
  // Restarting and running a capability are buttons of forms posted to the host.
  std::vector<std::string> methods = attributeValues(index->body, "method");
  std::vector<std::string> actions = attributeValues(index->body, "action");
  // Restart comes first, then one form for each declared capability. The order is that of the
  // page, so a change in indexPageHtml shows up here.
  EXPECT_EQ(actions, (std::vector<std::string>{"/_host/echo/restart", "/_host/echo/capability"}));
  EXPECT_EQ(methods, (std::vector<std::string>(actions.size(), "post")));
  EXPECT_NE(index->body.find(R"(<input type="hidden" name="key" value="echo.tick">)"), std::string::npos);
  // The capability address has no key here and still answers 405, not 400: the method is checked
  // before the key.
  for (const auto& action : actions) EXPECT_EQ(client->Get(action)->status, 405) << action;
  // The key travels as a form field, as the page's button sends it. Other tests put it in the
  // query, and the host takes either.
  auto run = client->Post("/_host/echo/capability", "key=echo.tick", "application/x-www-form-urlencoded");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 200) << run->body;
  EXPECT_EQ(json::parse(run->body)["body"]["echo"]["capabilityKey"], "echo.tick");
}

// The scheduler page the programs' pages link to ("../runtime-scheduler"): each
// scheduled capability with the schedule SCHEDULER_QUERY answers, and a run button.
TEST_F(DevHostTest, TheSchedulerPageListsTheScheduledCapabilities) {
  auto page = client->Get("/runtime-scheduler");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Compares the markup of schedulerPageHtml literally, across several cells, so that each value
  // is checked in its own column. A change to the markup there needs the same change here.
  EXPECT_NE(page->body.find("<b>echo.tick</b><br><small>Echo tick</small></td><td><code>*/5 * * * *</code>"
                            "</td><td>UTC</td><td>enabled</td>"),
            std::string::npos) << page->body;
  // The single form shows that the page holds one row.
  EXPECT_EQ(attributeValues(page->body, "action"), std::vector<std::string>{"/_host/echo/capability"});
  EXPECT_EQ(client->Post("/runtime-scheduler", "", "text/plain")->status, 405);
  // The page shows what the program itself is told.
  TestHost* host = dev->hostFor("echo");
  SchedulerQueryResult paused;
  paused.success = true;
  paused.cron = "0 4 * * *";
  paused.timezone = "Asia/Shanghai";
  // success stays true while enabled is false, which the page shows as "disabled". With success
  // false it would say "not scheduled" instead.
  paused.enabled = false;
  paused.nextRunAt = "2026-01-02 04:00:00";
  host->services().setSchedule("echo.tick", paused);
  // No restart is needed for the new schedule, because the page is put together from the current
  // schedules on each request.
  std::string after = client->Get("/runtime-scheduler")->body;
  EXPECT_NE(after.find("<code>0 4 * * *</code></td><td>Asia/Shanghai</td><td>disabled</td><td>"
                       "2026-01-02 04:00:00</td>"),
            std::string::npos) << after;
}

// The channels a page can choose from.
TEST_F(DevHostTest, TheHostOffersThreeNotificationChannels) {
  TestHost* host = dev->hostFor("echo");
  // The request is built by hand and given straight to the services, with the echo program's
  // registration as the asker; nothing goes over the connection.
  RecordedPacket request;
  request.method = "NOTIFICATION_CHANNEL_QUERY";
  request.contentType = ContentType::JSON;
  Answer answer = host->services().answer(request, *host->registration());
  json::Json result = json::parse(std::string(answer.body.begin(), answer.body.end()));
  std::vector<std::string> offered;
  for (const auto& item : result["items"]) offered.push_back(item["channel"]);
  EXPECT_EQ(offered, (std::vector<std::string>{"email", "sms", "webhook"}));
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["code"], 0);
}

TEST_F(DevHostTest, AProgramThatEndedIsListedWithoutItsPages) {
  // The response is ignored, since the program ends on this request and may not answer it.
  client->Get("/echo/exit?code=0");
  TestHost* host = dev->hostFor("echo");
  // The status on the page is only certain once the process has ended, so this has to come before
  // the start page is read.
  ASSERT_TRUE(host->waitForExit(std::chrono::seconds(20)));
  std::string index = client->Get("/")->body;
  EXPECT_NE(index.find("exited (exit status 0)"), std::string::npos) << index;
  EXPECT_EQ(index.find("href=\"/echo/\""), std::string::npos);
  for (const auto& link : attributeValues(index, "href")) {
    // The host's own views of an ended program stay reachable, so packets and stderr can still be
    // read after it has gone.
    EXPECT_NE(client->Get(link)->status, 404) << link;
  }
  // Restarting brings the pages back.
  EXPECT_EQ(client->Post("/_host/echo/restart")->status, 303);
  // The link is expected at once, without a wait: the restart answers only after the program has
  // registered and its index page has been tried.
  EXPECT_NE(client->Get("/")->body.find("href=\"/echo/\""), std::string::npos);
}

TEST_F(DevHostTest, WhatChangesStateIsPostOnlyAndProgramsTakeAnyMethod) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;  // the Allow header of a 405
  };
  // Among the POSTs, an unknown view is 404 whatever the method, a missing key is 400, and only
  // the complete request runs the capability. HEAD is refused there like GET, since it too would
  // start a run.
  const Case cases[] = {
      {"GET", "/_host/echo/restart", 405, "POST"},
      {"GET", "/_host/echo/capability?key=echo.tick", 405, "POST"},
      {"HEAD", "/_host/echo/capability?key=echo.tick", 405, "POST"},
      {"GET", "/upload", 405, "POST"},
      {"PUT", "/upload", 405, "POST"},
      {"POST", "/_host/echo/settings", 405, "GET, HEAD"},
      {"DELETE", "/_host/programs", 405, "GET, HEAD"},
      {"POST", "/", 405, "GET, HEAD"},
      {"POST", "/_blog/api/cache", 405, "GET, HEAD"},
      {"POST", "/_host/echo/nothing", 404, ""},
      {"POST", "/_host/echo/capability", 400, ""},
      {"POST", "/_host/echo/capability?key=echo.tick", 200, ""},
      {"GET", "/_host/echo/settings", 200, ""},
      {"HEAD", "/_host/echo/packets", 200, ""},
      {"GET", "/echo/json", 200, ""},
      {"POST", "/echo/json", 200, ""},
      {"PUT", "/echo/json", 200, ""},
      {"DELETE", "/echo/json", 200, ""},
  };
  for (const Case& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    // The generic send() is used so that one loop can go through all the methods; the query is
    // simply part of the path.
    auto res = client->send(req);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path << ": " << res->body;
    // A missing header reads as an empty string, so "" in the table also demands that no Allow
    // header is sent.
    EXPECT_EQ(res->get_header_value("Allow"), c.allow) << c.method << " " << c.path;
  }
  // What the program was asked carries the browser's method.
  auto echoed = client->Delete("/echo/json");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(json::parse(echoed->body)["httpMethod"], "DELETE");
}

TEST_F(DevHostTest, TheHostViewsHidePasswords) {
  TestHost* host = dev->hostFor("echo");
  ASSERT_NE(host, nullptr);
  host->services().setSetting("echo", "backupPassword", "s3cret-Key");
  // The counterpart to the password: an ordinary setting has to stay readable, so hiding every
  // value would fail the test.
  host->services().setSetting("echo", "backupFilePath", "/srv/backups");
  auto settings = client->Get("/_host/echo/settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->body.find("s3cret-Key"), std::string::npos) << settings->body;
  EXPECT_NE(settings->body.find("/srv/backups"), std::string::npos) << settings->body;
  // A program's request carrying the password shows it hidden in the packet list.
  ASSERT_TRUE(client->Get("/echo/json?password=s3cret-Key"));
  auto packets = client->Get("/_host/echo/packets");
  ASSERT_TRUE(packets);
  // The value is in the request's parameter and also in the query of the full address, which the
  // echo program sends back. It may appear nowhere in the list.
  EXPECT_EQ(packets->body.find("s3cret-Key"), std::string::npos) << packets->body;
}

TEST_F(DevHostTest, RestartStartsTheProgramAgainWithAFreshInstanceId) {
  TestHost* host = dev->hostFor("echo");
  std::string before = (*host->registration())["id"];
  // rfind with position 0 tests for a prefix: the id starts with the executable's name and
  // "-devhost-", and the changing part follows.
  EXPECT_EQ(before.rfind("testhost_echo_plugin-devhost-", 0), 0u) << before;
  auto res = client->Post("/_host/echo/restart");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  // The same TestHost serves the program after the restart, so the pointer stays usable and its
  // count goes from 1 to 2.
  EXPECT_EQ(host->connectionCount(), 2);
  std::string after = (*host->registration())["id"];
  EXPECT_NE(after, before);
  EXPECT_EQ(dev->programs().at(0).status, "registered");
  // The pages are looked for again after a restart, and the view shows the new result.
  EXPECT_TRUE(dev->programs().at(0).adminPage);
  EXPECT_EQ(client->Get("/echo/")->status, 200);
}

TEST_F(DevHostTest, OnlyRequestsNamingThisHostAreAnswered) {
  std::string port = std::to_string(dev->port());
  struct Case {
    const char* method;
    std::string host;
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"GET", "localhost:" + port, "", 200},
      {"GET", "[::1]:" + port, "", 200},
      {"GET", "rebound.example:" + port, "", 421},
      {"GET", "127.0.0.1:1", "", 421},
      {"POST", "rebound.example:" + port, "", 421},
      {"POST", "127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
      {"POST", "127.0.0.1:" + port, "http://evil.example", 403},
  };
  for (const Case& c : cases) {
    bool get = std::string(c.method) == "GET";
    // The host's own pages and a program's, read or changed.
    for (const char* path : {get ? "/" : "/_host/echo/capability?key=echo.tick", "/echo/json"}) {
      httplib::Request req;
      req.method = c.method;
      req.path = path;
      // Replaces the Host header the client would otherwise fill in from its own address, while
      // the connection still goes to 127.0.0.1.
      req.set_header("Host", c.host);
      if (!c.origin.empty()) req.set_header("Origin", c.origin);
      auto res = client->send(req);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status) << c.method << " " << path << " Host " << c.host << ": " << res->body;
    }
  }
  httplib::Request req;
  req.method = "GET";
  req.path = "/";
  req.set_header("Host", "rebound.example");
  // The message names the port really bound, not the 0 from the options.
  EXPECT_EQ(client->send(req)->body, "This development host answers only requests for 127.0.0.1:" +
                                         port + ", localhost:" + port + " or [::1]:" + port + ".\n");
}

// A DevHost running the echo program with `env` set, waiting `timeoutSeconds`.
std::unique_ptr<DevHost> echoDevHost(int timeoutSeconds,
                                     const std::vector<std::pair<const char*, const char*>>& env,
                                     const std::string& fixtures = NIVRA_DEVHOST_FIXTURES) {
  // Set only around start(), when the process is launched. Unlike in the fixture, a program
  // restarted later would run without these values.
  for (const auto& [name, value] : env) ::setenv(name, value, 1);
  DevHost::Options options;
  options.port = 0;
  options.programs = {NIVRA_ECHO_PLUGIN};
  options.fixturesDir = fixtures;
  options.registrationWait = std::chrono::seconds(20);
  options.timeoutSeconds = timeoutSeconds;
  auto dev = std::make_unique<DevHost>(options);
  dev->start();
  for (const auto& [name, value] : env) ::unsetenv(name);
  return dev;
}

TEST(DevHostTimeoutTest, ACapabilityRunWaitsItsDeclaredTimeOutAndPagesTheOption) {
  // Declared 30 s, answers after 2.5 s; pages wait only 1 s.
  auto dev = echoDevHost(1, {{"ECHO_SLOW_CAPABILITY_MS", "2500"}});
  httplib::Client client("127.0.0.1", dev->port());
  client.set_read_timeout(std::chrono::seconds(60));
  // The answer after 2.5 s is too late for the page limit of 1 s but well within the declared 30
  // s, so a 200 proves that the declared time is the one used.
  auto run = client.Post("/_host/echo/capability?key=echo.slow");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 200) << run->body;
  EXPECT_EQ(json::parse(run->body)["status"], "RESPONSE_SUCCESS");
  auto page = client.Get("/echo/silent");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 504);
  EXPECT_EQ(page->body, "The program did not answer HTTP_METHOD /silent.action within 1 s.\n");
}

TEST(DevHostTimeoutTest, ACapabilityLateForItsDeclaredTimeOutIsNotAnswered) {
  // The reverse case: the option allows 20 s but the capability declares 1 s, so its answer after
  // 2.5 s is too late. The declared time counts even when it is the shorter one.
  auto dev = echoDevHost(20, {{"ECHO_SLOW_CAPABILITY_MS", "2500"}, {"ECHO_SLOW_CAPABILITY_TIMEOUT", "1"}});
  httplib::Client client("127.0.0.1", dev->port());
  client.set_read_timeout(std::chrono::seconds(60));
  auto run = client.Post("/_host/echo/capability?key=echo.slow");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 504);
  EXPECT_EQ(run->body, "echo did not answer the capability echo.slow within 1 s.\n");
}

TEST(DevHostIndexTest, PublicPagesAreLinkedWhenTheProgramAnswersThem) {
  testutil::ScopedTempDir fixtures;
  // The stream is a temporary, destroyed at the end of the statement. That writes out and closes
  // the file before the host reads it.
  std::ofstream(fixtures.path() + "/routes.json")
      << R"({"routes": [], "publicPages": ["/json", "/sort/guide"]})";
  ::setenv("ECHO_PATHS", "/", 1);
  auto dev = echoDevHost(20, {}, fixtures.path());
  ::unsetenv("ECHO_PATHS");
  // Both pages were tried at start-up, but the echo program answers only /json, so /sort/guide is
  // left out of the list and of the page.
  ASSERT_EQ(dev->programs().at(0).publicPages, (std::vector<std::string>{"/json"}));
  httplib::Client client("127.0.0.1", dev->port());
  std::string index = client.Get("/")->body;
  EXPECT_NE(index.find(R"(public pages: <a href="/json">/json</a>)"), std::string::npos) << index;
  EXPECT_EQ(index.find("/sort/guide"), std::string::npos);
  // An empty sample blog is not linked either.
  EXPECT_EQ(index.find("/_blog/"), std::string::npos);
}

TEST(DevHostPortTest, APortInUseIsRefusedWithItsNumber) {
  DevHost::Options options;
  options.port = 0;
  // A program that does not exist is skipped, so the test is about the port alone and needs no
  // registration.
  options.programs = {"/nonexistent/vaultkeep"};
  options.fixturesDir = NIVRA_DEVHOST_FIXTURES;
  DevHost first(options);
  first.start();
  // A plain listening socket, as another server would hold the port.
  ScopedFd plain(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so the system picks a free port; getsockname below reads back which one.
  ASSERT_EQ(::bind(plain.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(plain.get(), 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(plain.get(), reinterpret_cast<sockaddr*>(&addr), &len);

  // Tries both kinds of holder, another devhost and a plain listening socket, since sharing a port
  // could depend on the options the other socket was opened with.
  for (int port : {first.port(), static_cast<int>(ntohs(addr.sin_port))}) {
    options.port = port;
    DevHost second(options);
    try {
      second.start();
      ADD_FAILURE() << "a second devhost listens on port " << port;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), "Port " + std::to_string(port) + " on 127.0.0.1 is already in use");
    }
  }
  // The first one still answers.
  httplib::Client client("127.0.0.1", first.port());
  EXPECT_EQ(client.Get("/")->status, 200);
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
  // A skipped program is still listed, but requests under its prefix find nothing.
  EXPECT_EQ(client.Get("/vaultkeep/")->status, 404);
  EXPECT_EQ(DevHost::knownPrograms().size(), 3u);
}

}  // namespace
}  // namespace nivra::testhost::devhost
