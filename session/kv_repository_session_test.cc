// The settings and channel repositories against a real session; the test plays the
// host's end of the connection.
#include "session/kv_repository.h"

#include <gtest/gtest.h>

#include <future>

#include "session/base/errors.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::SessionHarness;

// The next request the session sent; when none came the session is closed, so that
// the call waiting for its answer ends.
std::shared_ptr<MsgPacket> takeRequest(SessionHarness& h) {
  auto packet = h.nextSent();
  if (!packet) {
    ADD_FAILURE() << "the session sent no request";
    // The tests hold futures from std::async, whose destructors wait for the call to finish.
    // Without this close a request that never came would keep the test waiting for the call's full
    // time-out.
    h.session().close();
  }
  return packet;
}

// The answer repeats the request's message id, by which the session finds the waiting call, and
// its method. A JSON body must parse; other types are sent as raw text, which allows "<p>".
void answer(SessionHarness& h, const MsgPacket& request, const std::string& body,
            MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS,
            ContentType type = ContentType::JSON) {
  if (type == ContentType::JSON) {
    h.hostSend(MsgPacket(BodyValue::json(json::parse(body)), type, status, request.msgId,
                         request.methodStr));
  } else {
    h.hostSend(MsgPacket(BodyValue::text(body), type, status, request.msgId, request.methodStr));
  }
}

// The body is compared as text, so member order and escapes count, not just the values.
void expectRequest(const MsgPacket& packet, const char* method, const char* body) {
  EXPECT_EQ(packet.methodStr, method);
  EXPECT_EQ(packet.status, MsgPacketStatus::SEND_REQUEST);
  EXPECT_EQ(packet.contentType, ContentType::JSON);
  EXPECT_EQ(packet.getDataStr(), body);
}

