// The stand-in host against the echo program, a real process on a real connection.
#include "testhost/test_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "session/base/log.h"
#include "session/base/security.h"
#include "session/base/test_util.h"
#include "protocol/testing/loopback.h"
#include "protocol/testing/packet_bytes.h"
#include "testhost/answer_timing.h"

namespace nivra::testhost {
namespace {

// An upper bound, not a delay: the waits return as soon as their condition holds. Tests that
// expect nothing to arrive pass a much shorter time, since those run to the end.
constexpr auto kWait = std::chrono::seconds(20);

// Each test gets a new fixture object and so its own host, port, packet log and settings. The
// program is started by startEcho() in the test body rather than in SetUp().
class TestHostTest : public ::testing::Test {
 protected:
  void startEcho(TestHost& h, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    h.launch(NIVRA_ECHO_PLUGIN, "echo-instance-7", {}, env);
    // The connection exists before the program has registered, so waiting for a mere connection
    // would let a test send its first page too early. The program's stderr goes into the failure
    // text because the scratch directory is gone after the test.
    ASSERT_TRUE(h.waitForRegistration(kWait)) << h.programStderr();
  }
  // The echo program's JSON answer to a page request.
  json::Json page(const std::string& uri,
                  const std::vector<std::pair<std::string, std::string>>& params = {}) {
    auto answer = host.get(uri, kWait, params);
    EXPECT_TRUE(answer);
    // A missing answer becomes a null value, so the caller's field checks fail instead of an empty
    // optional being dereferenced.
    if (!answer) return json::Json();
    EXPECT_EQ(answer->contentType, ContentType::JSON) << answer->summary();
    return answer->json();
  }

  // Its destructor stops and reaps the echo program, which is why most tests here end without
  // calling stop().
  TestHost host;
};

// Follows one registration from the received INIT_CONNECT to the host's answer and on to the
// program's output, then ends the program in an orderly way.
TEST_F(TestHostTest, LaunchRecordsTheRegistrationAndItsAnswerInOrder) {
  startEcho(host);
  json::Json plugin = *host.registration();
  EXPECT_EQ(plugin["shortName"], "echo");
  EXPECT_EQ(plugin["id"], "echo-instance-7");
  EXPECT_EQ(host.pluginKey(), "echo");
  ASSERT_TRUE(host.plugin());
  ASSERT_EQ(host.plugin()->capabilities.size(), 1u);
  EXPECT_EQ(host.plugin()->capabilities[0].defaultCron, "*/5 * * * *");
  EXPECT_TRUE(host.connected());
  EXPECT_TRUE(host.running());

  // The description can be available before the answer has been logged, so the answer is waited
  // for and not looked up at once.
  auto answer = host.waitForPacket(
      [](const RecordedPacket& p) { return !p.received() && p.method == "INIT_CONNECT"; }, kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json().dump(), R"({"runType":"BLOG"})");
  auto all = host.packets();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].method, "INIT_CONNECT");
  EXPECT_TRUE(all[0].received());
  EXPECT_TRUE(all[0].isRequest());
  // The answer must come later in the log than the request it belongs to and carry the same msgId,
  // which is how the program matches the two.
  EXPECT_LT(all[0].seq, answer->seq);
  EXPECT_EQ(answer->msgId, all[0].msgId);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  // The program can print the run type only after reading the answer, so its output lags behind
  // the host's log and has to be waited for.
  EXPECT_TRUE(host.waitFor([&] { return host.programStdout().find("runType=BLOG") != std::string::npos; },
                           kWait));
  EXPECT_NE(host.scratchDir(), "");

  // stop() closes the connection first and gives the program time to end by itself. A success
  // status therefore shows that no signal was needed.
  auto status = host.stop();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_FALSE(host.running());
}

