/*
 * Plays the host against a session: a test sends a request through SessionHarness and checks the
 * packet that comes back. ActionHandlerTest registers a controller, a plug-in action and two
 * services before its first request, and its ask helpers check that each answer carries the id of
 * the request just sent. Requests run on several threads, so the effect of an unanswered one is
 * waited for before it is checked. DispatchErrorTest brings a harness with a handler that raises,
 * and then reads the log file as well as the answers.
 */
#include "session/action_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "embedded_resources.h"
#include "protocol/records/run_type.h"
#include "protocol/testing/packet_bytes.h"
#include "session/base/log.h"
#include "session/base/test_util.h"
#include "session/records/host_records.h"
#include "session/render.h"
#include "session/session_attributes.h"
#include "session/testing/malformed_requests.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::SessionHarness;

// Atomic because start runs on a handler thread while the test reads the count. It is not reset
// between tests, so compare it with its value from before the request.
std::atomic<int> gStarts{0};
std::vector<std::string> gCalls;

// Apart from answerThenFail, each action replies with its own name, so the page tells which one
// ran.
class SampleController : public Controller {
 public:
  using Controller::Controller;
  void backupNow() { reply("backupNow"); }
  void index() { reply("index"); }
  void subpage() { reply("subpage"); }
  void answerThenFail() {
    reply("answered");
    throw StateError("failed after answering");
  }

 private:
  // Passes on the request's method name and id, without which the id check in ask would fail.
  void reply(const std::string& text) {
    responseHtmlStr(session_, text, packet_->methodStr, packet_->msgId);
  }
};

// Counts in a global because the handler makes a new instance for each request and drops it
// afterwards.
struct SampleAction : IPluginAction {
  void start() override { ++gStarts; }
};

// The two services differ only in the "ran" value they send, which shows which of them was chosen.
struct NamedService : IPluginService {
  void handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) override {
    session.sendMsg(ContentType::JSON, BodyValue::json(json::parse(R"({"ran":"first"})")),
                    packet->methodStr, packet->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
  }
};
struct OtherService : IPluginService {
  void handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) override {
    session.sendMsg(ContentType::JSON, BodyValue::json(json::parse(R"({"ran":"second"})")),
                    packet->methodStr, packet->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
  }
};

