// The typed calls to the host over a real session; the test plays the host.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "protocol/testing/packet_bytes.h"
#include "session/base/testing/fake_time.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/notification_records.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::SessionHarness;

// The method name stays GET_WEBSITE whatever request is being answered: tests below answer a
// REFRESH_CACHE and a NOTIFICATION_PUBLISH request with it. The session pairs an answer with its
// request by msgId, so a caller must pass the id of the packet it took from the session.
MsgPacket answerTo(int32_t msgId, const std::string& body = R"({"a":"1"})",
                   MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS,
                   ContentType type = ContentType::JSON) {
  // A JSON body goes through the parser and is written again by the session, so its spacing is not
  // kept. A body that needs exact bytes has to be sent another way.
  if (type == ContentType::JSON) {
    return MsgPacket(BodyValue::json(json::parse(body)), type, status, msgId, "GET_WEBSITE");
  }
  return MsgPacket(BodyValue::text(body), type, status, msgId, "GET_WEBSITE");
}

// Waits until the predicate holds (bounded); for state that other threads change.
template <typename F>
bool eventually(F f) {
  // At most 1000 pauses of 5 ms, so a condition that never comes true fails the test after about
  // five seconds instead of hanging it.
  for (int i = 0; i < 1000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more look after the last pause, since the state may have changed during it.
  return f();
}

// The request blocks its caller, so each exchange needs a second thread to play the host. The
// three calls share one session and run one after another, because get() finishes each before the
// next begins.
TEST(HostCallsTest, SynchronousRequests) {
  SessionHarness h;
  auto ask = [&](MsgPacketStatus status, ContentType type) {
    // The status and type are captured by value: ask returns while the worker is still running,
    // and references to its parameters would dangle.
    return std::async(std::launch::async, [&h, status, type]() -> std::string {
      std::thread host([&h, status, type] {
        auto sent = h.nextSent();
        if (sent) h.hostSend(answerTo(sent->msgId, R"({"x":"y"})", status, type));
      });
      std::string out;
      try {
        auto got = HostCalls(h.session())
                       .getResponseSyncJson(BodyValue::json(json::Json::object()),
                                            ActionType::GET_WEBSITE);
        out = got ? json::writePlain(*got) : "none";
      } catch (const std::exception& e) {
        // An error becomes its message, so one string comparison covers a body, "none" and a
        // raised error. Catching here also lets control reach the join below; a thread destroyed
        // unjoined would end the process.
        out = e.what();
      }
      host.join();
      return out;
    });
  };
  EXPECT_EQ(ask(MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON).get(), R"({"x":"y"})");
  EXPECT_EQ(ask(MsgPacketStatus::RESPONSE_ERROR, ContentType::JSON).get(), "some error");
  EXPECT_EQ(ask(MsgPacketStatus::RESPONSE_SUCCESS, ContentType::HTML).get(),
            "unSupport response HTML");
  // An empty JSON body reads as no record.
  std::thread host([&h] {
    auto sent = h.nextSent();
    if (!sent) return;
    // Filled in field by field to give a JSON packet with zero body bytes, which answerTo cannot
    // do since it parses its text first.
    MsgPacket empty;
    empty.status = MsgPacketStatus::RESPONSE_SUCCESS;
    empty.contentType = ContentType::JSON;
    empty.msgId = sent->msgId;
    empty.methodStr = "SET_WEBSITE";
    // The length of "SET_WEBSITE", kept in step with methodStr by hand because no constructor sets
    // it here.
    empty.methodLength = 11;
    empty.data = std::make_shared<Bytes>();
    h.hostSend(std::move(empty));
  });
  auto got =
      HostCalls(h.session())
          .getResponseSyncJson(BodyValue::json(json::Json::object()), ActionType::SET_WEBSITE);
  host.join();
  // An answer did come, so the optional is set and holds JSON null. An unset optional would mean
  // that no answer arrived.
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_null());
}

// Here the typed form turns all three bodies into an unset optional, whereas getResponseSyncJson
// gives a null value for an empty body.
TEST(HostCallsTest, AnEmptyOrNullAnswerIsNoRecord) {
  SessionHarness h;
  for (std::string body : {"", "null", " null "}) {
    std::optional<Plugin> answer;
    std::thread asker([&] {
      answer = HostCalls(h.session())
                   .getResponseSync<Plugin>(BodyValue::json(json::Json::object()),
                                            ActionType::GET_WEBSITE);
    });
    auto sent = h.nextSent();
    ASSERT_TRUE(sent);
    // Raw bytes keep the body exactly as listed: passing " null " through a JSON value would drop
    // its spaces, and the empty body has no JSON value at all.
    h.hostSendBytes(testing::packetBytes(1, sent->msgId, "GET_WEBSITE", 0, testing::bytesOf(body)));
    asker.join();
    EXPECT_FALSE(answer) << "[" << body << "]";
  }
}