TEST(TestHostRunTypeTest, TheInitConnectAnswerCarriesTheConfiguredRunType) {
  TestHost::Options options;
  // Differs from the default "BLOG", so the value the program reports can only have come through
  // the options.
  options.runType = "DEV";
  TestHost host(options);
  host.launch(NIVRA_ECHO_PLUGIN);
  ASSERT_TRUE(host.waitForRegistration(kWait));
  // The program takes the run type from the answer to its registration.
  ASSERT_TRUE(host.waitFor(
      [&] { return host.programStdout().find("echo registered") != std::string::npos; }, kWait));
  auto answer = host.get("/json", kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json()["runType"], "DEV");
}

TEST_F(TestHostTest, SettingsRoundTripThroughTheProgram) {
  startEcho(host);
  // Settings are stored under the plug-in's key, here its shortName "echo". A value the test puts
  // there is read by the program like one it saved itself.
  host.services().setSetting("echo", "preset", json::Json("from test"));
  json::Json set = page("/settingsset", {{"styleGlobal", "<b>x</b>"}, {"mainColor", "#123456"}});
  EXPECT_EQ(set["status"], "RESPONSE_SUCCESS");
  EXPECT_EQ(set["body"].dump(), "{}");
  EXPECT_EQ(host.services().setting("echo", "mainColor"), json::Json("#123456"));

  // Four keys are asked for and three come back: "missing" is left out instead of being returned
  // as null, and the others keep the order of the request.
  json::Json got = page("/settingsget", {{"key", "mainColor,missing,styleGlobal,preset"}});
  EXPECT_EQ(got["status"], "RESPONSE_SUCCESS");
  EXPECT_EQ(got["body"].dump(),
            R"({"mainColor":"#123456","styleGlobal":"<b>x</b>","preset":"from test"})");
  // The program's request went out as its own packet, answered under its msgId.
  auto request = host.waitForRequest("GET_WEBSITE", kWait);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->json()["key"], "mainColor,missing,styleGlobal,preset");
  auto answers = host.sent("GET_WEBSITE");
  // Saving the settings went out under another action name, so the one read is the only
  // GET_WEBSITE the host has answered.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].msgId, request->msgId);
}

TEST_F(TestHostTest, ThePacketsOfOnePageTellTheHostsAnswersApart) {
  startEcho(host);
  // Without this wait the INIT_CONNECT answer could be logged after the position taken below and
  // turn up as a fifth record.
  ASSERT_TRUE(host.waitForPacket(
      [](const RecordedPacket& p) { return !p.received() && p.method == "INIT_CONNECT"; }, kWait));
  uint64_t before = host.lastSeq();
  json::Json got = page("/settingsget", {{"key", "mainColor"}});
  EXPECT_EQ(got["status"], "RESPONSE_SUCCESS");
  std::vector<RecordedPacket> since = host.packetsSince(before);
  // The page request, the program's settings read, its answer, the page.
  ASSERT_EQ(since.size(), 4u);
  // Log positions are consecutive, so the first record after position `before` is `before` + 1:
  // the page request the host itself sent.
  EXPECT_EQ(since.front().seq, before + 1);
  EXPECT_FALSE(since.front().received());
  EXPECT_EQ(since.front().method, "HTTP_METHOD");
  EXPECT_TRUE(since.back().received());
  EXPECT_EQ(since.back().method, "HTTP_METHOD");
  // Only requests from the program are paired with the host's replies. Of the four records, the
  // page request and the page stay out, which leaves the settings read and its answer as one pair.
  std::vector<HostAnswer> answers = hostAnswers(since);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].request.method, "GET_WEBSITE");
  ASSERT_TRUE(answers[0].answer);
  EXPECT_EQ(answers[0].answer->msgId, answers[0].request.msgId);
  EXPECT_GT(answers[0].answer->seq, answers[0].request.seq);
  // With a single pair there is nothing to add or overlap, so the total equals the time that one
  // answer took.
  EXPECT_EQ(hostBusyTime(answers), answers[0].took());
  EXPECT_TRUE(host.packetsSince(host.lastSeq()).empty());
}

