// HTTP fetches through a real session; the test plays the host's end.
#include "session/http_client.h"

#include <gtest/gtest.h>

#include <future>

#include "session/base/errors.h"
#include "session/records/host_records.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using std::chrono::milliseconds;
using testing::SessionHarness;

// Nothing connects to this address, since the test itself answers as the host. The query holds =
// and &, which the request's JSON writes as escapes.
constexpr const char* kUrl = "http://127.0.0.1:8080/api/public?x=1&y=2";

// When no request came, closing the session ends the worker's wait. Otherwise the future from
// std::async, whose destructor blocks until its task is done, would hold the failing test for the
// whole time-out.
std::shared_ptr<MsgPacket> takeRequest(SessionHarness& h) {
  auto packet = h.nextSent();
  if (!packet) {
    ADD_FAILURE() << "the session sent no request";
    h.session().close();
  }
  return packet;
}

// Two statuses travel separately: statusCode is the result of the fetch and sits inside the
// record, while status belongs to the packet around it. Tests set them apart to see which one the
// client obeys.
void answerFetch(SessionHarness& h, const MsgPacket& request, int32_t statusCode, Bytes body,
                 MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS) {
  HttpResponseInfo response;
  response.statusCode = statusCode;
  response.responseBody = std::move(body);
  response.header = json::parse(R"({"Content-Type":"text/plain"})");
  h.hostSend(MsgPacket(BodyValue::record(response), ContentType::JSON, status, request.msgId,
                       "HTTP_METHOD"));
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Runs the fetch on a worker while the test answers it as the host.
template <class T>
std::future<T> fetch(SessionHarness& h, std::optional<HttpHeaders> headers = std::nullopt,
                     milliseconds timeout = milliseconds(60000)) {
  // Headers and timeout are copied because fetch returns before the worker is done. The harness is
  // held by reference, so a test must declare it before the future; the future is then destroyed
  // first and waits for the worker.
  return std::async(std::launch::async, [&h, headers, timeout] {
    return HttpClientUtils::sendGetRequest<T>(kUrl, headers, h.session(), timeout);
  });
}

TEST(HttpClientSessionTest, RequestPacket) {
  SessionHarness h;
  auto result = fetch<std::string>(h, HttpHeaders{{"Accept", "text/html"}, {"A", "1"}});
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->methodStr, "HTTP_METHOD");
  EXPECT_EQ(request->status, MsgPacketStatus::SEND_REQUEST);
  EXPECT_EQ(request->contentType, ContentType::JSON);
  EXPECT_EQ(request->getDataStr(),
            R"({"accessUrl":"http://127.0.0.1:8080/api/public?x\u003d1\u0026y\u003d2",)"
            R"("header":{"Accept":"text/html","A":"1"},"httpMethod":"GET"})");
  answerFetch(h, *request, 200, bytesOf("ok"));
  EXPECT_EQ(result.get(), "ok");
}

TEST(HttpClientSessionTest, TextBodyUnchanged) {
  // The text form never parses the body, so broken JSON, valid JSON and an empty string come back
  // alike. The last case is valid multi-byte UTF-8, which the decoding must leave as it is.
  for (const char* body : {"Not JSON <b>&", "", "{\"a\":1}", "\xE4\xB8\xAD\xE6\x96\x87"}) {
    SCOPED_TRACE(body);
    SessionHarness h;
    auto result = fetch<std::string>(h);
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    answerFetch(h, *request, 200, bytesOf(body));
    EXPECT_EQ(result.get(), body);
  }
}

TEST(HttpClientSessionTest, ByteBodyUnchanged) {
  // The zero byte and the bytes above 0x7F must survive being carried inside a JSON record. Read
  // as text, 0xFF would be replaced, so this also shows that the byte form skips the decoding.
  const Bytes body = {0x50, 0x4B, 0x03, 0x04, 0xFF, 0x00, 0x80, 0x7F};
  SessionHarness h;
  auto result = fetch<Bytes>(h);
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  answerFetch(h, *request, 200, body);
  EXPECT_EQ(result.get(), body);
}

TEST(HttpClientSessionTest, RecordBody) {
  SessionHarness h;
  auto result = fetch<PublicInfo>(h);
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  // The member "other" is not checked below; its presence must not stop the record from being
  // read.
  answerFetch(h, *request, 200, bytesOf(R"({"title":"Blog","darkMode":true,"other":1})"));
  PublicInfo info = result.get();
  EXPECT_EQ(info.title, "Blog");
  EXPECT_EQ(info.darkMode, true);
}

