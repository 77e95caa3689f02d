// The real pathscout executable against the stand-in host: registration, the
// framework's answers and the end of the process.
#include <gtest/gtest.h>

#include <thread>

#include "session/action_handler.h"
#include "testhost/test_host.h"

namespace nivra::pathscout {
namespace {

using testhost::RecordedPacket;
using testhost::TestHost;

constexpr auto kWait = std::chrono::seconds(20);
constexpr const char* kInstanceId = "pathscout-it-1";

class PathscoutIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.launch(PATHSCOUT_PROGRAM, kInstanceId);
    auto registration = host_.waitForRegistration(kWait);
    ASSERT_TRUE(registration) << host_.programStderr();
    plugin_ = *registration;
  }

  TestHost host_;
  json::Json plugin_;
};

TEST_F(PathscoutIntegrationTest, RegistersWithItsDescription) {
  EXPECT_EQ(plugin_["id"], kInstanceId);
  EXPECT_EQ(plugin_["shortName"], "pathscout");
  EXPECT_EQ(plugin_["version"], "4.0.27");
  EXPECT_EQ(plugin_["name"], "pathscout");
  EXPECT_EQ(plugin_["previewImageBase64"], "");
  EXPECT_EQ(plugin_["indexPage"], "index");
  EXPECT_EQ(plugin_["desc"], "检查站点公开页面的 SEO、静态资源、开放接口和运行状态");
  EXPECT_EQ(plugin_["paths"], (json::Json{"surface", "surfaceAction"}));
  EXPECT_EQ(plugin_["actions"], json::Json::array());
  EXPECT_EQ(plugin_["dependentService"], json::Json::array());
  EXPECT_EQ(plugin_["services"], json::Json::array());
  EXPECT_EQ(plugin_["capabilities"], json::Json::array());
}

TEST_F(PathscoutIntegrationTest, ProbeIsAnsweredWithEmptyBytes) {
  auto probe = host_.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kWait);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(probe->contentType, ContentType::BYTE);
  EXPECT_EQ(probe->dataLength, 0);
}

TEST_F(PathscoutIntegrationTest, ProcessQueryIsAnsweredWithTheProcessFigures) {
  auto answer = host_.request("PLUGIN_PROCESS_QUERY", ContentType::JSON,
                              BodyValue::json(json::Json::object()), kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  json::Json info = answer->json();
  EXPECT_EQ(info["pluginId"], kInstanceId);
  EXPECT_EQ(info["pluginShortName"], "pathscout");
  EXPECT_EQ(info["alive"], true);
  EXPECT_EQ(info["processId"], host_.pid());
}

TEST_F(PathscoutIntegrationTest, UnknownWebActionGetsTheNotFoundPage) {
  auto page = host_.get("/index", kWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(page->contentType, ContentType::HTML);
  EXPECT_EQ(page->text(), ClientActionHandler::kNotFoundPage);
}

TEST_F(PathscoutIntegrationTest, HostRequestGetWebsiteGetsNoAnswer) {
  int32_t id = host_.send("GET_WEBSITE", ContentType::JSON,
                          BodyValue::json(json::Json{{"key", "pathScoutConfig"}}));
  // Everything sent before the probe has been read once the probe is answered.
  ASSERT_TRUE(host_.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const RecordedPacket& p : host_.received()) {
    EXPECT_FALSE(p.msgId == id && !p.isRequest()) << p.summary();
  }
  EXPECT_TRUE(host_.running());
}

TEST_F(PathscoutIntegrationTest, ExitsWithStatusZeroWhenTheHostCloses) {
  host_.close();
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
}

}  // namespace
}  // namespace nivra::pathscout