// A synchronous request the host never answers ends after the session's 600 s.
TEST(HostCallsTest, AnUnansweredSynchronousRequestIsNoAnswerAfterTenMinutes) {
  testing::FakeClock clock;
  // The sleeper moves the fake clock instead of really sleeping, so the ten minutes pass at once.
  // Both are declared before the harness because it uses them until it is destroyed.
  testing::FakeSleeper sleeper(clock);
  SessionHarness h(clock, sleeper);
  int64_t before = clock.nanoTime();
  EXPECT_FALSE(
      HostCalls(h.session())
          .getResponseSyncJson(BodyValue::json(json::Json::object()), ActionType::GET_WEBSITE));
  // The clock counts nanoseconds: 600,000 ms times 1,000,000. The LL suffix makes the product
  // 64-bit, as 600,000,000,000 does not fit in 32 bits.
  EXPECT_EQ(clock.nanoTime() - before, 600000LL * 1000000);
  // The time-out also removed the pending entry; otherwise each unanswered request would leave one
  // behind.
  EXPECT_EQ(h.session().pendingCount(), 0u);
}

// A bounded request gives whatever answer came (an error answer too, still
// readable), nothing after exactly its time-out, and raises at once when refused.
TEST(HostCallsTest, ABoundedRequestGivesAnyAnswerOrNothingWhenItsTimePasses) {
  {
    SessionHarness h;
    std::thread host([&h] {
      auto sent = h.nextSent();
      if (sent) h.hostSend(answerTo(sent->msgId, R"({"message":"no"})", MsgPacketStatus::RESPONSE_ERROR));
    });
    auto lease = HostCalls(h.session())
                     .requestWithin(BodyValue::json(json::Json{{"key", "k"}}), ActionType::GET_WEBSITE,
                                    std::chrono::seconds(15));
    host.join();
    ASSERT_TRUE(lease);
    // getResponseSyncJson would raise "some error" for this answer. requestWithin hands over the
    // lease and leaves the status to the caller.
    EXPECT_EQ(lease->packet()->status, MsgPacketStatus::RESPONSE_ERROR);
    EXPECT_EQ(lease->packet()->getDataStr(), R"({"message":"no"})");
  }
  {
    testing::FakeClock clock;
    testing::FakeSleeper sleeper(clock);
    SessionHarness h(clock, sleeper);
    int64_t before = clock.nanoTime();
    EXPECT_FALSE(HostCalls(h.session())
                     .requestWithin(BodyValue::json(json::Json::object()), ActionType::SCHEDULER_QUERY,
                                    std::chrono::seconds(15)));
    // 15,000 ms times 1,000,000 gives 15,000,000,000 ns, so the caller's bound replaced the 600 s
    // default.
    EXPECT_EQ(clock.nanoTime() - before, 15000LL * 1000000);
    // The request did go out. It is read only now because the wait above ran on this same thread.
    auto sent = h.nextSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->methodStr, "SCHEDULER_QUERY");
    EXPECT_EQ(h.session().pendingCount(), 0u);
    h.session().close();
    // The start time is taken again, so the check below measures the refused request alone.
    before = clock.nanoTime();
    EXPECT_THROW(HostCalls(h.session())
                     .requestWithin(BodyValue::json(json::Json::object()), ActionType::SET_WEBSITE,
                                    std::chrono::seconds(15)),
                 StateError);
    // Not one nanosecond passed: the refusal was raised before any waiting began.
    EXPECT_EQ(clock.nanoTime(), before);
  }
}

TEST(HostCallsTest, AnswersWithoutWaitersFreeTheirSlot) {
  SessionHarness h;
  ASSERT_TRUE(HostCalls(h.session())
                  .sendWithoutWaiting(ContentType::JSON, BodyValue::json(json::Json::object()),
                                      ActionType::REFRESH_CACHE));
  auto sent = h.nextSent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->methodStr, "REFRESH_CACHE");
  // This must be read before the host answers, as the answer is what frees the slot.
  EXPECT_EQ(h.session().pendingCount(), 1u);
  h.hostSend(answerTo(sent->msgId));
  // The answer is handled on another thread, so the count is polled rather than read once.
  EXPECT_TRUE(eventually([&] { return h.session().pendingCount() == 0; }));
  // Freeing the slot is not enough: the decoder memory charged for the unread answer must be given
  // back too.
  EXPECT_TRUE(eventually([&] { return h.decoderBudget()->inUse() == 0; }));
}

