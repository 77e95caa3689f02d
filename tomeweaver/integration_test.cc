// The real tomeweaver executable against the stand-in host: registration, the
// framework's answers and the end of the process.
#include <gtest/gtest.h>

#include <thread>

#include "session/action_handler.h"
#include "testhost/test_host.h"

namespace nivra::tomeweaver {
namespace {

using testhost::RecordedPacket;
using testhost::TestHost;

constexpr auto kWait = std::chrono::seconds(20);
constexpr const char* kInstanceId = "tomeweaver-it-1";

class TomeweaverIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.launch(TOMEWEAVER_PROGRAM, kInstanceId);
    auto registration = host_.waitForRegistration(kWait);
    ASSERT_TRUE(registration) << host_.programStderr();
    plugin_ = *registration;
  }

  TestHost host_;
  json::Json plugin_;
};

TEST_F(TomeweaverIntegrationTest, RegistersWithItsDescription) {
  EXPECT_EQ(plugin_["id"], kInstanceId);
  EXPECT_EQ(plugin_["shortName"], "tomeweaver");
  EXPECT_EQ(plugin_["version"], "4.0.118");
  EXPECT_EQ(plugin_["name"], "tomeweaver");
  EXPECT_EQ(plugin_["previewImageBase64"].get<std::string>().rfind("data:image/svg+xml;base64,", 0),
            0u);
  EXPECT_EQ(plugin_["indexPage"], "index");
  EXPECT_EQ(plugin_["desc"], "将已选文章整理为带目录的聚合页，适合系列文章和文档目录");
  EXPECT_EQ(plugin_["paths"], json::Json{"/"});
  EXPECT_EQ(plugin_["actions"], json::Json::array());
  EXPECT_EQ(plugin_["dependentService"], json::Json::array());
  EXPECT_EQ(plugin_["services"], json::Json::array());
  EXPECT_EQ(plugin_["capabilities"], json::Json::array());
}

TEST_F(TomeweaverIntegrationTest, ProbeIsAnsweredWithEmptyBytes) {
  auto probe = host_.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kWait);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(probe->contentType, ContentType::BYTE);
  EXPECT_EQ(probe->dataLength, 0);
}

TEST_F(TomeweaverIntegrationTest, ProcessQueryIsAnsweredWithTheProcessFigures) {
  auto answer = host_.request("PLUGIN_PROCESS_QUERY", ContentType::JSON,
                              BodyValue::json(json::Json::object()), kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  json::Json info = answer->json();
  EXPECT_EQ(info["pluginId"], kInstanceId);
  EXPECT_EQ(info["pluginShortName"], "tomeweaver");
  EXPECT_EQ(info["alive"], true);
  EXPECT_EQ(info["processId"], host_.pid());
}

TEST_F(TomeweaverIntegrationTest, UnknownWebActionGetsTheNotFoundPage) {
  auto page = host_.get("/index", kWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(page->contentType, ContentType::HTML);
  EXPECT_EQ(page->text(), ClientActionHandler::kNotFoundPage);
}

TEST_F(TomeweaverIntegrationTest, HostRequestGetWebsiteGetsNoAnswer) {
  int32_t id = host_.send("GET_WEBSITE", ContentType::JSON,
                          BodyValue::json(json::Json{{"key", "mainColor"}}));
  // Everything sent before the probe has been read once the probe is answered.
  ASSERT_TRUE(host_.request("HTTP_METHOD", ContentType::BYTE, BodyValue::bytes({}), kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const RecordedPacket& p : host_.received()) {
    EXPECT_FALSE(p.msgId == id && !p.isRequest()) << p.summary();
  }
  EXPECT_TRUE(host_.running());
}

TEST_F(TomeweaverIntegrationTest, ExitsWithStatusZeroWhenTheHostCloses) {
  host_.close();
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
}

}  // namespace
}  // namespace nivra::tomeweaver