// GoogleTest makes a new fixture for each test, so every test has its own harness and session, and
// its ids start again at 101.
class ActionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installEmbeddedResources();
    IOSession& s = h_.session();
    SessionAttributes::setControllers(
        s, {ControllerClass::of<SampleController>(
               "SampleController", {{"backupNow", &SampleController::backupNow},
                                    {"index", &SampleController::index},
                                    {"subpage", &SampleController::subpage},
                                    {"answerThenFail", &SampleController::answerThenFail}})});
    SessionAttributes::setPluginAction(s, PluginActionClass::of<SampleAction>("SampleAction"));
    // The capability key of the first service is also the service name of the second. The overlap
    // is needed to show that list order decides between them.
    CapabilityDecl cap;
    cap.key = "backup.run";
    SessionAttributes::setServices(
        s, {ServiceClass::of<NamedService>("NamedService", ServiceDecl{"named"}, cap),
            ServiceClass::of<OtherService>("OtherService", ServiceDecl{"backup.run"})});
  }

  // Sends a host request and returns the program's answer (null when none came).
  std::shared_ptr<MsgPacket> ask(const std::string& method, ContentType type, BodyValue body,
                                 int waitMs = 3000) {
    int32_t id = ++nextId_;
    h_.hostSend(MsgPacket(std::move(body), type, MsgPacketStatus::SEND_REQUEST, id, method));
    auto got = h_.nextSent(waitMs);
    if (got) {
      // Also catches a late or surplus answer to an earlier request, which would arrive here under
      // the wrong id.
      EXPECT_EQ(got->msgId, id);
    }
    return got;
  }
  // A request with exactly these body bytes under `type`.
  std::shared_ptr<MsgPacket> askRaw(std::string_view method, ContentType type, const Bytes& body) {
    // Put together byte by byte instead of through MsgPacket, so the body need not be valid for
    // the type it is sent under.
    int32_t id = ++nextId_;
    h_.hostSendBytes(testing::packetBytes(statusCode(MsgPacketStatus::SEND_REQUEST), id,
                                          std::string(method), contentTypeCode(type), body));
    auto got = h_.nextSent();
    if (got) {
      EXPECT_EQ(got->msgId, id);
    }
    return got;
  }
  std::shared_ptr<MsgPacket> web(const std::string& uri) {
    return ask("HTTP_METHOD", ContentType::JSON,
               BodyValue::json(json::Json{{"uri", uri}}));
  }
  // True when the request gets no answer: a probe sent after it is answered first.
  bool unanswered(const std::string& method, ContentType type, BodyValue body) {
    // The id 999 must stay clear of those ask hands out, or an answer to this request could pass
    // for the probe's.
    h_.hostSend(MsgPacket(std::move(body), type, MsgPacketStatus::SEND_REQUEST, 999, method));
    auto probe = ask("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}));
    return probe && probe->msgId != 999;
  }

  // Requests run on several handler threads, so an effect may show after a later
  // request's answer: waits (at most 5 s) for it.
  static void eventually(const std::function<bool()>& done) {
    // At most 500 rounds of 10 ms. It returns quietly when the time is up, so the caller must
    // check the condition again itself.
    for (int i = 0; i < 500 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  SessionHarness h_;
  int32_t nextId_ = 100;
};

TEST_F(ActionHandlerTest, ProbeIsAnsweredWithEmptyBytes) {
  // Without controllers only the dispatcher can answer, which shows that the probe does not depend
  // on httpMethod.
  h_.session().attributes().remove(SessionAttributes::kActionClassList);
  auto got = ask("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(got->contentType, ContentType::BYTE);
  EXPECT_EQ(got->dataLength, 0);
  EXPECT_EQ(got->methodStr, "HTTP_METHOD");
}

// The uris cover a name with and without ".action", an inner slash that is dropped, a name that
// comes out empty and one no action has. The last two must both give the not-found page with an
// error status.
TEST_F(ActionHandlerTest, WebActionsByName) {
  struct Case {
    std::string uri, page;
  } cases[] = {
      {"/backupNow.action", "backupNow"},
      {"/index", "index"},
      {"/sub/page.action", "subpage"},
      {"/.act/ion", ClientActionHandler::kNotFoundPage},
      {"/missing", ClientActionHandler::kNotFoundPage},
  };
  for (const auto& c : cases) {
    auto got = web(c.uri);
    ASSERT_TRUE(got) << c.uri;
    EXPECT_EQ(got->getDataStr(), c.page) << c.uri;
    EXPECT_EQ(got->contentType, ContentType::HTML);
    EXPECT_EQ(got->status, c.page == ClientActionHandler::kNotFoundPage
                               ? MsgPacketStatus::RESPONSE_ERROR
                               : MsgPacketStatus::RESPONSE_SUCCESS);
  }
  EXPECT_EQ(ClientActionHandler::actionNameOf("/.act/ion"), "");
}

// Both answers come from one httpMethod call: first the action's own reply, then the not-found
// page sent by the catch around it.
TEST_F(ActionHandlerTest, FailingActionAnswersTwice) {
  auto first = web("/answerThenFail");
  auto second = h_.nextSent();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->getDataStr(), "answered");
  EXPECT_EQ(second->getDataStr(), ClientActionHandler::kNotFoundPage);
  EXPECT_EQ(second->msgId, first->msgId);
}

// Every answering action is tried with every malformed body, and each pair must give an error
// answer in the form that belongs to the action.
TEST_F(ActionHandlerTest, UnreadableRequestsGetTheirErrorAnswer) {
  for (std::string_view action : testing::kAnsweringActions) {
    for (const auto& c : testing::malformedRequestBodies()) {
      auto got = askRaw(action, ContentType::JSON, c.body);
      ASSERT_TRUE(got) << action << ", " << c.name;
      // Names the action and body in failures reported from inside expectErrorAnswer, which would
      // otherwise not show the pair at fault.
      SCOPED_TRACE(std::string(action) + ", " + c.name);
      EXPECT_EQ(got->methodStr, action);
      testing::expectErrorAnswer(action, got->status, got->contentType, got->getDataStr(),
                                 ClientActionHandler::kNotFoundPage);
    }
  }
  // A request without a body of its type at all.
  auto got = askRaw("CAPABILITY_INVOKE", ContentType::BYTE, {1, 2});
  ASSERT_TRUE(got);
  testing::expectErrorAnswer("CAPABILITY_INVOKE", got->status, got->contentType,
                             got->getDataStr(), ClientActionHandler::kNotFoundPage);
  // A last probe shows that the session still serves requests after all these failures.
  got = ask("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_SUCCESS);
}

// Every answering operation raises with a text of its own.
class RaisingHandler : public ClientActionHandler {
 public:
  // The marker starts each error text, so that a test can find its own entries in the log.
  explicit RaisingHandler(std::string marker) : marker_(std::move(marker)) {}
  void getFile(IOSession&, const Packet&) override { raise("file"); }
  void httpMethod(IOSession&, const Packet&) override { raise("web"); }
  void service(IOSession&, const Packet&) override { raise("service"); }
  void capabilityInvoke(IOSession&, const Packet&) override { raise("capability"); }

 private:
  [[noreturn]] void raise(const std::string& what) { throw StateError(marker_ + " " + what); }
  std::string marker_;
};

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The handler replaces the four answering operations, so the errors reach answerOnError directly,
// without the catches inside httpMethod and handleServiceByName.
TEST(DispatchErrorTest, RaisingOperationIsLoggedOnceAndAnswered) {
  // Process id and clock make the marker differ from run to run, so entries left in the log by an
  // earlier run are not counted.
  std::string marker = "raised-" + std::to_string(::getpid()) + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  SessionHarness h(std::make_shared<RaisingHandler>(marker));
  struct Case {
    const char* method;
    const char* what;
  } cases[] = {{"HTTP_FILE", "file"}, {"HTTP_METHOD", "web"}, {"SERVICE", "service"},
               {"CAPABILITY_INVOKE", "capability"}};
  int32_t id = 10;
  for (const auto& c : cases) {
    // One body serves all four methods, because the raising handler never reads it. The ids run
    // from 11 to 14.
    h.hostSend(MsgPacket(BodyValue::json(json::Json{{"uri", "/index"}}), ContentType::JSON,
                         MsgPacketStatus::SEND_REQUEST, ++id, c.method));
    auto got = h.nextSent();
    ASSERT_TRUE(got) << c.method;
    EXPECT_EQ(got->msgId, id);
    testing::expectErrorAnswer(c.method, got->status, got->contentType, got->getDataStr(),
                               ClientActionHandler::kNotFoundPage);
    // The capability answer carries the text of the exception, so it can be checked against the
    // marker.
    if (std::string_view(c.method) == "CAPABILITY_INVOKE") {
      EXPECT_EQ(json::parse(got->getDataStr())["errorMessage"], marker + " capability");
    }
  }
  // Each error was logged before its answer went, once, as "handle error".
  std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
  for (const auto& c : cases) {
    std::string text = marker + " " + c.what;
    EXPECT_EQ(occurrences(log, text), 1u) << text;
    size_t at = log.find(text);
    ASSERT_NE(at, std::string::npos);
    // Searches back from the error text to the nearest level mark, which should head the same
    // entry. The 20 characters compared below are the length of " SEVERE handle error".
    size_t line = log.rfind(" SEVERE ", at);
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(log.compare(line, 20, " SEVERE handle error"), 0) << log.substr(line, 80);
  }
}

// The second uri has no leading "/", so it runs into the "/templates" prefix as "/templatesapp.js"
// and no resource is found.
TEST_F(ActionHandlerTest, EmbeddedFiles) {
  auto got = ask("HTTP_FILE", ContentType::JSON, BodyValue::json(json::Json{{"uri", "/static/app.js"}}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(got->getDataStr(), "console.log(\"app\");\n");
  got = ask("HTTP_FILE", ContentType::JSON, BodyValue::json(json::Json{{"uri", "app.js"}}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->contentType, ContentType::BYTE);
  EXPECT_EQ(got->dataLength, 0);
}

TEST_F(ActionHandlerTest, ServicesAndCapabilities) {
  // The capability key of the first class matches before the second's service name.
  auto got = ask("SERVICE", ContentType::JSON, BodyValue::json(json::Json{{"name", "backup.run"}}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->getDataStr(), R"({"ran":"first"})");
  // An unknown name gives only "{}" and the error status; the reason is not sent for a SERVICE
  // request.
  for (auto body : {BodyValue::json(json::Json{{"name", "nope"}})}) {
    got = ask("SERVICE", ContentType::JSON, body);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
    EXPECT_EQ(got->getDataStr(), "{}");
  }
  // A BYTE body is refused before any service is looked up, with the same "{}" as an unknown name.
  got = ask("SERVICE", ContentType::BYTE, BodyValue::bytes({1}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->getDataStr(), "{}");
  got = ask("CAPABILITY_INVOKE", ContentType::JSON,
            BodyValue::json(json::Json{{"capabilityKey", "unknown.key"}}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  // Comparing the whole text also pins the order of the fields and the empty "data" object.
  EXPECT_EQ(got->getDataStr(),
            R"({"success":false,"errorMessage":"Capability not found: unknown.key","data":{}})");
}

TEST_F(ActionHandlerTest, ProcessQueryAndLifecycle) {
  auto got = ask("PLUGIN_PROCESS_QUERY", ContentType::JSON, BodyValue::json(json::Json::object()));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_SUCCESS);
  auto info = json::parse(got->getDataStr());
  EXPECT_EQ(info["alive"], true);
  EXPECT_TRUE(info.contains("processId"));
  int before = gStarts.load();
  // A start sends nothing back, so the counter is the only sign that it ran.
  EXPECT_TRUE(unanswered("PLUGIN_START", ContentType::JSON, BodyValue::json(json::Json::object())));
  // The start and the probe run on different handler threads: the probe's answer can
  // come first.
  eventually([&] { return gStarts.load() == before + 1; });
  EXPECT_EQ(gStarts.load(), before + 1);
}

// "http_method" differs from a real method name only in case. If case were ignored it would reach
// httpMethod and get an error answer for its missing uri, so its silence shows that names match
// exactly.
TEST_F(ActionHandlerTest, DroppedRequestsGetNoAnswer) {
  for (const char* method : {"GET_WEBSITE", "SCHEDULER_UPDATE", "ADD_COMMENT", "REFRESH_CACHE",
                             "not_an_action", "http_method"}) {
    EXPECT_TRUE(unanswered(method, ContentType::JSON, BodyValue::json(json::Json::object())))
        << method;
  }
}

TEST_F(ActionHandlerTest, InitConnectSetsTheRunType) {
  // The run type outlives the session, so it is saved here and put back at the end. The checks use
  // EXPECT and not ASSERT, so a failed one does not skip the restoring line.
  RunType before = RunConstants::runType();
  EXPECT_TRUE(unanswered("INIT_CONNECT", ContentType::JSON,
                         BodyValue::json(json::Json{{"runType", "AGENT"}})));
  eventually([] { return RunConstants::runType() == RunType::AGENT; });
  EXPECT_EQ(RunConstants::runType(), RunType::AGENT);
  // "dev" makes initConnect raise before it sets anything, and the host gets no answer to that
  // either.
  EXPECT_TRUE(unanswered("INIT_CONNECT", ContentType::JSON,
                         BodyValue::json(json::Json{{"runType", "dev"}})));
  EXPECT_EQ(RunConstants::runType(), RunType::AGENT);  // not a run type: unchanged
  RunConstants::setRunType(before);
}

}  // namespace
}  // namespace nivra
