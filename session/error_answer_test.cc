/*
 * Sends error answers through a session harness and reads back what went out. The requests carry
 * header fields and no body, which shows that the answer needs nothing else from them. Three sides
 * are covered: the actions that get an answer and its form, the requests that must stay
 * unanswered, and a session that is already closed.
 */
#include "session/error_answer.h"

#include <gtest/gtest.h>

#include "session/action_handler.h"
#include "session/testing/malformed_requests.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::SessionHarness;

// Differs from the handler's own not-found page, so a web answer carrying it shows that the page
// argument was used.
constexpr std::string_view kBusyPage = "<html><body>busy</body></html>";

// A request as the decoder leaves it when the body was not kept: header fields only.
MsgPacket headerOnly(const std::string& method, ContentType type, int32_t dataLength,
                     MsgPacketStatus status = MsgPacketStatus::SEND_REQUEST) {
  MsgPacket p;
  p.methodStr = method;
  // The length is stored in one byte, so method names passed here must stay within 255 chars.
  p.methodLength = static_cast<uint8_t>(method.size());
  p.contentType = type;
  // Only the announced length; no data is attached, so a request may claim 2048 bytes and have
  // none.
  p.dataLength = dataLength;
  p.status = status;
  p.msgId = 4242;
  return p;
}

TEST(ErrorAnswerTest, AnsweringActionsGetTheirShortErrorAnswer) {
  SessionHarness h;
  for (std::string_view action : testing::kAnsweringActions) {
    MsgPacket request = headerOnly(std::string(action), ContentType::JSON, 2048);
    // Guards the premise of the test: if the helper ever attached a body, the checks below would
    // prove less.
    ASSERT_FALSE(request.data);
    EXPECT_TRUE(sendErrorAnswer(h.session(), request, "body could not be read", kBusyPage));
    auto got = h.nextSent();
    ASSERT_TRUE(got) << action;
    EXPECT_EQ(got->methodStr, action);
    // The id set in headerOnly must come back, or the answer could not be matched to its request.
    EXPECT_EQ(got->msgId, 4242);
    testing::expectErrorAnswer(action, got->status, got->contentType, got->getDataStr(),
                               kBusyPage);
  }
}

// The message holds quotes, so the exact text below also checks the JSON escaping, the order of
// the fields and the empty data object.
TEST(ErrorAnswerTest, CapabilityAnswerCarriesTheMessage) {
  SessionHarness h;
  MsgPacket request = headerOnly("CAPABILITY_INVOKE", ContentType::JSON, 10);
  ASSERT_TRUE(sendErrorAnswer(h.session(), request, "no such \"thing\"", kBusyPage));
  auto got = h.nextSent();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->getDataStr(),
            R"({"success":false,"errorMessage":"no such \"thing\"","data":{}})");
}

// Covers each way to get no answer: the probe, a web request whose status is not SEND_REQUEST,
// both answer statuses, actions outside the answering ones, and names that are no action at all,
// one of them differing only in case.
TEST(ErrorAnswerTest, RequestsNobodyAnswersGetNothing) {
  SessionHarness h;
  const MsgPacket quiet[] = {
      headerOnly("HTTP_METHOD", ContentType::BYTE, 0),  // the probe
      headerOnly("HTTP_METHOD", ContentType::JSON, 5, MsgPacketStatus::UNKNOWN),
      headerOnly("HTTP_FILE", ContentType::JSON, 5, MsgPacketStatus::RESPONSE_SUCCESS),
      headerOnly("SERVICE", ContentType::JSON, 5, MsgPacketStatus::RESPONSE_ERROR),
      headerOnly("INIT_CONNECT", ContentType::JSON, 5),
      headerOnly("PLUGIN_START", ContentType::JSON, 5),
      headerOnly("PLUGIN_PROCESS_QUERY", ContentType::JSON, 5),
      headerOnly("GET_WEBSITE", ContentType::JSON, 5),
      headerOnly("not_an_action", ContentType::JSON, 5),
      headerOnly("http_method", ContentType::JSON, 5),
  };
  for (const MsgPacket& request : quiet) {
    // Both functions are asked, since a caller may use the first alone to decide whether an answer
    // is due.
    EXPECT_FALSE(hasErrorAnswer(request)) << request.methodStr;
    EXPECT_FALSE(sendErrorAnswer(h.session(), request, "x", kBusyPage)) << request.methodStr;
    // Sends happen on this thread, in order: the marker is next only if nothing went.
    h.session().sendMsg(ContentType::BYTE, BodyValue::bytes({}), "MARK", 1,
                        MsgPacketStatus::RESPONSE_SUCCESS);
    auto got = h.nextSent();
    // Without a packet the next line would dereference null, so the test stops here.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->methodStr, "MARK") << request.methodStr;
  }
  // A web request with an empty body of another type is not the probe.
  EXPECT_TRUE(hasErrorAnswer(headerOnly("HTTP_METHOD", ContentType::JSON, 0)));
  // A file request is answered even with status UNKNOWN, unlike the web request with that status
  // in the table above.
  EXPECT_TRUE(hasErrorAnswer(headerOnly("HTTP_FILE", ContentType::BYTE, 0,
                                        MsgPacketStatus::UNKNOWN)));
}

// The request is one that would be answered on an open session, so the false result comes from the
// refused send. It must come back as a return value and not as an exception.
TEST(ErrorAnswerTest, ClosedSessionSendsNothing) {
  SessionHarness h;
  h.session().close();
  EXPECT_FALSE(sendErrorAnswer(h.session(), headerOnly("SERVICE", ContentType::JSON, 2), "x",
                               ClientActionHandler::kNotFoundPage));
}

}  // namespace
}  // namespace nivra
