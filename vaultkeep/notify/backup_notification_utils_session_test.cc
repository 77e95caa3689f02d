// The four outcome notifications over a real session, the test playing the host:
// the request each one sends, its rendered content, and how the host's answer is
// judged.
#include "vaultkeep/notify/backup_notification_utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>

#include "embedded_resources.h"
#include "vaultkeep/notify/notify_test_host.h"

namespace nivra::vaultkeep {
namespace {

using nivra::testing::SessionHarness;
using testing::answer;
using testing::errorText;
using testing::takeRequest;
using Utils = BackupNotificationUtils;

// The description for sessions that need one. Its three texts differ so that a mix-up shows: id is
// expected as sourcePluginId, shortName as sourcePluginName, and name only inside the bracketed
// title.
Plugin testPlugin() {
  Plugin plugin;
  plugin.id = "vk-1";
  plugin.shortName = "vaultkeep";
  plugin.name = "数据库备份";
  return plugin;
}

// Checks the textual form only: 36 characters, hyphens at 8, 13, 18 and 23, lower-case hex
// elsewhere. The version and variant digits are not looked at, so an all-zero UUID would pass too.
bool isLowerCaseUuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    char c = id[i];
    if (hyphen != (c == '-')) return false;
    if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Names in the order the object iterates them, so comparing the result with a list checks order as
// well as presence.
std::vector<std::string> memberNames(const json::Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

class BackupNotificationUtilsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite: the publishers render embedded templates and
  // raise when one is missing.
  static void SetUpTestSuite() { installEmbeddedResources(); }
};

// The order of replacement matters because each replacement text itself holds an ampersand. Were
// "&" handled last, "<" would first become "&lt;" and then "&amp;lt;". An input that already reads
// "&lt;" counts as plain text, so its ampersand is escaped like any other.
TEST_F(BackupNotificationUtilsTest, EscapeReplacesAmpersandFirst) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain 文本", "plain 文本"},
      {"&lt;", "&amp;lt;"},
      {"< b > &", "&lt; b &gt; &amp;"},
      {R"(a="x" 'y')", "a=&quot;x&quot; 'y'"},
      {"&&<<>>", "&amp;&amp;&lt;&lt;&gt;&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utils::escape(c.in), c.out) << c.in;
}

// Runs the same texts through both fallbacks: absent, empty and whitespace-only count as blank in
// each, but emptyText answers with the dash and titleMessage with 执行完成. The padded " done " shows
// that a text which is not blank comes back with its spaces.
TEST_F(BackupNotificationUtilsTest, DashFormAndTitleMessage) {
  struct Case {
    std::optional<std::string> text;
    const char* dash;
    const char* title;
  };
  const Case cases[] = {
      {std::nullopt, "-", "执行完成"},
      {"", "-", "执行完成"},
      {" \t\n", "-", "执行完成"},
      {" done ", " done ", " done "},
      {"Backup skipped, no database changes detected",
       "Backup skipped, no database changes detected",
       "Backup skipped, no database changes detected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(Utils::emptyText(c.text), c.dash);
    BackupRunResult result;
    result.message = c.text;
    EXPECT_EQ(Utils::titleMessage(result), c.title);
  }
}

// What one kind must send, given the channel choice below.
struct PublishCase {
  const char* name;
  std::function<void(IOSession&, const BackupNotificationChannels&)> publish;
  const char* capabilityKey;
  const char* eventType;
  const char* title;
  const char* level;
  ChannelList channels;
  // Compared as text with the plain JSON writing, so member order and spacing count too.
  const char* payload;
  const char* content;
};

TEST_F(BackupNotificationUtilsTest, EachKindSendsItsRequest) {
  // Serves both the success and the failure case. The success flag stays true for
  // publishBackupFailure as well, which shows that the kind follows from the publisher called and
  // not from the flag. The markup characters and quotes tell the escaped content from the raw
  // payload.
  BackupRunResult backup;
  backup.success = true;
  backup.fileName = "a<b>&c.sql";
  backup.filesCount = 3;
  backup.newFile = true;
  backup.message = R"(saved "nightly" 'db')";

  BackupRunResult bareBackup;  // no file name, no message, no new file

  RestoreDrillResult drill;
  drill.success = true;
  drill.fileName = "x&y.sql.encrypted";
  // Present but empty: expected as "-" in the payload and in the table.
  drill.fileSha256 = "";
  drill.restoredTableCount = 12;
  // More than 32 bits can hold (4294967295 at most), so a narrowing on the way to the payload or
  // the content would show.
  drill.restoredCoreRowCount = 5000000000;
  drill.message = "ok <3";

  RestoreDrillResult failedDrill;
  failedDrill.fileName = " ";
  failedDrill.fileSha256 = "ab12";
  failedDrill.message = "restore failed: \"users\" missing";

  const PublishCase cases[] = {
      {"backup success",
       [&](IOSession& s, const BackupNotificationChannels& c) {
         Utils::publishBackupSuccess(s, backup, c);
       },
       "vaultKeep.backup", "vaultKeep.backup.completed",
       R"([数据库备份] saved "nightly" 'db')", "info", {"sms", "email"},
       R"({"fileName":"a<b>&c.sql","filesCount":3,"newFile":true,)"
       R"("message":"saved \"nightly\" 'db'"})",
       R"(<div style="font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;line-height:1.7">
  <h2 style="margin:0 0 12px">数据库备份完成</h2>
  <table style="border-collapse:collapse;min-width:320px">
    <tr><td style="padding:6px 12px 6px 0;color:#666">备份文件</td><td style="padding:6px 0;font-weight:600">a&lt;b&gt;&amp;c.sql</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">归档文件数</td><td style="padding:6px 0;font-weight:600">3</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">文件状态</td><td style="padding:6px 0;font-weight:600">已生成新文件</td></tr>
  </table>
  <p style="white-space:pre-wrap;margin-top:12px">saved &quot;nightly&quot; 'db'</p>
</div>
)"},
      {"backup success without message",
       [&](IOSession& s, const BackupNotificationChannels& c) {
         Utils::publishBackupSuccess(s, bareBackup, c);
       },
       "vaultKeep.backup", "vaultKeep.backup.completed", "[数据库备份] 执行完成", "info",
       {"sms", "email"}, R"({"fileName":"-","filesCount":0,"newFile":false,"message":"-"})",
       R"(<div style="font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;line-height:1.7">
  <h2 style="margin:0 0 12px">数据库备份完成</h2>
  <table style="border-collapse:collapse;min-width:320px">
    <tr><td style="padding:6px 12px 6px 0;color:#666">备份文件</td><td style="padding:6px 0;font-weight:600">-</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">归档文件数</td><td style="padding:6px 0;font-weight:600">0</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">文件状态</td><td style="padding:6px 0;font-weight:600">未检测到数据库变更</td></tr>
  </table>
  <p style="white-space:pre-wrap;margin-top:12px">-</p>
</div>
)"},
      {"backup failure",
       [&](IOSession& s, const BackupNotificationChannels& c) {
         // The message does not reach the title here: a failure has the fixed text 执行失败, while a
         // backup success puts its message there, quotes unescaped.
         Utils::publishBackupFailure(s, backup, c);
       },
       "vaultKeep.backup", "vaultKeep.backup.failed", "[数据库备份] 执行失败", "warning",
       {"wechat"},
       R"({"fileName":"a<b>&c.sql","filesCount":3,"newFile":true,)"
       R"("message":"saved \"nightly\" 'db'"})",
       R"(<div style="font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;line-height:1.7">
  <h2 style="margin:0 0 12px">数据库备份失败</h2>
  <p style="white-space:pre-wrap">saved &quot;nightly&quot; 'db'</p>
</div>
)"},
      {"restore drill success",
       [&](IOSession& s, const BackupNotificationChannels& c) {
         Utils::publishRestoreDrillSuccess(s, drill, c);
       },
       "vaultKeep.restoreDrill", "vaultKeep.restoreDrill.completed", "[数据库备份] 恢复验证通过",
       "info", {"sms", "email"},
       R"({"fileName":"x&y.sql.encrypted","fileSha256":"-","restoredTableCount":12,)"
       R"("restoredCoreRowCount":5000000000,"success":true,"message":"ok <3"})",
       R"(<div style="font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;line-height:1.7">
  <h2 style="margin:0 0 12px">数据库备份恢复验证通过</h2>
  <table style="border-collapse:collapse;min-width:320px">
    <tr><td style="padding:6px 12px 6px 0;color:#666">备份文件</td><td style="padding:6px 0;font-weight:600">x&amp;y.sql.encrypted</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">SHA-256</td><td style="padding:6px 0;font-family:monospace">-</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">恢复表数</td><td style="padding:6px 0;font-weight:600">12</td></tr>
    <tr><td style="padding:6px 12px 6px 0;color:#666">核心表行数</td><td style="padding:6px 0;font-weight:600">5000000000</td></tr>
  </table>
  <p style="white-space:pre-wrap;margin-top:12px">ok &lt;3</p>
</div>
)"},
      {"restore drill failure",
       [&](IOSession& s, const BackupNotificationChannels& c) {
         Utils::publishRestoreDrillFailure(s, failedDrill, c);
       },
       "vaultKeep.restoreDrill", "vaultKeep.restoreDrill.failed", "[数据库备份] 恢复验证失败",
       "warning", {"wechat"},
       R"({"fileName":"-","fileSha256":"ab12","restoredTableCount":0,)"
       R"("restoredCoreRowCount":0,"success":false,)"
       R"("message":"restore failed: \"users\" missing"})",
       R"(<div style="font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;line-height:1.7">
  <h2 style="margin:0 0 12px">数据库备份恢复验证失败</h2>
  <p>备份文件：<strong>-</strong></p>
  <p style="white-space:pre-wrap">restore failed: &quot;users&quot; missing</p>
