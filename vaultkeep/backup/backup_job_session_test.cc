// The backup run over a real session when the host does not answer: no settings
// means no dump at all (the run cannot know whether to encrypt), and the outcome is
// a failure rather than a plain file.
#include "vaultkeep/backup/backup_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "session/base/test_util.h"
#include "session/testing/session_harness.h"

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

}  // namespace
}  // namespace nivra::vaultkeep
