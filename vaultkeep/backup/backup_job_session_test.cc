// The backup run over a real session, the test playing the host: no answer to the
// settings read means no dump at all (the run cannot know whether to encrypt), and
// the outcome is a failure rather than a plain file; the history update writes
// nothing when its read gets no answer, and writes its text with the escapes of
// everything sent to the host.
#include "vaultkeep/backup/backup_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "session/base/log.h"
#include "session/base/test_util.h"
#include "session/testing/session_harness.h"
#include "vaultkeep/notify/notify_test_host.h"

namespace nivra::vaultkeep {
namespace {

TEST(BackupJobSessionTest, NoAnswerToTheSettingsReadFailsTheRunAndDumpsNothing) {
  testutil::ScopedTempDir root;
  testutil::ScopedProperty workDir("user.dir", root.path());
  nivra::testing::SessionHarness h;
  auto run = std::async(std::launch::async, [&] {
    return BackupJob(h.session()).runBackup(false, BackupJob::kManualSuccess,
                                            BackupJob::kManualFailure);
  });
  auto request = h.nextSent();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->methodStr, "GET_WEBSITE");
  EXPECT_EQ(request->getDataStr(), R"({"key":"backupPassword,backupFilePath"})");
  h.session().close();  // the connection ends; the answer never comes
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  BackupRunResult result = run.get();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "Manual backup failed: No answer from the host to GET_WEBSITE");
  EXPECT_FALSE(result.fileName);
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/sql"));
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/tmp"));
}

TEST(BackupJobSessionTest, NoAnswerToTheHistoryReadWritesNothingAndSaysWhy) {
  testutil::ScopedTempDir root;
  testutil::ScopedProperty workDir("user.dir", root.path());
  LoggerUtil::resetForTests();
  {
    nivra::testing::SessionHarness h;
    auto record = std::async(std::launch::async, [&] {
      BackupJob(h.session()).recordBackupHistory(true, 3, BackupJob::kManualSuccess);
    });
    auto request = testing::takeRequest(h);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->methodStr, "GET_WEBSITE");
    EXPECT_EQ(request->getDataStr(), R"({"key":"syncHistory"})");
    h.session().close();  // the answer never comes
    ASSERT_EQ(record.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
  EXPECT_NE(log.find(" SEVERE Failed to record backup history\n"
                     "IllegalStateException: No answer from the host to GET_WEBSITE"),
            std::string::npos)
      << log;
  LoggerUtil::resetForTests();
}

TEST(BackupJobSessionTest, TheHistoryIsWrittenWithTheEscapesOfEverythingSentToTheHost) {
  const std::string message = "<a href='x'>&=\u2028\u00e9 \u5b89\u88c5 \"\\";
  const json::Json stored = json::Json::array(
      {json::Json{{"time", "2024-01-31 02:00:00"}, {"message", "<b>kept</b>"}, {"success", true}}});
  nivra::testing::SessionHarness h;
  auto record = std::async(std::launch::async, [&] {
    BackupJob(h.session()).recordBackupHistory(false, 0, message);
  });
  auto read = testing::takeRequest(h);
  ASSERT_TRUE(read);
  testing::answer(h, *read, json::Json{{"syncHistory", stored.dump()}}.dump());
  auto write = testing::takeRequest(h);
  ASSERT_TRUE(write);
  ASSERT_EQ(write->methodStr, "SET_WEBSITE");
  testing::answer(h, *write, "{}");
  ASSERT_EQ(record.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  const std::string text = json::parse(write->getDataStr())["syncHistory"].get<std::string>();
  EXPECT_NE(text.find(R"("message":"\u003ca href\u003d\u0027x\u0027\u003e\u0026\u003d\u2028)"
                      "\u00e9 \u5b89\u88c5 "
                      R"(\"\\")"),
            std::string::npos)
      << text;
  // The stored entry stays as it was read, in its own key order, and is written the same way.
  EXPECT_NE(text.find(R"({"time":"2024-01-31 02:00:00","message":"\u003cb\u003ekept\u003c/b\u003e","success":true}])"),
            std::string::npos)
      << text;
  const json::Json history = json::parse(text);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["message"], message);
  EXPECT_EQ(history[0]["success"], false);
  EXPECT_EQ(history[1], stored[0]);
}

}  // namespace
}  // namespace nivra::vaultkeep