TEST_F(TestHostTest, ScriptedErrorWrongTypeDelayAndSilence) {
  startEcho(host);
  // Three rules for the same action, each good for one request, are used up in the order they were
  // added. The first read gets the error, the second the HTML, the third the delayed standard
  // answer.
  host.script("GET_WEBSITE", Answer::error(json::Json{{"message", "nope"}}), 1);
  host.script("GET_WEBSITE", Answer::html("<p>not json</p>"), 1);
  host.script("GET_WEBSITE", Answer::standard().after(std::chrono::milliseconds(100)), 1);

  json::Json first = page("/settingsget", {{"key", "a"}});
  EXPECT_EQ(first["status"], "RESPONSE_ERROR");
  EXPECT_EQ(first["body"]["message"], "nope");
  json::Json second = page("/settingsget", {{"key", "a"}});
  EXPECT_EQ(second["contentType"], "HTML");
  json::Json third = page("/settingsget", {{"key", "a"}});
  EXPECT_EQ(third["status"], "RESPONSE_SUCCESS");
  // The standard service leaves out the unset key "a", so a successful read of it gives an empty
  // object.
  EXPECT_EQ(third["body"].dump(), "{}");

  // No count is given, so the rule applies until clearScript() removes it. The program waits only
  // 300 ms for the host, far less than kWait, and can still deliver its page.
  host.script("LOAD_PUBLIC_INFO", Answer::silence());
  json::Json silent = page("/host", {{"action", "LOAD_PUBLIC_INFO"}, {"timeoutMs", "300"}});
  EXPECT_FALSE(silent["answered"].get<bool>());
  EXPECT_TRUE(host.waitForRequest("LOAD_PUBLIC_INFO", kWait));
  // Silence means that the request is logged as received but no packet goes out for it.
  EXPECT_TRUE(host.sent("LOAD_PUBLIC_INFO").empty());
  host.clearScript("LOAD_PUBLIC_INFO");
  // With the rule gone the same action falls through to the standard service again.
  EXPECT_TRUE(page("/host", {{"action", "LOAD_PUBLIC_INFO"}})["answered"].get<bool>());
}

TEST_F(TestHostTest, AFileAnswerIsReceivedAndKept) {
  startEcho(host);
  auto answer = host.get("/download", kWait, {{"name", "report.txt"}, {"content", "line one\n"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->method, "HTTP_ATTACHMENT_FILE");
  EXPECT_EQ(answer->contentType, ContentType::FILE);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->fileName, "report.txt");
  // "line one" has 8 characters and the line feed makes 9.
  EXPECT_EQ(answer->fileLength, 9);
  EXPECT_EQ(answer->fileText(), "line one\n");
  EXPECT_EQ(answer->fileMd5, SecurityUtils::md5(std::string("line one\n")));
  // The copy is the host's own: it outlives the decoder's temporary file.
  EXPECT_EQ(answer->fileCopy->rfind(host.dataDir(), 0), 0u);
}

TEST_F(TestHostTest, WebRequestsProbeAndFiles) {
  startEcho(host);
  // An empty BYTE request is answered with an empty BYTE body, not with a page.
  auto probe = host.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kWait);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->contentType, ContentType::BYTE);
  EXPECT_EQ(probe->dataLength, 0);

  // This uri has no leading slash, and the page must show it exactly as sent.
  auto index = host.get("index.action", kWait, {{"a", "1"}});
  ASSERT_TRUE(index);
  EXPECT_EQ(index->contentType, ContentType::HTML);
  EXPECT_NE(index->text().find("<p id=\"uri\">index.action</p>"), std::string::npos);

  HttpRequestInfo asset;
  asset.uri = "/static/app.js";
  auto js = host.webRequest(asset, kWait, "HTTP_FILE");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->text(), "console.log('echo');");
  asset.uri = "/static/none.js";
  EXPECT_EQ(host.webRequest(asset, kWait, "HTTP_FILE")->status, MsgPacketStatus::RESPONSE_ERROR);

  auto missing = host.get("/nothing", kWait);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, MsgPacketStatus::RESPONSE_ERROR);
  // This route never answers, so the call runs its full time-out; 200 ms keeps the test short.
  EXPECT_FALSE(host.get("/silent", std::chrono::milliseconds(200)));
}

