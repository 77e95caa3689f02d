/*
 * Runs the program under test through a TestHost and judges what it sends back. launchProgram has
 * to come first, since the other checks talk to the program it started, and expectExitZeroOnClose
 * has to come last, since it ends the connection. The checks share no state beyond the host, whose
 * record of packets two of them search to match an answer to its request by message id.
 */
#include "testhost/testing/program_checks.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/testing/packet_bytes.h"
#include "session/action_handler.h"
#include "session/testing/malformed_requests.h"

namespace nivra::testhost {

// An ASSERT leaves only this function: on failure `registration` keeps its old value, and a caller
// goes on running unless it looks for the fatal failure itself.
void launchProgram(TestHost& host, const std::string& program, const std::string& instanceId,
                   json::Json& registration) {
  host.launch(program, instanceId);
  auto description = host.waitForRegistration(kProgramWait);
  ASSERT_TRUE(description) << host.programStderr();
  registration = *description;
}

void expectProbeAnsweredWithEmptyBytes(TestHost& host) {
  auto probe = host.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kProgramWait);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(probe->contentType, ContentType::BYTE);
  EXPECT_EQ(probe->dataLength, 0);
}

void expectProcessFigures(TestHost& host, const std::string& instanceId,
                          const std::string& shortName) {
  auto answer = host.request("PLUGIN_PROCESS_QUERY", ContentType::JSON,
                             BodyValue::json(json::Json::object()), kProgramWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  json::Json info = answer->json();
  EXPECT_EQ(info["pluginId"], instanceId);
  EXPECT_EQ(info["pluginShortName"], shortName);
  EXPECT_EQ(info["alive"], true);
  EXPECT_EQ(info["processId"], host.pid());
}

void expectNotFoundPage(TestHost& host, const std::string& uri) {
  auto page = host.get(uri, kProgramWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(page->contentType, ContentType::HTML);
  EXPECT_EQ(page->text(), ClientActionHandler::kNotFoundPage);
}

void expectErrorAnswersToUnreadableRequests(TestHost& host) {
  int32_t id = 0x4E570000;
  for (std::string_view action : nivra::testing::kAnsweringActions) {
    for (const auto& c : nivra::testing::malformedRequestBodies()) {
      SCOPED_TRACE(std::string(action) + ", " + c.name);
      // Taken before sending, so that the wait below cannot accept a packet recorded earlier.
      uint64_t before = host.lastSeq();
      // Each case has an id of its own, the first being 0x4E570001, so a late answer to one case
      // cannot pass for the answer to the next.
      int32_t sentId = ++id;
      // Raw bytes: the packet constructor would turn the body into valid JSON.
      host.sendRaw(nivra::testing::packetBytes(statusCode(MsgPacketStatus::SEND_REQUEST), sentId,
                                               std::string(action),
                                               contentTypeCode(ContentType::JSON), c.body));
      auto answer = host.waitForPacket(
          [&](const RecordedPacket& p) {
            return p.seq > before && p.received() && !p.isRequest() && p.msgId == sentId;
          },
          kProgramWait);
      ASSERT_TRUE(answer) << host.programStderr();
      EXPECT_EQ(answer->method, action);
      nivra::testing::expectErrorAnswer(action, answer->status, answer->contentType,
                                        answer->text(), ClientActionHandler::kNotFoundPage);
    }
  }
  expectProbeAnsweredWithEmptyBytes(host);
  EXPECT_TRUE(host.running());
}

void expectNoAnswerToGetWebsite(TestHost& host, const std::string& key) {
  int32_t id =
      host.send("GET_WEBSITE", ContentType::JSON, BodyValue::json(json::Json{{"key", key}}));
  // Everything sent before the probe has been read once the probe is answered.
  ASSERT_TRUE(host.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kProgramWait));
  // The probe shows only that the request was read. An answer still being prepared on another
  // thread gets this extra time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const RecordedPacket& p : host.received()) {
    // A request made by the program could carry the same id, so only packets that are not requests
    // count as an answer.
    EXPECT_FALSE(p.msgId == id && !p.isRequest()) << p.summary();
  }
  EXPECT_TRUE(host.running());
}

void expectExitZeroOnClose(TestHost& host) {
  host.close();
  auto status = host.waitForExit(kProgramWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
}

}  // namespace nivra::testhost
