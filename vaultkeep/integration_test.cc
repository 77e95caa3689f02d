// The real vaultkeep executable against the stand-in host: registration, the
// framework's answers, the capabilities and the end of the process. (Backups and
// restore drills of a real database: backup_integration_test.cc,
// restore_drill_integration_test.cc.)
#include <gtest/gtest.h>

#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::vaultkeep {
namespace {

using testhost::RecordedPacket;
using testhost::TestHost;

constexpr auto kWait = testhost::kProgramWait;
// The program is launched under this id and must report it back: as the plugin's "id", as
// "pluginId" of both capabilities, and as the address in the packets invoke() sends.
constexpr const char* kInstanceId = "vaultkeep-it-1";

// GoogleTest builds a new fixture object for each test, so a test has its own host and its own run
// of the program. Settings and notifications from one test do not reach another, which the drill
// test needs when it expects exactly one notification.
class VaultkeepIntegrationTest : public ::testing::Test {
 protected:
  // Runs before the test body and fills plugin_ with the description the program registered.
  // GoogleTest skips the body if a fatal failure is recorded here.
  void SetUp() override {
    launchProgram(host_, VAULTKEEP_PROGRAM, kInstanceId, plugin_);
  }

  // Plays the host's scheduler, the one exposure both capabilities register. The result is empty
  // when no answer arrives within kWait, so callers must check it before reading the packet.
  std::optional<RecordedPacket> invoke(const std::string& key) {
    return host_.request("CAPABILITY_INVOKE", ContentType::JSON,
                         BodyValue::json(json::Json{{"pluginId", kInstanceId},
                                                    {"capabilityKey", key},
                                                    {"source", "scheduler"}}),
                         kWait);
  }