TEST_F(TestHostTest, HttpFetchesUseFixturesTheLoopbackServerOrAreRefused) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("hi " + req.get_header_value("X-Probe"), "text/plain");
  });
  // Binding comes before the thread starts, so the port is known when the addresses below are
  // built.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  startEcho(host);

  // The fixture supplies the answer for this address, so no server needs to exist there.
  host.services().http().setFixture("http://blog.example/api/cache",
                                    HttpFixture::jsonBody(json::Json{{"data", 1}}));
  json::Json fixture = page("/fetch", {{"url", "http://blog.example/api/cache"}});
  EXPECT_EQ(fixture["statusCode"], 200);
  EXPECT_EQ(fixture["text"], R"({"data":1})");

  json::Json forwarded = page("/fetch", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/hello"}});
  EXPECT_EQ(forwarded["statusCode"], 200);
  // Nothing follows "hi " because the forwarded request carries no X-Probe header, for which the
  // server reads an empty string.
  EXPECT_EQ(forwarded["text"], "hi ");

  // Relative addresses are resolved against this base: "/hello" becomes the full localhost address
  // checked in the records below.
  host.services().http().setSiteBase("http://localhost:" + std::to_string(port));
  EXPECT_EQ(page("/fetch", {{"url", "/hello"}})["statusCode"], 200);
  // An address with neither a fixture nor a loopback host is refused with 502, while the 404 of
  // the next fetch is the local server's own answer passed on.
  EXPECT_EQ(page("/fetch", {{"url", "http://example.org/"}})["statusCode"], 502);
  EXPECT_EQ(page("/fetch", {{"url", "/missing"}})["statusCode"], 404);

  auto fetches = host.services().http().records();
  // Refused fetches are recorded too: fixture, forward, "/hello", refused and "/missing" make
  // five, with the refused one at index 3.
  ASSERT_EQ(fetches.size(), 5u);
  EXPECT_EQ(fetches[0].source, "fixture");
  EXPECT_EQ(fetches[1].source, "forward");
  EXPECT_EQ(fetches[2].url, "http://localhost:" + std::to_string(port) + "/hello");
  EXPECT_EQ(fetches[3].source, "refused");
  // listen_after_bind() returns only once the server is stopped, so joining first would hang.
  server.stop();
  serving.join();
}

TEST_F(TestHostTest, StorageNotificationsSchedulesAndCache) {
  startEcho(host);
  std::string file = host.dataDir() + "/blog_20260101020000_ab.sql";
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the program asks for the upload. The request carries only the path, joined by a comma to a
  // second path.
  std::ofstream(file) << "create table t;";
  json::Json upload{{"fileInfo", json::Json::array({file + ",blog/blog_20260101020000_ab.sql"})},
                    {"name", "uploadToPrivateService"}};
  EXPECT_EQ(page("/host", {{"action", "SERVICE"}, {"body", upload.dump()}})["status"],
            "RESPONSE_SUCCESS");
  ASSERT_EQ(host.services().uploads().size(), 1u);
  EXPECT_TRUE(host.services().uploads()[0].ok);

  // A notification that is not accepted is answered with an error but still recorded, so a test
  // can check what the program tried to publish.
  host.services().setNotificationsAccepted(false);
  json::Json note{{"title", "Backup failed"}, {"channels", json::Json::array({"email"})}};
  EXPECT_EQ(page("/host", {{"action", "NOTIFICATION_PUBLISH"}, {"body", note.dump()}})["status"],
            "RESPONSE_ERROR");
  ASSERT_EQ(host.services().notifications().size(), 1u);
  EXPECT_EQ(host.services().notifications()[0]["title"], "Backup failed");

  // The cron text that comes back is the default the echo program declared for its capability when
  // it registered.
  json::Json schedule = page("/host", {{"action", "SCHEDULER_QUERY"},
                                       {"body", R"({"capabilityKey":"echo.tick"})"}});
  EXPECT_TRUE(schedule["body"]["success"].get<bool>());
  EXPECT_EQ(schedule["body"]["cron"], "*/5 * * * *");

  page("/host", {{"action", "REFRESH_CACHE"}});
  EXPECT_EQ(host.services().refreshCacheCount(), 1);
}