TEST(SessionKvRepositoryTest, ReadSendsTheKeyExpression) {
  struct Case {
    const char* name;
    KeyList keys;
    const char* requestBody;
    const char* answerBody;
    const char* expected;
  };
  // The first row covers trimming, blank keys and absent keys at once: " a ", "", nothing and "b"
  // become "a,b". An empty object and a null as answer give the same empty result.
  const Case cases[] = {
      {"trimmed keys", {" a ", "", std::nullopt, "b"}, R"({"key":"a,b"})", R"({"a":"1","b":2})",
       R"({"a":"1","b":2})"},
      {"empty answer", {"a"}, R"({"key":"a"})", "{}", "{}"},
      {"null answer", {"a"}, R"({"key":"a"})", "null", "{}"},
      {"html-safe body", {"a<b"}, R"({"key":"a\u003cb"})", R"({"a<b":"x"})", R"({"a<b":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    auto repo = SessionKvRepository::of(h.session());
    // The read blocks until it is answered, so it runs on its own thread while this one plays the
    // host.
    auto result = std::async(std::launch::async, [&] { return repo.read(c.keys); });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    expectRequest(*request, "GET_WEBSITE", c.requestBody);
    answer(h, *request, c.answerBody);
    EXPECT_EQ(json::writePlain(result.get()), c.expected);
  }
}

// Asking and looking up treat the key differently. For " a " the request asks for "a" and the
// answer holds "a", but the lookup wants a member named " a " and finds nothing.
TEST(SessionKvRepositoryTest, GetLooksUpTheKeyAsGiven) {
  struct Case {
    const char* key;
    const char* requestBody;
    const char* answerBody;
    std::optional<std::string> expected;
  };
  // Numbers and flags come back as text, 12 as "12" and true as "true". A null member and a
  // missing one cannot be told apart: both give nothing.
  const Case cases[] = {
      {"a", R"({"key":"a"})", R"({"a":"1"})", "1"},
      {" a ", R"({"key":"a"})", R"({"a":"1"})", std::nullopt},
      {"a", R"({"key":"a"})", R"({"a":12,"b":"2"})", "12"},
      {"a", R"({"key":"a"})", R"({"a":true})", "true"},
      {"a", R"({"key":"a"})", R"({"a":null})", std::nullopt},
      {"a", R"({"key":"a"})", R"({"b":"2"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.answerBody);
    SessionHarness h;
    auto repo = SessionKvRepository::of(h.session());
    auto result = std::async(std::launch::async, [&] { return repo.get(c.key); });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    expectRequest(*request, "GET_WEBSITE", c.requestBody);
    answer(h, *request, c.answerBody);
    EXPECT_EQ(result.get(), c.expected);
  }
}

TEST(SessionKvRepositoryTest, NothingIsAskedWithoutUsableKeysOrValues) {
  SessionHarness h;
  auto repo = SessionKvRepository::of(h.session());
  // These calls run on the test's own thread with nobody answering. If one of them did send a
  // request, it would wait here for an answer that never comes.
  EXPECT_EQ(repo.read({}), json::Json::object());
  EXPECT_EQ(repo.read({" ", std::nullopt, ""}), json::Json::object());
  EXPECT_EQ(repo.get("  "), std::nullopt);
  repo.write(json::Json::object());
  // A default-made Json is null, which is skipped like an empty object and not refused as a
  // non-object.
  repo.write(json::Json());
  // The first packet the host sees is the put below: nothing was sent before it.
  auto done = std::async(std::launch::async, [&] { repo.put("k", "v"); });
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  expectRequest(*request, "SET_WEBSITE", R"({"k":"v"})");
  answer(h, *request, "{}");
  done.get();
}

TEST(SessionKvRepositoryTest, WriteLeavesNullValuesOut) {
  SessionHarness h;
  auto repo = SessionKvRepository::of(h.session());
  auto done = std::async(std::launch::async, [&] {
    // The null member sits between the other two to show that leaving it out keeps their order: b
    // first, then a. The angle brackets are escaped on the way out.
    repo.write(json::parse(R"({"b":"2","gone":null,"a":"<1>"})"));
  });
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  expectRequest(*request, "SET_WEBSITE", R"({"b":"2","a":"\u003c1\u003e"})");
  // The content of this answer is not used, but some answer is needed to end the wait in write().
  answer(h, *request, R"({"ignored":true})");
  done.get();
  // The shape is checked before anything is sent, so this call needs no host and no second thread.
  EXPECT_THROW(repo.write(json::parse("[1]")), ArgumentError);
}

TEST(SessionKvRepositoryTest, SessionErrorsReachTheCaller) {
  struct Case {
    const char* name;
    MsgPacketStatus status;
    ContentType type;
    const char* body;
    const char* message;
  };
  // In the first row the status alone makes the call fail, although its body is readable. In the
  // second the status is fine and the content type, named in the message, is the reason.
  const Case cases[] = {
      {"error answer", MsgPacketStatus::RESPONSE_ERROR, ContentType::JSON, "{}", "some error"},
      {"html answer", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::HTML, "<p>",
       "unSupport response HTML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    auto repo = SessionKvRepository::of(h.session());
    auto result = std::async(std::launch::async, [&] { return repo.get("a"); });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    answer(h, *request, c.body, c.status, c.type);
    try {
      // The error is thrown on the other thread; get() raises it again here, where it can be
      // caught.
      result.get();
      // Reached only when get() returned normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SessionKvRepositoryTest, AnswerThatIsNotAnObjectIsAReadError) {
  SessionHarness h;
  auto repo = SessionKvRepository::of(h.session());
  auto result = std::async(std::launch::async, [&] { return repo.read({"a"}); });
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  // Valid JSON, but an array: it gets through parsing and fails only at the repository's check for
  // an object.
  answer(h, *request, R"(["a"])");
  EXPECT_THROW(result.get(), json::JsonError);
}

TEST(SessionKvRepositoryTest, NoAnswerIsNoError) {
  SessionHarness h;
  auto repo = SessionKvRepository::of(h.session());
  auto read = std::async(std::launch::async, [&] { return repo.read({"a"}); });
  // Each request is taken before the session closes, so both calls have got past their send and
  // what they meet is a lost answer.
  ASSERT_TRUE(takeRequest(h));
  // The read is still unanswered at this point, so two calls are waiting on the same session at
  // once.
  auto written = std::async(std::launch::async, [&] { repo.put("a", "1"); });
  ASSERT_TRUE(takeRequest(h));
  h.session().close();  // every wait ends without an answer
  EXPECT_EQ(read.get(), json::Json::object());
  // get() would raise an error from the write; returning quietly is the check here.
  written.get();
  // Runs on this thread, since on a closed session the call returns without a host to answer it.
  EXPECT_EQ(repo.get("a"), std::nullopt);  // refused send: nothing to wait for
}

// ---- channel query -----------------------------------------------------------------

NotificationChannelQueryResult queryWith(SessionHarness& h, std::chrono::milliseconds timeout,
                                         const std::function<void(const MsgPacket&)>& host) {
  auto repo = SessionNotificationChannelRepository::of(h.session());
  auto result = std::async(std::launch::async, [&] { return repo.query(timeout); });
  auto request = takeRequest(h);
  // Without a request, takeRequest() has already closed the session, so the query ends by itself
  // and the get() below does not hang.
  if (request) {
    expectRequest(*request, "NOTIFICATION_CHANNEL_QUERY", "{}");
    host(*request);
  }
  return result.get();
}

TEST(SessionNotificationChannelRepositoryTest, Answers) {
  struct Case {
    const char* name;
    MsgPacketStatus status;
    ContentType type;
    const char* body;
    const char* expected;
  };
  // A null item stays in the list as null, while the other one gets its icon from the preview
  // image and its three flags as false. An error answer keeps code 7 and the untrimmed " down ",
  // but code 0 becomes 1 and a blank message is replaced. The last four rows are unreadable in
  // different ways and end in the same failed result.
  const Case cases[] = {
      {"success as sent, icons filled", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
       R"({"success":true,"code":0,"items":[null,{"channel":"email",)"
       R"("providerPluginPreviewImageBase64":"p"}]})",
       R"({"success":true,"code":0,"items":[null,{"channel":"email","channelIconBase64":"p",)"
       R"("providerPluginPreviewImageBase64":"p","selected":false,"confirmed":false,)"
       R"("reviewRequired":false}]})"},
      {"success answer decides itself", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
       R"({"success":false,"code":3})", R"({"success":false,"code":3,"items":[]})"},
      {"null items", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
       R"({"success":true,"items":null})", R"({"success":true,"code":0,"items":[]})"},
      {"error answer keeps code and message", MsgPacketStatus::RESPONSE_ERROR, ContentType::JSON,
       R"({"success":true,"code":7,"message":" down "})",
       R"({"success":false,"code":7,"message":" down ","items":[]})"},
      {"error answer without code or message", MsgPacketStatus::RESPONSE_ERROR, ContentType::JSON,
       R"({"code":0,"message":"  "})",
       R"({"success":false,"code":1,"message":"query notification channels failed","items":[]})"},
      {"null body", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON, "null",
       R"({"success":false,"code":1,"message":"query notification channels failed","items":[]})"},
      {"not a record", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON, "[1]",
       R"({"success":false,"code":1,"message":"query notification channels failed","items":[]})"},
      {"wrong member shape", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
       R"({"items":"x"})",
       R"({"success":false,"code":1,"message":"query notification channels failed","items":[]})"},
      {"not json", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::HTML, "<p>",
       R"({"success":false,"code":1,"message":"query notification channels failed","items":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    // The time-out of 60 s is far longer than an answer needs, so a row that fails does so because
    // of its answer.
    auto result = queryWith(h, std::chrono::milliseconds(60000),
                            [&](const MsgPacket& request) { answer(h, request, c.body, c.status, c.type); });
    // The whole result is compared as JSON text, so an unexpected extra member fails a row just as
    // a wrong value does.
    EXPECT_EQ(json::writePlain(json::toJson(result)), c.expected);
  }
}

// Zero is replaced by the default of 15 s. Taken literally it would leave no time for the host's
// answer, which is sent only after the request has been seen.
TEST(SessionNotificationChannelRepositoryTest, ZeroTimeoutStillWaits) {
  SessionHarness h;
  auto result = queryWith(h, std::chrono::milliseconds(0), [&](const MsgPacket& request) {
    answer(h, request, R"({"success":true})");
  });
  EXPECT_TRUE(result.success);
}

TEST(SessionNotificationChannelRepositoryTest, NoAnswerIsATimeoutResult) {
  const char* expected =
      R"({"success":false,"code":1,"message":"query notification channels timeout","items":[]})";
  SessionHarness h;
  // The host closes the session in place of answering. The query sees only that there is no lease,
  // so the result says timeout although the 60 s have not passed.
  auto closed = queryWith(h, std::chrono::milliseconds(60000),
                          [&](const MsgPacket&) { h.session().close(); });
  EXPECT_EQ(json::writePlain(json::toJson(closed)), expected);
  // A closed session refuses the send; the wait finds nothing at once.
  auto refused = SessionNotificationChannelRepository::of(h.session()).query(std::chrono::milliseconds(60000));
  // A refused send raises no error in the query, so this case also ends in the timeout message and
  // not in the failed one.
  EXPECT_EQ(json::writePlain(json::toJson(refused)), expected);
}

}  // namespace
}  // namespace nivra
