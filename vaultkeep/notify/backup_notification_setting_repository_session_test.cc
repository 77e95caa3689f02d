// The channel choice read from and saved to the host's settings over a real session;
// the test plays the host.
#include "vaultkeep/notify/backup_notification_setting_repository.h"

#include <gtest/gtest.h>

#include <future>

#include "session/base/log.h"
#include "session/base/test_util.h"
#include "vaultkeep/notify/notify_test_host.h"

namespace nivra::vaultkeep {
namespace {

using nivra::testing::SessionHarness;
using testing::answer;
using testing::errorText;
using testing::takeRequest;

// Compared character for character: both keys go out in one request, joined by a comma, success
// first.
constexpr const char* kGetBody =
    R"({"key":"notificationSuccessChannels,notificationFailedChannels"})";

BackupNotificationSettingRepository& repository() {
  return BackupNotificationSettingRepository::instance();
}

TEST(BackupNotificationSettingRepositoryTest, OneSharedInstance) {
  EXPECT_EQ(&BackupNotificationSettingRepository::instance(), &repository());
}

TEST(BackupNotificationSettingRepositoryTest, GetDecodesTheStoredLists) {
  struct Case {
    const char* answerBody;
    ChannelList success, failed;
  };
  // Rows without a usable failure value expect the success list in its place, and a blank success
  // value gives "email". The "null" body reads like an empty object, and the unknown key "other"
  // is ignored.
  const Case cases[] = {
      {"{}", {"email"}, {"email"}},
      {"null", {"email"}, {"email"}},
      {R"({"notificationSuccessChannels":"sms, email"})", {"sms", "email"}, {"sms", "email"}},
      {R"({"notificationSuccessChannels":"sms","notificationFailedChannels":" , ,"})", {"sms"},
       {"sms"}},
      {R"({"notificationSuccessChannels":" ","notificationFailedChannels":"wechat,sms,wechat"})",
       {"email"}, {"wechat", "sms"}},
      {R"({"notificationFailedChannels":"sms","other":"x"})", {"email"}, {"sms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answerBody);
    SessionHarness h;
    // get() blocks until the host answers, so it runs on another thread while this one plays the
    // host. The future is declared after h and so destroyed first; its destructor waits for the
    // thread, which therefore cannot outlive the session it uses, even when an assertion ends the
    // test early.
    auto result = std::async(std::launch::async, [&] { return repository().get(h.session()); });
    auto request = takeRequest(h);
    // Fatal, because the request is dereferenced next and is needed to address the answer.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->methodStr, "GET_WEBSITE");
    EXPECT_EQ(request->status, MsgPacketStatus::SEND_REQUEST);
    EXPECT_EQ(request->getDataStr(), kGetBody);
    answer(h, *request, c.answerBody);
    BackupNotificationChannels channels = result.get();
    EXPECT_EQ(channels.successChannels, c.success);
    EXPECT_EQ(channels.failedChannels, c.failed);
  }
}

TEST(BackupNotificationSettingRepositoryTest, GetFallsBackToEmailAndLogsOnErrors) {
  struct Case {
    const char* name;
    const char* answerBody;
    MsgPacketStatus status;
    ContentType type;
    const char* loggedError;
  };
  // Each row makes the read fail differently: an error status, a content type that is not JSON, a
  // field of the wrong type, and a body that is not an object. The caller sees the same defaults
  // each time; only the logged error tells the rows apart.
  const Case cases[] = {
      {"error answer", "{}", MsgPacketStatus::RESPONSE_ERROR, ContentType::JSON,
       "IllegalStateException: some error"},
      {"not JSON", "<p>x</p>", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::HTML,
       "IllegalStateException: unSupport response HTML"},
      {"wrong shape", R"({"notificationSuccessChannels":{"a":1}})",
       MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON, "JsonSyntaxException: "},
      {"not an object", R"(["sms"])", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
       "JsonSyntaxException: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScopedTempDir dir;
    // Points the log at this row's empty directory. It must be set before the reset below, so that
    // the logger starts again in the new place and the file holds this row's entries alone.
    testutil::ScopedProperty userDir("user.dir", dir.path());
    LoggerUtil::resetForTests();
    {
      // The inner block ends the session before the log file is read.
      SessionHarness h;
      auto result = std::async(std::launch::async, [&] { return repository().get(h.session()); });
      auto request = takeRequest(h);
      ASSERT_TRUE(request);
      answer(h, *request, c.answerBody, c.status, c.type);
      BackupNotificationChannels channels = result.get();
      EXPECT_EQ(channels.successChannels, ChannelList{"email"});
      EXPECT_EQ(channels.failedChannels, ChannelList{"email"});
    }
    std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
    // The expected text spans the line break, so the error must directly follow the SEVERE line.
    // For the JSON errors only the type is matched, not the wording.
    EXPECT_NE(log.find(" SEVERE read backup notification channels from website config error\n" +
                       std::string(c.loggedError)),
              std::string::npos)
        << log;
    // Lets go of this row's log while its directory still exists; the directory and the property
    // are undone when the row ends.
    LoggerUtil::resetForTests();
  }
}

TEST(BackupNotificationSettingRepositoryTest, GetOnAClosedSessionGivesTheDefaults) {
  SessionHarness h;
  // Closed before the call, so there is no request to answer, and get() can run on the test's own
  // thread without waiting for a host.
  h.session().close();
  BackupNotificationChannels channels = repository().get(h.session());
  EXPECT_EQ(channels.successChannels, ChannelList{"email"});
  EXPECT_EQ(channels.failedChannels, ChannelList{"email"});
}

TEST(BackupNotificationSettingRepositoryTest, SaveWritesBothNormalisedKeysAtOnce) {
  struct Case {
    ChannelList success, failed;
    const char* body;
  };
  // The first row has no failure list, so the normalised success list is written under both keys.
  // In the second, the empty success list becomes "email" and the blank is dropped from the
  // failure list. Adjacent raw strings join into one body.
  const Case cases[] = {
      {{" sms ", "email", "sms"}, {}, R"({"notificationSuccessChannels":"sms,email",)"
                                      R"("notificationFailedChannels":"sms,email"})"},
      {{}, {"wechat", " "}, R"({"notificationSuccessChannels":"email",)"
                            R"("notificationFailedChannels":"wechat"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SessionHarness h;
    BackupNotificationChannels channels;
    channels.successChannels = c.success;
    channels.failedChannels = c.failed;
    // save() waits for the host as well, so it also needs a thread of its own until the answer
    // below is sent.
    auto done = std::async(std::launch::async, [&] { repository().save(h.session(), channels); });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->methodStr, "SET_WEBSITE");
    EXPECT_EQ(request->status, MsgPacketStatus::SEND_REQUEST);
    EXPECT_EQ(request->getDataStr(), c.body);
    answer(h, *request, "{}");
    // An empty text means that save() returned without raising.
    EXPECT_EQ(errorText(done), "");
    // A second packet here would mean the keys were written separately, and a failure between the
    // two writes could leave them out of step.
    EXPECT_EQ(h.nextSent(100), nullptr) << "one SET_WEBSITE only";
  }
}

TEST(BackupNotificationSettingRepositoryTest, SaveErrorsReachTheCaller) {
  SessionHarness h;
  BackupNotificationChannels channels;
  auto done = std::async(std::launch::async, [&] { repository().save(h.session(), channels); });
  auto request = takeRequest(h);
  ASSERT_TRUE(request);
  // The body is the same as in the successful save; the error status alone makes it fail. Unlike
  // get(), save() does not swallow the error.
  answer(h, *request, "{}", MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(errorText(done), "IllegalStateException: some error");
}

}  // namespace
}  // namespace nivra::vaultkeep