// Each request goes out under its method with a fresh id, which the call returns;
// the callback gets the answer.
TEST(HostCallsTest, NotificationScheduleAndServiceRequests) {
  NotificationRequest notification;
  notification.title = "done";
  json::Json params = json::Json{{"fileInfo", json::Json::array({"a"})}};
  // An array, to show that requestService replaces a non-object: [1] goes out as an object holding
  // just the name.
  json::Json notAnObject = json::Json::array({1});
  struct Case {
    const char* method;
    std::function<int32_t(HostCalls&, MsgPacketCallback)> send;
    const char* body;
  };
  const Case cases[] = {
      {"NOTIFICATION_PUBLISH",
       [&](HostCalls& c, MsgPacketCallback cb) {
         return c.publishNotification(BodyValue::record(notification), std::move(cb));
       },
       R"({"channels":[],"title":"done","payload":{}})"},
      {"SCHEDULER_QUERY",
       [](HostCalls& c, MsgPacketCallback cb) {
         return c.querySchedule("vaultKeep.backup", std::move(cb));
       },
       R"({"capabilityKey":"vaultKeep.backup"})"},
      {"SERVICE",
       [&](HostCalls& c, MsgPacketCallback cb) {
         return c.requestService("uploadToPrivateService", params, std::move(cb), 600000);
       },
       R"({"fileInfo":["a"],"name":"uploadToPrivateService"})"},
      {"SERVICE",
       [&](HostCalls& c, MsgPacketCallback cb) {
         return c.requestService("other", notAnObject, std::move(cb), 600000);
       },
       R"({"name":"other"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    SessionHarness h;
    HostCalls calls(h.session());
    std::promise<std::string> answered;
    // The callback writes to a promise on this stack frame, so the loop body must not end normally
    // before the callback has run; the get() below sees to that.
    int32_t msgId = c.send(calls, [&](const std::shared_ptr<MsgPacket>& answer) {
      answered.set_value(answer->getDataStr());
    });
    auto sent = h.nextSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->msgId, msgId);
    EXPECT_EQ(sent->methodStr, c.method);
    EXPECT_EQ(sent->status, MsgPacketStatus::SEND_REQUEST);
    EXPECT_EQ(sent->contentType, ContentType::JSON);
    // The sent text is parsed and written plainly again, so escapes used on the wire do not matter
    // while member order still does.
    EXPECT_EQ(json::writePlain(json::parse(sent->getDataStr())), c.body);
    h.hostSend(answerTo(msgId, R"({"ok":true})"));
    EXPECT_EQ(answered.get_future().get(), R"({"ok":true})");
  }
  EXPECT_EQ(params["name"], "uploadToPrivateService");  // the caller's parameters changed
}

TEST(HostCallsTest, ARefusedRequestRaises) {
  SessionHarness h;
  h.session().close();
  try {
    // The null callback is never reached, because the send fails on the closed session.
    HostCalls(h.session()).querySchedule("k", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const StateError& e) {
    // rfind from position 0 matches only at the start, making this a prefix test. The text between
    // prefix and action name is left unchecked.
    EXPECT_EQ(std::string(e.what()).rfind("Unable to send plugin request ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(" (SCHEDULER_QUERY)"), std::string::npos) << e.what();
  }
}

TEST(HostCallsTest, TheAnswerPacketOfARequestAlreadySent) {
  SessionHarness h;
  HostCalls calls(h.session());
  // With no callback to take it, the answer stays with the session until someone asks for it by
  // id.
  int32_t msgId = calls.publishNotification(BodyValue::record(NotificationRequest{}), nullptr);
  ASSERT_TRUE(h.nextSent());
  h.hostSend(answerTo(msgId, R"({"n":1})", MsgPacketStatus::RESPONSE_ERROR));
  // An error status does not raise here; the packet comes back as it is.
  auto answer = calls.getResponseMsgPacketByMsgId(msgId, 60000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->getDataStr(), R"({"n":1})");  // still readable after the lease closed
  EXPECT_EQ(h.session().pendingCount(), 0u);
  EXPECT_FALSE(calls.getResponseMsgPacketByMsgId(msgId, 60000));  // claimed: nothing to wait for
}

}  // namespace
}  // namespace nivra
