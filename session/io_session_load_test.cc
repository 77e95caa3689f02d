// The session under load: every message handler waiting for the host, the queue
// full, the reading budget exhausted. Answers must still arrive, callbacks still run,
// the probe is still answered, and nothing is run on the reading thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "session/action_handler.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/render.h"
#include "session/session_attributes.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::SessionHarness;

std::atomic<int> gWaiting{0};

// Asks the host for its settings, waits for the answer, then answers the web request
// with the size of what came.
class WaitingController : public Controller {
 public:
  using Controller::Controller;
  void wait() {
    ++gWaiting;
    auto answer = HostCalls(session_).getResponseSyncJson(BodyValue::json(json::Json::object()),
                                               ActionType::GET_WEBSITE);
    --gWaiting;
    std::string text = answer ? "got " + std::to_string(answer->dump().size()) : "none";
    responseHtmlStr(session_, text, packet_->methodStr, packet_->msgId);
  }
};

MsgPacket webRequest(int32_t id, size_t padding) {
  json::Json body{{"uri", "/wait"}};
  if (padding > 0) body["header"] = json::Json{{"X-Pad", std::string(padding, 'p')}};
  return MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, id,
                   "HTTP_METHOD");
}

MsgPacket settingsAnswer(int32_t id, size_t padding) {
  json::Json body{{"pad", std::string(padding, 's')}};
  return MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::RESPONSE_SUCCESS, id,
                   "GET_WEBSITE");
}

class SessionLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gWaiting = 0;
    SessionAttributes::setControllers(
        h_.session(), {ControllerClass::of<WaitingController>(
                          "WaitingController", {{"wait", &WaitingController::wait}})});
  }
  SessionHarness h_;
};

TEST_F(SessionLoadTest, AnswersArriveWhileEveryHandlerWaitsAndTheBudgetsAreFull) {
  const size_t kBig = 3800u << 10;  // eight of these fill the 32 MiB of work in hand
  // Four requests take the four handlers; each waits for a settings answer.
  std::vector<int32_t> settingsReads;
  for (int32_t id = 1; id <= 4; ++id) h_.hostSend(webRequest(id, 0));
  for (int i = 0; i < 4; ++i) {
    auto read = h_.nextSent();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->methodStr, "GET_WEBSITE");
    settingsReads.push_back(read->msgId);
  }
  // Eight large requests fill the queue, a ninth finds no room: answered busy at once.
  for (int32_t id = 5; id <= 13; ++id) h_.hostSend(webRequest(id, kBig));
  auto busy = h_.nextSent(10000);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->msgId, 13);
  EXPECT_EQ(busy->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(busy->getDataStr(), IOSession::kBusyPage);
  // The probe is answered while every handler is busy.
  h_.hostSend(MsgPacket(BodyValue::bytes({}), ContentType::BYTE, MsgPacketStatus::SEND_REQUEST,
                        14, "HTTP_METHOD"));
  auto probe = h_.nextSent();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->msgId, 14);
  EXPECT_EQ(probe->status, MsgPacketStatus::RESPONSE_SUCCESS);

  // So is the process query.
  h_.hostSend(MsgPacket(BodyValue::json(json::Json::object()), ContentType::JSON,
                        MsgPacketStatus::SEND_REQUEST, 15, "PLUGIN_PROCESS_QUERY"));
  auto figures = h_.nextSent();
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->msgId, 15);

  // A callback's answer runs although no handler is free, and the callback may itself
  // wait for the host.
  std::atomic<int> callbackState{0};
  IOSession& session = h_.session();
  int32_t callbackId = session.nextMsgId();
  ASSERT_TRUE(session.sendMsgIfOpen(
      std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, callbackId, "LOAD_PUBLIC_INFO"),
      [&](const std::shared_ptr<MsgPacket>&) {
        callbackState = 1;
        auto inner = HostCalls(session).getResponseSyncJson(BodyValue::json(json::Json::object()),
                                                 ActionType::BLOG_RUN_TIME);
        callbackState = inner ? 2 : 3;
      },
      IOSession::kDefaultResponseTimeoutMs));
  auto publicInfo = h_.nextSent();
  ASSERT_TRUE(publicInfo);
  EXPECT_EQ(publicInfo->msgId, callbackId);
  h_.hostSend(MsgPacket(BodyValue::json(json::Json::object()), ContentType::JSON,
                        MsgPacketStatus::RESPONSE_SUCCESS, callbackId, "LOAD_PUBLIC_INFO"));
  auto runTime = h_.nextSent();
  ASSERT_TRUE(runTime);
  EXPECT_EQ(runTime->methodStr, "BLOG_RUN_TIME");
  h_.hostSend(MsgPacket(BodyValue::json(json::Json{{"t", 1}}), ContentType::JSON,
                        MsgPacketStatus::RESPONSE_SUCCESS, runTime->msgId, "BLOG_RUN_TIME"));
  for (int i = 0; i < 500 && callbackState.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(callbackState.load(), 2);
  EXPECT_EQ(gWaiting.load(), 4);

  // Four 10 MiB answers: more than the 32 MiB reading budget together. Each is read
  // once an earlier one has been taken by its waiter.
  for (int32_t id : settingsReads) h_.hostSend(settingsAnswer(id, 10u << 20));
  std::map<int32_t, std::string> answers;
  while (answers.size() < 12) {
    auto sent = h_.nextSent(20000);
    ASSERT_TRUE(sent) << answers.size() << " answers so far";
    if (sent->methodStr == "GET_WEBSITE" && sent->status == MsgPacketStatus::SEND_REQUEST) {
      h_.hostSend(settingsAnswer(sent->msgId, 100));
      continue;
    }
    answers[sent->msgId] = sent->getDataStr();
  }
  for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(answers[id].rfind("got 1048", 0), 0u) << answers[id];
  for (int32_t id = 5; id <= 12; ++id) EXPECT_EQ(answers[id], "got 110") << id;
  EXPECT_EQ(h_.decoderBudget()->inUse(), 0);
}

}  // namespace
}  // namespace nivra
