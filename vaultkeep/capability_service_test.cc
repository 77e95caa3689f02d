// The two capability services behind the dispatcher, over a real session.
#include <gtest/gtest.h>

#include "session/action_handler.h"
#include "session/records/host_records.h"
#include "session/testing/session_harness.h"
#include "vaultkeep/application.h"

namespace nivra::vaultkeep {
namespace {

using nivra::testing::SessionHarness;

class CapabilityServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.session().attributes().put("_pluginServices", Application::services());
  }

  std::shared_ptr<MsgPacket> ask(const std::string& method, const json::Json& body) {
    int32_t id = ++nextId_;
    h_.hostSend(MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST,
                          id, method));
    auto got = h_.nextSent();
    if (got) {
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

TEST_F(CapabilityServiceTest, BackupCapabilityIsNotAvailableYet) {
  auto got = invoke("vaultKeep.backup");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->contentType, ContentType::JSON);
  EXPECT_EQ(got->methodStr, "CAPABILITY_INVOKE");
  EXPECT_EQ(got->getDataStr(),
            R"({"success":false,"errorMessage":"vaultKeep.backup is not available yet","data":{}})");
}

TEST_F(CapabilityServiceTest, RestoreDrillCapabilityIsNotAvailableYet) {
  auto got = invoke("vaultKeep.restoreDrill");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  auto result = got->convertToClass<CapabilityInvokeResult>();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.errorMessage, "vaultKeep.restoreDrill is not available yet");
  EXPECT_EQ(result.data, json::Json::object());
}

TEST_F(CapabilityServiceTest, ServiceRequestByNameReachesTheSameService) {
  auto got = ask("SERVICE", json::Json{{"name", "vaultKeep.backup"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->methodStr, "SERVICE");
  EXPECT_EQ(got->convertToClass<CapabilityInvokeResult>().errorMessage,
            "vaultKeep.backup is not available yet");
}

TEST_F(CapabilityServiceTest, UnknownCapabilityIsNotFound) {
  auto got = invoke("vaultKeep.other");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->convertToClass<CapabilityInvokeResult>().errorMessage,
            "Capability not found: vaultKeep.other");
}

}  // namespace
}  // namespace nivra::vaultkeep