TEST_F(TestHostTest, ExitStatusIsReported) {
  startEcho(host);
  // The program ends instead of answering, so the request returns nothing. Code 3 tells this exit
  // apart from the 0 of an orderly end.
  EXPECT_FALSE(host.get("/exit", std::chrono::milliseconds(300), {{"code", "3"}}));
  auto status = host.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 3);
  // The end of the process and the end of the connection are noticed separately, so the second may
  // still be pending when the first is known.
  EXPECT_TRUE(host.waitFor([&] { return !host.connected(); }, kWait));
}

TEST_F(TestHostTest, AfterARelaunchOnlyTheNewProgramsRegistrationCounts) {
  startEcho(host);
  ASSERT_TRUE(host.kill());
  // A program that never registers: the killed one's registration is not its own.
  host.launch("/bin/sleep", "testhost-instance", {"30"});
  // The killed program's registration is still among the host's connections. Only those made since
  // the latest launch() count, so this wait must find nothing.
  EXPECT_FALSE(host.waitForRegistration(std::chrono::milliseconds(300)));
  host.launch(NIVRA_ECHO_PLUGIN);
  EXPECT_TRUE(host.waitForRegistration(kWait));
}

TEST_F(TestHostTest, MalformedBytesEndTheProgramsConnection) {
  startEcho(host);
  // A packet whose version byte is wrong: the program's decoder gives up.
  Bytes bad = nivra::testing::packetBytes(0, 1, "HTTP_METHOD", 0, nivra::testing::bytesOf("{}"));
  bad[0] = 0x5F;
  host.sendRaw(bad);
  auto status = host.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(host.waitFor([&] { return !host.connected(); }, kWait));
  // Bytes sent with sendRaw() are logged under the name "(raw)", as they need not form a packet
  // with a method of its own.
  auto raw = host.sent("(raw)");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_TRUE(raw[0].raw);
}

TEST_F(TestHostTest, ClosingTheConnectionEndsTheProgram) {
  startEcho(host);
  host.close();
  auto status = host.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  // With no connection left the request gives an empty result, not an exception.
  EXPECT_FALSE(host.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}),
                            std::chrono::milliseconds(100)));
}

// The host's answer to the request `msgId` of connection `connection`.
std::optional<RecordedPacket> answerTo(TestHost& host, int connection, int32_t msgId,
                                       const std::string& method) {
  // A msgId is chosen by the sender and may occur on several connections or in both directions.
  // Direction, connection, id and method are therefore all compared.
  return host.waitForPacket(
      [&](const RecordedPacket& p) {
        return !p.received() && p.connection == connection && p.msgId == msgId && p.method == method;
      },
      kWait);
}

TEST(TestHostRegistrationTest, OnlyTheInstanceIdGivenAtLaunchMayRegister) {
  struct Case {
    std::string registersAs;  // "" registers with the id it was given
    bool accepted;
  };
  // A new host for each case makes the program's connection number 1 both times and keeps one
  // case's records out of the other.
  for (const Case& c : {Case{"", true}, Case{"intruder", false}}) {
    SCOPED_TRACE(c.registersAs);
    TestHost host;
    std::vector<std::pair<std::string, std::string>> env;
    // The variable makes the echo program register under this id although it was started with
    // "echo-given", which produces the mismatch.
    if (!c.registersAs.empty()) env.emplace_back("ECHO_INSTANCE_ID", c.registersAs);
    host.launch(NIVRA_ECHO_PLUGIN, "echo-given", {}, env);
    auto answer = answerTo(host, 1, host.waitForRequest("INIT_CONNECT", kWait).value().msgId,
                           "INIT_CONNECT");
    ASSERT_TRUE(answer) << host.programStderr();
    if (c.accepted) {
      EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
      ASSERT_TRUE(host.registration());
      EXPECT_EQ((*host.registration())["id"], "echo-given");
      EXPECT_TRUE(host.connected());
      continue;
    }
    std::string why = R"(registration refused: instance id "intruder" is not the one this host started ("echo-given"))";
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
    EXPECT_EQ(answer->json()["message"], why);
    EXPECT_FALSE(host.registration());
    // The connection is closed after the answer, so the program ends.
    auto status = host.waitForExit(kWait);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->text();
    EXPECT_FALSE(host.connected());
    std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
    EXPECT_NE(log.find("WARNING [host:echo] Refused INIT_CONNECT " + std::to_string(answer->msgId) +
                       " on connection 1: " + why),
              std::string::npos)
        << log;
  }
}

