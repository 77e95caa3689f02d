// The real pathscout executable against the stand-in host: registration, the
// framework's answers and the end of the process.
#include <gtest/gtest.h>

#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::pathscout {
namespace {

using testhost::TestHost;

// Handed to the program at launch and expected back in its registration.
constexpr const char* kInstanceId = "pathscout-it-1";

// gtest runs SetUp before each test, so every test talks to a freshly launched program and host,
// and one that ends the program does not disturb the rest.
class PathscoutIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATHSCOUT_PROGRAM is a macro that the build must define. The program's registration ends up
    // in plugin_, which the first test examines.
    launchProgram(host_, PATHSCOUT_PROGRAM, kInstanceId, plugin_);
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
  // Compared as a whole list, so adding, dropping or reordering a path in the plugin's description
  // fails here.
  EXPECT_EQ(plugin_["paths"], (json::Json{"surface", "surfaceAction"}));
  EXPECT_EQ(plugin_["actions"], json::Json::array());
  EXPECT_EQ(plugin_["dependentService"], json::Json::array());
  EXPECT_EQ(plugin_["services"], json::Json::array());
  EXPECT_EQ(plugin_["capabilities"], json::Json::array());
}

TEST_F(PathscoutIntegrationTest, ProbeIsAnsweredWithEmptyBytes) {
  expectProbeAnsweredWithEmptyBytes(host_);
}

TEST_F(PathscoutIntegrationTest, ProcessQueryIsAnsweredWithTheProcessFigures) {
  expectProcessFigures(host_, kInstanceId, "pathscout");
}

TEST_F(PathscoutIntegrationTest, UnknownWebActionGetsTheNotFoundPage) {
  // "/check" is not among the controller's four actions: index, json, surface and surfaceAction.
  expectNotFoundPage(host_, "/check");
}

TEST_F(PathscoutIntegrationTest, UnreadableRequestsGetTheirErrorAnswer) {
  expectErrorAnswersToUnreadableRequests(host_);
}

TEST_F(PathscoutIntegrationTest, HostRequestGetWebsiteGetsNoAnswer) {
  expectNoAnswerToGetWebsite(host_, "pathScoutConfig");
}

TEST_F(PathscoutIntegrationTest, ExitsWithStatusZeroWhenTheHostCloses) {
  // main returns what connectServer answers, so this also fixes that value for a normal close.
  expectExitZeroOnClose(host_);
}

}  // namespace
}  // namespace nivra::pathscout