</div>
)"},
  };

  // Not yet normalised: the publishers normalise it themselves.
  BackupNotificationChannels choice;
  // Expected as "sms", "email": " sms " is trimmed, the later "sms" is then a duplicate, and the
  // empty entry is dropped. First occurrences keep their order.
  choice.successChannels = {" sms ", "email", "sms", ""};
  choice.failedChannels = {"wechat ", " "};

  // The exact member order of the request body; an unset traceId must be absent rather than
  // written as null.
  const std::vector<std::string> fieldOrder = {
      "sourcePluginId", "sourcePluginName", "sourceCapabilityKey", "eventType",
      "notificationType", "channels", "title", "content", "level", "requestId", "payload"};
  std::set<std::string> requestIds;
  for (const PublishCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.session().setPlugin(testPlugin());
    // The publisher blocks until it is answered, so it runs on its own thread while this one plays
    // the host. The future is declared after the harness and so destroyed first; its destructor
    // waits for the call, which keeps the session alive for it even when an assertion leaves the
    // test early.
    auto done = std::async(std::launch::async, [&] { c.publish(h.session(), choice); });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->methodStr, "NOTIFICATION_PUBLISH");
    EXPECT_EQ(request->status, MsgPacketStatus::SEND_REQUEST);
    EXPECT_EQ(request->contentType, ContentType::JSON);
    json::Json body = json::parse(request->getDataStr());
    EXPECT_EQ(memberNames(body), fieldOrder) << "traceId is left out";

    auto sent = json::fromJson<NotificationRequest>(body);
    EXPECT_EQ(sent.sourcePluginId, "vk-1");
    EXPECT_EQ(sent.sourcePluginName, "vaultkeep");
    EXPECT_EQ(sent.sourceCapabilityKey, c.capabilityKey);
    EXPECT_EQ(sent.eventType, c.eventType);
    EXPECT_EQ(sent.notificationType, "backup");
    EXPECT_EQ(sent.channels, c.channels);
    EXPECT_EQ(sent.title, c.title);
    EXPECT_EQ(sent.content, c.content);
    EXPECT_EQ(sent.level, c.level);
    ASSERT_TRUE(sent.requestId);
    EXPECT_TRUE(isLowerCaseUuid(*sent.requestId)) << *sent.requestId;
    requestIds.insert(*sent.requestId);
    // The payload keeps the raw values: "a<b>&c.sql" here, against "a&lt;b&gt;&amp;c.sql" in the
    // content.
    EXPECT_EQ(json::writePlain(sent.payload), c.payload);

    // The answer carries the request's msgId and, by default, the status RESPONSE_SUCCESS, which
    // lets the publisher return normally.
    answer(h, *request, "{}");
    EXPECT_EQ(errorText(done), "");
  }
  // A repeated id would collapse in the set and leave fewer than the five entries expected.
  EXPECT_EQ(requestIds.size(), std::size(cases)) << "a new requestId each time";
}