// Without launch() no instance id is expected, so a bare socket in the test can play the program.
// Fixed msgIds 1, 2 and 3 tie each answer to its request.
TEST(TestHostRegistrationTest, AProgramStartedByTheTestRegistersWithAnyIdAndNotBefore) {
  TestHost host;
  std::unique_ptr<SocketChannel> link(SocketChannel::connectLoopback(host.port()));
  auto request = [&](int32_t msgId, const std::string& method, const std::string& body) {
    nivra::testing::writeAll(*link, nivra::testing::packetBytes(0, msgId, method, 0,
                                                                nivra::testing::bytesOf(body)));
    return answerTo(host, 1, msgId, method);
  };
  // The value exists before the first read, so the error that read gets is due to the missing
  // registration and not to a missing setting.
  host.services().setSetting("self", "mainColor", json::Json("#123456"));
  auto early = request(1, "GET_WEBSITE", R"({"key":"mainColor"})");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(early->json()["message"], "not registered: send INIT_CONNECT first");

  // The early request was answered with an error but left the connection open, so the same link
  // can still register.
  auto registered = request(2, "INIT_CONNECT", R"({"id":"self-started","shortName":"self"})");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(host.pluginKey(), "self");
  auto settings = request(3, "GET_WEBSITE", R"({"key":"mainColor"})");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(settings->json()["mainColor"], "#123456");
}

TEST(TestHostRegistrationTest, AnotherUsersConnectionIsRefusedAndNeverCurrent) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TestHost host;
  host.launch(NIVRA_ECHO_PLUGIN, "echo-given");
  ASSERT_TRUE(host.waitForRegistration(kWait)) << host.programStderr();
  const uid_t nobody = 65534;
  // The id is the one given at launch, so the user is the only ground for refusal. The packet and
  // the address are built before fork() because the child may not allocate memory.
  Bytes init = nivra::testing::packetBytes(
      0, 77, "INIT_CONNECT", 0, nivra::testing::bytesOf(R"({"id":"echo-given","shortName":"echo"})"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(host.port()));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // only async-signal-safe calls from here on
    ::alarm(30);
    // The group is changed first, since the process loses the right to do so once it has given up
    // root. The exit codes 3, 4 and 5 tell which step failed.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    if (::write(fd, init.data(), init.size()) != static_cast<ssize_t>(init.size())) ::_exit(5);
    char buffer[4096];
    // Reads until the host closes the connection after its answer. Leaving at once could end the
    // connection before the host has dealt with the packet.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::_exit(0);
  }
  // The echo program holds connection 1, so the child's is number 2.
  auto answer = answerTo(host, 2, 77, "INIT_CONNECT");
  int status = 0;
  // The child is reaped before the answer is asserted, so a failure there leaves no zombie behind.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->json()["message"],
            "registration refused: the connection comes from user 65534, the host runs as user 0");
  // The program's connection stays the one requests go to.
  EXPECT_EQ(host.connectionCount(), 2);
  auto page = host.get("index.action", kWait);
  ASSERT_TRUE(page);
  // A refused connection never becomes the current one. The page still comes from connection 1,
  // although connection 2 is newer.
  EXPECT_EQ(page->connection, 1);
  EXPECT_EQ((*host.registration())["id"], "echo-given");
}

}  // namespace
}  // namespace nivra::testhost