// The packets here are successes, so fetchBody does not look for a host reason and reports the
// status code with the body. The body is put in untrimmed: " x " keeps both spaces, and an empty
// one leaves the message ending in "=> ". A 302 is an error like the others, not followed by the
// client.
TEST(HttpClientSessionTest, Failures) {
  struct Case {
    const char* name;
    int32_t statusCode;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"not found", 404, "Not here", "Error send http request, status code:404 body => Not here"},
      {"empty body", 500, "", "Error send http request, status code:500 body => "},
      {"redirect", 302, " x ", "Error send http request, status code:302 body =>  x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    auto result = fetch<std::string>(h);
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    answerFetch(h, *request, c.statusCode, bytesOf(c.body));
    try {
      // The worker's exception is stored in the future and raised again here, on the test's
      // thread.
      result.get();
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Reading can fail at two levels: the answer may not be an HttpResponseInfo, or the page inside a
// good one may not be the wanted record. Both raise JsonError, not IoError.
TEST(HttpClientSessionTest, UnreadableAnswers) {
  struct Case {
    const char* name;
    const char* answerBody;
  };
  const Case cases[] = {
      {"not a response record", "[1]"},
      {"wrong member shape", R"({"statusCode":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    auto result = fetch<std::string>(h);
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    // Sent directly, because answerFetch can only build a well-formed response record.
    h.hostSend(MsgPacket(BodyValue::json(json::parse(c.answerBody)), ContentType::JSON,
                         MsgPacketStatus::RESPONSE_SUCCESS, request->msgId, "HTTP_METHOD"));
    EXPECT_THROW(result.get(), json::JsonError);
  }
  // A fetched body that is not the record type.
  SessionHarness h;
  auto result = fetch<PublicInfo>(h);
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  // The outer record reads well and its code is 200, so fetchBody succeeds. The error comes
  // afterwards, when sendGetRequest parses the page as PublicInfo.
  answerFetch(h, *request, 200, bytesOf("<html>"));
  EXPECT_THROW(result.get(), json::JsonError);
}

TEST(HttpClientSessionTest, AnErrorAnswerOfTheHostGivesItsReason) {
  SessionHarness h;
  auto result = fetch<Bytes>(h);
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  // This body has no statusCode, yet it still reads as an HttpResponseInfo whose code is not 200.
  // Together with the error status that makes fetchBody look for "message".
  h.hostSend(MsgPacket(BodyValue::json(json::parse(R"({"message":"answer too large"})")), ContentType::JSON,
                       MsgPacketStatus::RESPONSE_ERROR, request->msgId, "HTTP_METHOD"));
  try {
    result.get();
    FAIL() << "an error answer gave a body";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Error send http request, the host answered RESPONSE_ERROR: answer too large");
  }
  // An error answer that is a fetch result all the same is read as one.
  SessionHarness h2;
  auto second = fetch<std::string>(h2);
  auto request2 = takeRequest(h2);
  ASSERT_TRUE(request2);
  // The code 200 inside the record outweighs the packet's error status: no reason is looked up and
  // the page is returned.
  answerFetch(h2, *request2, 200, bytesOf("page"), MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(second.get(), "page");
}

// Neither the packet's error status nor a code other than 200 raises in sendHttpRequest. fetchBody
// would refuse the same answer because of its 201.
TEST(HttpClientSessionTest, AnswerStatusIsNotLookedAt) {
  SessionHarness h;
  auto result = std::async(std::launch::async, [&] {
    return HttpClientUtils::sendHttpRequest(HttpClientUtils::getRequest(kUrl, std::nullopt),
                                            h.session(), milliseconds(60000));
  });
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  answerFetch(h, *request, 201, bytesOf("b"), MsgPacketStatus::RESPONSE_ERROR);
  auto response = result.get();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, 201);
  EXPECT_EQ(response->responseBody, bytesOf("b"));
  EXPECT_EQ(json::writePlain(response->header), R"({"Content-Type":"text/plain"})");
}

// Zero goes to the session unchanged, where anything below 1 ms selects the 600 s default. If it
// meant no waiting, the fetch could fail with "Response is null" before the host replied.
TEST(HttpClientSessionTest, ZeroTimeoutStillWaits) {
  SessionHarness h;
  auto result = fetch<std::string>(h, std::nullopt, milliseconds(0));
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  answerFetch(h, *request, 200, bytesOf("late"));
  EXPECT_EQ(result.get(), "late");
}

TEST(HttpClientSessionTest, NoAnswer) {
  SessionHarness h;
  auto result = fetch<std::string>(h);
  // The request is taken before closing, so the close ends a wait already set up rather than
  // refusing the send. The refused send is tried at the end.
  ASSERT_TRUE(takeRequest(h));
  h.session().close();
  try {
    result.get();
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "Response is null");
  }
  // Refused on the closed session: nothing to wait for.
  EXPECT_EQ(HttpClientUtils::sendHttpRequest(HttpClientUtils::getRequest(kUrl, std::nullopt),
                                             h.session(), milliseconds(60000)),
            std::nullopt);
}

}  // namespace
}  // namespace nivra