  TestHost host_;
  json::Json plugin_;
};

TEST_F(VaultkeepIntegrationTest, RegistersWithItsDescription) {
  EXPECT_EQ(plugin_["id"], kInstanceId);
  EXPECT_EQ(plugin_["shortName"], "vaultkeep");
  EXPECT_EQ(plugin_["version"], "4.0.131");
  EXPECT_EQ(plugin_["indexPage"], "index");
  EXPECT_EQ(plugin_["desc"],
            "导出 MySQL 数据库备份文件，支持手动、定时、本地保留、站点导出和私有存储同步");
  EXPECT_EQ(plugin_["paths"], json::Json::array());
  EXPECT_EQ(plugin_["actions"], json::Json::array());
  // The same two keys appear as the capability keys below. The extra parentheses stop the macro
  // from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(plugin_["services"], (json::Json{"vaultKeep.backup", "vaultKeep.restoreDrill"}));
  // rfind with position 0 can match only at the start of the text, so a result of 0 means the
  // image begins with this prefix.
  EXPECT_EQ(plugin_["previewImageBase64"].get<std::string>().rfind("data:image/png;base64,", 0),
            0u);

  const json::Json& capabilities = plugin_["capabilities"];
  // Fatal on a mismatch because the next lines index elements 0 and 1. The order is checked too:
  // backup first, drill second.
  ASSERT_EQ(capabilities.size(), 2u);
  const json::Json& backup = capabilities[0];
  EXPECT_EQ(backup["pluginId"], kInstanceId);
  EXPECT_EQ(backup["pluginName"], "vaultkeep");
  EXPECT_EQ(backup["key"], "vaultKeep.backup");
  EXPECT_EQ(backup["type"], "scheduled");
  EXPECT_EQ(backup["exposure"], json::Json{"scheduler"});
  EXPECT_EQ(backup["riskLevel"], "medium");
  // Daily at 02:00.
  EXPECT_EQ(backup["defaultCron"], "0 2 * * *");
  EXPECT_EQ(backup["timeoutSeconds"], 600);
  const json::Json& drill = capabilities[1];
  EXPECT_EQ(drill["pluginId"], kInstanceId);
  EXPECT_EQ(drill["key"], "vaultKeep.restoreDrill");
  EXPECT_EQ(drill["type"], "scheduled");
  EXPECT_EQ(drill["exposure"], json::Json{"scheduler"});
  EXPECT_EQ(drill["riskLevel"], "high");
  // Sundays at 03:00, an hour after that day's backup is due.
  EXPECT_EQ(drill["defaultCron"], "0 3 * * 0");
  EXPECT_EQ(drill["timeoutSeconds"], 1800);
}

TEST_F(VaultkeepIntegrationTest, ProbeIsAnsweredWithEmptyBytes) {
  expectProbeAnsweredWithEmptyBytes(host_);
}

TEST_F(VaultkeepIntegrationTest, ProcessQueryIsAnsweredWithTheProcessFigures) {
  expectProcessFigures(host_, kInstanceId, "vaultkeep");
}

TEST_F(VaultkeepIntegrationTest, UnknownWebActionGetsTheNotFoundPage) {
  expectNotFoundPage(host_, "/noSuchAction");
}

// No backup yet (the default folder sql/ does not exist): the drill fails before it
// connects anywhere, records the failure and tells the administrator.
TEST_F(VaultkeepIntegrationTest, ARestoreDrillWithoutABackupFailsAndNotifies) {
  auto answer = invoke("vaultKeep.restoreDrill");
  // Stops before the optional is dereferenced. The program's stderr goes into the failure text,
  // since a program that died at start-up explains itself there.
  ASSERT_TRUE(answer) << host_.programStderr();
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->contentType, ContentType::JSON);
  json::Json result = answer->json();
  const std::string message = "No database backup is available for restore verification";
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["errorMessage"], message);
  const json::Json& data = result["data"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  // The comparison covers the order of the keys as well as their names. No file key is listed,
  // because the drill had no file to name.
  EXPECT_EQ(keys, (std::vector<std::string>{"startedAt", "completedAt", "restoredTableCount",
                                            "restoredCoreRowCount", "message",
                                            "notificationSuccess", "notificationChannels"}));
  EXPECT_EQ(data["message"], message);
  EXPECT_EQ(data["restoredTableCount"], 0);
  // Equal times are accepted, as the drill can fail within a single tick of the clock.
  EXPECT_LE(data["startedAt"].get<int64_t>(), data["completedAt"].get<int64_t>());
  // The drill failed but its notice was delivered; the two outcomes are reported separately. With
  // no channel choice stored, the list is the fallback "email".
  EXPECT_EQ(data["notificationSuccess"], true);
  EXPECT_EQ(data["notificationChannels"], json::Json::array({"email"}));

  auto setting = [&](const char* key) { return host_.services().setting("vaultkeep", key); };
  // The host's settings hold text, so the flag is the string "false" and the time below is the
  // answer's completedAt in decimal digits.
  EXPECT_EQ(setting("backupProtectionLastVerificationSuccess"), json::Json("false"));
  EXPECT_EQ(setting("backupProtectionLastVerificationMessage"), json::Json(message));
  EXPECT_EQ(setting("backupProtectionLastVerifiedAt"),
            json::Json(std::to_string(data["completedAt"].get<int64_t>())));
  // Nothing was restored, so no file may be recorded as verified.
  EXPECT_FALSE(setting("backupProtectionLastVerifiedFile"));
  std::vector<json::Json> sent = host_.services().notifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["eventType"], "vaultKeep.restoreDrill.failed");
  EXPECT_EQ(sent[0]["title"], "[数据库备份] 恢复验证失败");
  EXPECT_EQ(sent[0]["sourceCapabilityKey"], "vaultKeep.restoreDrill");
  // "-" is what the notification code puts in place of an absent file name.
  EXPECT_EQ(sent[0]["payload"]["fileName"], "-");
  EXPECT_EQ(sent[0]["payload"]["message"], message);
}

TEST_F(VaultkeepIntegrationTest, UnreadableRequestsGetTheirErrorAnswer) {
  expectErrorAnswersToUnreadableRequests(host_);
}

// GET_WEBSITE normally travels from the plugin to the host, as when the channel choice is read.
// Here the host sends it, and the program must stay silent.
TEST_F(VaultkeepIntegrationTest, HostRequestGetWebsiteGetsNoAnswer) {
  expectNoAnswerToGetWebsite(host_, "backupFilePath");
}

// main() returns the result of connectServer(), and 1 when start-up throws, so status 0 shows that
// a closed connection counts as a normal end.
TEST_F(VaultkeepIntegrationTest, ExitsWithStatusZeroWhenTheHostCloses) {
  expectExitZeroOnClose(host_);
}

}  // namespace
}  // namespace nivra::vaultkeep
