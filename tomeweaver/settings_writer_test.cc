// Saving the settings over a real session; the test plays the host.
#include "tomeweaver/settings_writer.h"

#include <gtest/gtest.h>

#include <future>

#include "session/base/testing/fake_time.h"
#include "session/testing/session_harness.h"

namespace nivra::tomeweaver {
namespace {

using namespace std::chrono_literals;
using nivra::testing::SessionHarness;

// The two-string brace list becomes a JSON array, not an object; the first test expects it as
// "item":["11","12"].
ArrangerUpdateRequest sampleRequest() {
  return ArrangerUpdateRequest::of(std::string("<style>.x{}</style>"), std::string("#52c41a"),
                                   json::Json("3"), json::Json{"11", "12"});
}

// write() blocks until it is answered, so it runs on a thread of its own while the test thread
// plays the host. The harness is captured by reference and must outlive the future. Tests declare
// it first, and the future's destructor waits for the write even when an assertion leaves the test
// early.
std::future<SettingsWriteResult> save(SessionHarness& h, std::chrono::milliseconds timeout = 5s) {
  return std::async(std::launch::async, [&h, timeout] {
    return SettingsWriter(h.session(), timeout).write(sampleRequest());
  });
}

// Repeats the request's msgId, because write() finds its answer by that id alone.
void answer(SessionHarness& h, const MsgPacket& request, MsgPacketStatus status,
            const json::Json& body) {
  h.hostSend(MsgPacket(BodyValue::json(body), ContentType::JSON, status, request.msgId,
                       request.methodStr));
}

TEST(SettingsWriterTest, TheRequestCarriesTheFormAsJson) {
  SessionHarness h;
  auto result = save(h);
  auto request = h.nextSent();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->methodStr, "SET_WEBSITE");
  EXPECT_EQ(request->status, MsgPacketStatus::SEND_REQUEST);
  EXPECT_EQ(request->contentType, ContentType::JSON);
  // Both sides are parsed before they are compared, so key order and spacing in the sent body do
  // not matter.
  EXPECT_EQ(json::parse(request->getDataStr()),
            json::parse(R"({"styleGlobal":"<style>.x{}</style>","mainColor":"#52c41a",)"
                        R"("type":"3","item":["11","12"]})"));
  answer(h, *request, MsgPacketStatus::RESPONSE_SUCCESS, json::Json::object());
  SettingsWriteResult r = result.get();
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.failure, "");
  // Once write() has returned, the answered request must leave no pending entry in the session.
  EXPECT_EQ(h.session().pendingCount(), 0u);
}

TEST(SettingsWriterTest, AnErrorAnswerIsARefusalWithTheHostsReason) {
  SessionHarness h;
  auto result = save(h);
  auto request = h.nextSent();
  ASSERT_TRUE(request);
  // A brace pair inside braces makes an object, {"message": "read-only"}, the shape from which the
  // writer takes the reason it puts in brackets.
  answer(h, *request, MsgPacketStatus::RESPONSE_ERROR, json::Json{{"message", "read-only"}});
  SettingsWriteResult r = result.get();
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.failure, "保存失败：主站拒绝保存设置（read-only）");
}

TEST(SettingsWriterTest, AnErrorAnswerWithoutReason) {
  SessionHarness h;
  auto result = save(h);
  auto request = h.nextSent();
  ASSERT_TRUE(request);
  // An empty object has no "message", so the failure text ends without brackets.
  answer(h, *request, MsgPacketStatus::RESPONSE_ERROR, json::Json::object());
  EXPECT_EQ(result.get().failure, "保存失败：主站拒绝保存设置");
}

TEST(SettingsWriterTest, NoAnswerWithinTheTimeOutIsAFailureAndALateAnswerIsDropped) {
  // The session runs on the fake clock, so the wait can be checked to the nanosecond: 300 ms is
  // 300000000 ns.
  nivra::testing::FakeClock clock;
  nivra::testing::FakeSleeper sleeper(clock);
  SessionHarness h(clock, sleeper);
  int64_t started = clock.nanoTime();
  auto result = save(h, 300ms);
  auto request = h.nextSent();
  ASSERT_TRUE(request);
  SettingsWriteResult r = result.get();
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.failure, "保存失败：主站未在 1 秒内应答");
  EXPECT_EQ(clock.nanoTime() - started, 300000000);  // the wait lasted the time-out
  EXPECT_EQ(h.session().pendingCount(), 0u);
  answer(h, *request, MsgPacketStatus::RESPONSE_SUCCESS, json::Json::object());
  // This is a real pause, not one on the fake clock. It gives the session time to read the late
  // answer before the check that the answer has not brought a pending entry back.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.session().pendingCount(), 0u);
}

TEST(SettingsWriterTest, TheDefaultTimeOutIsFifteenSeconds) {
  EXPECT_EQ(SettingsWriter::kDefaultTimeout, 15s);
}

TEST(SettingsWriterTest, AClosedSessionSendsNothing) {
  SessionHarness h;
  // Closing first makes the send itself fail, so the text expected is the one for an unsent
  // request, not the one for a time-out.
  h.session().close();
  SettingsWriteResult r = save(h).get();
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.failure, "保存失败：无法向主站发送设置");
  EXPECT_FALSE(h.nextSent(200));
}

}  // namespace
}  // namespace nivra::tomeweaver
