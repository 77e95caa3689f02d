// The two capability services behind the dispatcher, over a real session.
#include <gtest/gtest.h>

#include "session/action_handler.h"
#include "session/records/host_records.h"
#include "session/session_attributes.h"
#include "session/testing/session_harness.h"
#include "vaultkeep/application.h"

namespace nivra::vaultkeep {
namespace {

using nivra::testing::SessionHarness;

// Runs requests through a real session whose far end, the host, is played by the harness. The test
// sends as the host and reads what the session sends back.
class CapabilityServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services must be attached before the first request, since the dispatcher finds its
    // handlers there.
    SessionAttributes::setServices(h_.session(), Application::services());
  }

  // Sends one request and returns the next message from the session, or null when none comes. It
  // suits calls whose first message is the answer itself.
  std::shared_ptr<MsgPacket> ask(const std::string& method, const json::Json& body) {
    // Counted up before use, so the first request of a test has id 41.
    int32_t id = ++nextId_;
    h_.hostSend(MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST,
                          id, method));
    auto got = h_.nextSent();
    if (got) {
      // An EXPECT is used because an ASSERT can't stand in a function that returns a value.
      EXPECT_EQ(got->msgId, id);
    }
    return got;
  }

  std::shared_ptr<MsgPacket> invoke(const std::string& key) {
    return ask("CAPABILITY_INVOKE",
               json::Json{{"pluginId", "vk-1"}, {"capabilityKey", key}, {"source", "scheduler"}});
  }

  SessionHarness h_;
  int32_t nextId_ = 40;
};

// Both ways of calling the backup reach it: its first step reads the channel choice.
TEST_F(CapabilityServiceTest, BackupIsReachedByCapabilityAndByServiceName) {
  for (const auto& [method, body] :
       {std::pair<std::string, json::Json>{"CAPABILITY_INVOKE",
                                           {{"pluginId", "vk-1"},
                                            {"capabilityKey", "vaultKeep.backup"},
                                            {"source", "scheduler"}}},
        std::pair<std::string, json::Json>{"SERVICE", {{"name", "vaultKeep.backup"}}}}) {
    // A harness for each round keeps messages of the first call from being read as the result of
    // the second.
    SessionHarness h;
    SessionAttributes::setServices(h.session(), Application::services());
    h.hostSend(MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST,
                         7, method));
    auto got = h.nextSent();
    ASSERT_TRUE(got) << method;
    EXPECT_EQ(got->methodStr, "GET_WEBSITE") << method;
    EXPECT_EQ(got->getDataStr(), R"({"key":"notificationSuccessChannels,notificationFailedChannels"})")
        << method;
    // GET_WEBSITE is left unanswered; the host side closes instead, so the backup goes no further
    // here.
    h.hostClose();
  }
}

// The drill is reached by its capability key: its first step reads the channel choice.
TEST_F(CapabilityServiceTest, RestoreDrillIsReachedByItsCapability) {
  // Sent directly and not through ask(), which expects the answer's id, while the next message
  // here is the drill's own question to the host.
  h_.hostSend(MsgPacket(BodyValue::json(json::Json{{"pluginId", "vk-1"},
                                                    {"capabilityKey", "vaultKeep.restoreDrill"},
                                                    {"source", "scheduler"}}),
                        ContentType::JSON, MsgPacketStatus::SEND_REQUEST, 9, "CAPABILITY_INVOKE"));
  auto got = h_.nextSent();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->methodStr, "GET_WEBSITE");
  EXPECT_EQ(got->getDataStr(), R"({"key":"notificationSuccessChannels,notificationFailedChannels"})");
  h_.hostClose();
}

TEST_F(CapabilityServiceTest, UnknownCapabilityIsNotFound) {
  auto got = invoke("vaultKeep.other");
  ASSERT_TRUE(got);
  // The failure arrives both as the packet status and as text in the result, with the unknown key
  // unchanged.
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->convertToClass<CapabilityInvokeResult>().errorMessage,
            "Capability not found: vaultKeep.other");
}

}  // namespace
}  // namespace nivra::vaultkeep