// The status of the answer decides, not its body, and silence is an error of its own. The judging
// is tried through publishBackupFailure alone.
TEST_F(BackupNotificationUtilsTest, AnythingButSuccessIsAnError) {
  struct Case {
    const char* name;
    // What the host does with the request it took; doing nothing is how the timeout is reached.
    std::function<void(SessionHarness&, const MsgPacket&)> host;
    std::chrono::milliseconds wait;  // short only where no answer comes
    const char* error;
  };
  const Case cases[] = {
      {"error answer",
       [](SessionHarness& h, const MsgPacket& r) {
         answer(h, r, R"({"message":"no provider"})", MsgPacketStatus::RESPONSE_ERROR);
       },
       std::chrono::seconds(30), "IllegalStateException: notification publish failed RESPONSE_ERROR"},
      {"success answer, body not read",
       [](SessionHarness& h, const MsgPacket& r) {
         // The HTML type matters: for JSON, answer() would parse the body itself and throw on this
         // text before sending anything.
         answer(h, r, "not json", MsgPacketStatus::RESPONSE_SUCCESS, ContentType::HTML);
       },
       std::chrono::seconds(30), ""},
      {"no answer in time", [](SessionHarness&, const MsgPacket&) {},
       std::chrono::milliseconds(50), "IllegalStateException: notification publish response timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.session().setPlugin(testPlugin());
    BackupRunResult result;
    // The case's wait replaces the 60 s default, so with the silent host the call ends after about
    // 50 ms.
    auto done = std::async(std::launch::async, [&] {
      Utils::publishBackupFailure(h.session(), result, BackupNotificationChannels::defaults(),
                                  c.wait);
    });
    auto request = takeRequest(h);
    ASSERT_TRUE(request);
    c.host(h, *request);
    EXPECT_EQ(errorText(done), c.error);
  }
}

// Two refusals at different stages: without a description the request cannot be built, while on a
// closed session it is the send that is refused.
TEST_F(BackupNotificationUtilsTest, NothingIsSentWithoutADescriptionOrOnAClosedSession) {
  {
    SessionHarness h;  // no plug-in description
    auto done = std::async(std::launch::async, [&] {
      Utils::publishRestoreDrillSuccess(h.session(), RestoreDrillResult{},
                                        BackupNotificationChannels::defaults());
    });
    EXPECT_EQ(errorText(done), "IllegalStateException: session has no plugin description");
    // Looked at only after errorText has waited for the call to end, so a send made late in the
    // call would still be seen.
    EXPECT_EQ(h.nextSent(100), nullptr);
  }
  {
    SessionHarness h;
    // The description is set so that the call gets past building the request and fails at the
    // send.
    h.session().setPlugin(testPlugin());
    h.session().close();
    auto done = std::async(std::launch::async, [&] {
      Utils::publishBackupSuccess(h.session(), BackupRunResult{},
                                  BackupNotificationChannels::defaults());
    });
    std::string error = errorText(done);
    // Searching backwards from position 0 tests for a prefix; the rest of the text is left open
    // and printed on a mismatch.
    EXPECT_EQ(error.rfind("IllegalStateException: Unable to send plugin request ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace nivra::vaultkeep
