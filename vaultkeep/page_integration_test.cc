// The real vaultkeep's admin page and its web actions through the stand-in host,
// without a database: the page and its data, the schedule view's failure forms, the
// history, the settings, the notification channels and the downloads of stored
// backups. (The SQL export and backups of a real database: page_backup_integration_test.cc.)
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "session/base/test_util.h"
#include "session/base/text.h"
#include "session/base/time_zone.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using testhost::Answer;
using testhost::RecordedPacket;
using testhost::ScriptRule;
using testhost::TestHost;
using Params = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

constexpr auto kWait = testhost::kProgramWait;
constexpr const char* kKey = "vaultkeep";
// Refused downloads are compared with this exact body, so an unknown name, a wrong file type and a
// path outside the folder must all read the same to the browser.
constexpr const char* kNotFoundPage = "<html><body><h1>Not Found</h1></body></html>";
// The text is distinctive enough that finding it in an answer, a packet or a file can only mean
// that the stored password got there.
constexpr const char* kPassword = "Top-Secret-Backup-Key-4711";

// An mtime of 0 leaves the time the write gave the file, so the epoch itself cannot be asked for.
void writeFile(const std::string& path, const std::string& content, time_t mtime = 0) {
  testutil::writeWholeFile(path, content);
  if (mtime != 0) testutil::setModifiedTime(path, mtime);
}

// Keys come out in the object's own iteration order. Expectations such as success before data are
// not alphabetical, so comparing with a vector checks the order in which the program wrote the
// members.
std::vector<std::string> keysOf(const json::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// The JSON a settings request of the program carried.
json::Json bodyOf(const RecordedPacket& p) { return p.json(); }

// Each test gets its own host, program process and temporary folder. Tests put state into the host
// through services() or script(), call the program with page() or envelope(), then compare the
// answer, the stored settings and the packets the program sent.
class PageIntegrationTest : public ::testing::Test {
 protected:
  PageIntegrationTest() : host_(options()) {}

  // Static because the constructor's initializer list calls it to build host_. The password test
  // needs the DEV packet log: it searches that log and fails when the packets are missing from it.
  static TestHost::Options options() {
    TestHost::Options o;
    o.runType = "DEV";  // every packet the program sends or receives is logged
    return o;
  }

  // The folder is set only after the launch. Later tests also change settings between two requests
  // and expect the next answer to follow, so the program must not hold on to values from its
  // start.
  void SetUp() override {
    testhost::launchProgram(host_, VAULTKEEP_PROGRAM, "vaultkeep-page-it", plugin_);
    // A subfolder rather than the temporary folder itself, which leaves room beside and above it
    // for files that a download must not reach.
    backupDir_ = dir_.path() + "/backups";
    fs::create_directories(backupDir_);
    setSetting("backupFilePath", backupDir_);
  }

  // Writes straight into the host's store, not through the program's /update action, so it can
  // also plant values that /update would not produce, such as broken history text.
  void setSetting(const std::string& key, const json::Json& value) {
    host_.services().setSetting(kKey, key, value);
  }
  // An unset key gives an empty optional, which compares unequal to any Json value. Tests can
  // therefore compare the result directly, without checking for presence first.
  std::optional<json::Json> setting(const std::string& key) {
    return host_.services().setting(kKey, key);
  }

  // Builds a GET by user 1. A parameter named twice keeps both values in order, whereas a header
  // named twice keeps the last one. Parameters travel in the param map only; fullUrl carries no
  // query string.
  HttpRequestInfo request(const std::string& uri, const Params& params = {},
                          const Params& headers = {}) {
    HttpRequestInfo info;
    info.uri = uri;
    info.httpMethod = HttpMethod::GET;
    info.userId = 1;
    info.userName = "admin";
    json::StringMap<std::string> h;
    for (const auto& [k, v] : headers) h[k] = v;
    info.header = h;
    json::StringMap<std::vector<std::string>> map;
    for (const auto& [k, v] : params) map[k].push_back(v);
    info.param = map;
    info.fullUrl = "http://127.0.0.1:" + std::to_string(host_.port()) + uri;
    return info;
  }

  // A missing answer is recorded as a test failure and replaced by an empty packet, so callers can
  // go on without a null check. The method appends to answers_ without a lock and so belongs on
  // the test's own thread; the silence test's threads call host_.webRequest directly.
  RecordedPacket page(const std::string& uri, const Params& params = {}, const Params& headers = {}) {
    std::optional<RecordedPacket> answer = host_.webRequest(request(uri, params, headers), kWait);
    EXPECT_TRUE(answer) << uri << "\n" << host_.programStderr();
    if (!answer) return RecordedPacket{};
    // File answers are kept by their content, so the password search covers downloads as well as
    // pages and JSON.
    answers_.push_back(answer->contentType == ContentType::FILE ? answer->fileText() : answer->text());
    return *answer;
  }

  // A JSON action's envelope: always RESPONSE_SUCCESS with JSON content.
  json::Json envelope(const std::string& uri, const Params& params = {}) {
    RecordedPacket answer = page(uri, params);
    // An action that failed passes these three checks too. Its failure shows in the body, as
    // success false with a message, which the caller has to compare.
    EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_SUCCESS) << uri;
    EXPECT_EQ(answer.contentType, ContentType::JSON) << uri;
    EXPECT_EQ(answer.method, "HTTP_METHOD") << uri;
    return answer.json();
  }

  // The page data inside the page's hidden element.
  json::Json shellData(const RecordedPacket& html) {
    // Cuts out what lies between the opening tag and the next closing one and parses it as it
    // stands, undoing no HTML escapes. The tag must match to the character, so a change to its id
    // or style in the page breaks this helper.
    std::string text = html.text();
    const std::string open = "<pre id=\"pluginInfo\" style=\"display:none\">";
    size_t from = text.find(open);
    EXPECT_NE(from, std::string::npos);
    // The null Json keeps the parser away from unrelated page text; the expectation above has
    // already failed the test.
    if (from == std::string::npos) return json::Json();
    from += open.size();
    return json::parse(text.substr(from, text.find("</pre>", from) - from));
  }

  // The settings requests the program sent after log position `after`.
  std::vector<RecordedPacket> sentRequests(const std::string& method, uint64_t after) {
    // Take `after` from host_.lastSeq() just before the action, or requests of earlier steps are
    // counted too. received() is seen from the host's side, so it selects what the program sent,
    // and isRequest() drops its answers.
    std::vector<RecordedPacket> out;
    for (const auto& p : host_.packetsSince(after)) {
      if (p.received() && p.isRequest() && p.method == method) out.push_back(p);
    }
    return out;
  }

  TestHost host_;
  json::Json plugin_;
  testutil::ScopedTempDir dir_;
  std::string backupDir_;
  std::vector<std::string> answers_;  // every answer's text, for the secrecy check
};

// ---- the page and its data ------------------------------------------------------------

TEST_F(PageIntegrationTest, TheIndexAndFilesPagesCarryThePageData) {
  setSetting("backupPassword", kPassword);
  // The name looks like the page template's own placeholders. If replacement also ran over data
  // already inserted, the name would change or vanish.
  writeFile(backupDir_ + "/${_plugin.name}_${theme}.sql", "x");
  for (const char* uri : {"index.action", "/files"}) {
    RecordedPacket html = page(uri);
    EXPECT_EQ(html.status, MsgPacketStatus::RESPONSE_SUCCESS);
    EXPECT_EQ(html.contentType, ContentType::HTML);
    std::string text = html.text();
    EXPECT_NE(text.find("<title>数据库备份 - V4.0.131</title>"), std::string::npos) << text;
    EXPECT_NE(text.find("<body class=\"light\">"), std::string::npos);
    // The match stops after "main.", so the rest of the script's file name is free to change.
    EXPECT_NE(text.find("src=\"./static/js/main."), std::string::npos);
    json::Json data = shellData(html);
    EXPECT_EQ(data["success"], true);
    EXPECT_EQ(data["data"]["config"]["backupPasswordSet"], true);
    // A file name that looks like a placeholder stays as it is.
    EXPECT_EQ(data["data"]["files"][0]["fileName"], "${_plugin.name}_${theme}.sql");
    // The parsed name above still begins with these two characters, yet the raw page must not
    // contain them. Both hold only if the page data writes them as a JSON escape that parsing
    // turns back.
    EXPECT_EQ(text.find("${"), std::string::npos);
  }
  // The theme comes from request headers, not from a setting. Without them the page is light and
  // uses the default colour, as the loop above and the next test show.
  RecordedPacket dark = page("index.action", {}, {{"Dark-Mode", "true"}, {"Admin-Color-Primary", "#52c41a"}});
  EXPECT_NE(dark.text().find("<body class=\"dark\">"), std::string::npos);
  json::Json data = shellData(dark)["data"];
  EXPECT_EQ(data["dark"], true);
  EXPECT_EQ(data["colorPrimary"], "#52c41a");
}

TEST_F(PageIntegrationTest, ThePageDataInItsOrder) {
  setSetting("backupPassword", "   ");  // blanks only: no password
  // The two backups are stamped exactly one day apart, 86400 seconds, so their order in the answer
  // does not depend on how fast the test writes them.
  writeFile(backupDir_ + "/blog_20240101020000_0123456789abcdef0123456789abcdef.sql",
            std::string(1536, 'a'), 1704074400);
  writeFile(backupDir_ + "/blog_20240102020000_0123456789abcdef0123456789abcdef.sql.encrypted",
            "", 1704160800);
  // This has the latest time of the three and would lead the list if the folder were not filtered
  // by file name.
  writeFile(backupDir_ + "/notes.txt", "not a backup", 1704999999);
  setSetting("syncHistory", R"([{"time":"2024-01-02 02:00:00","success":true,"filesCount":2,"message":"ok"}])");
  // Only the success choice is stored. The answer below gives the same two channels for failures,
  // because an unset failure choice follows the success choice.
  setSetting("notificationSuccessChannels", "sms,email");

  json::Json answer = envelope("/json");
  EXPECT_EQ(keysOf(answer), (std::vector<std::string>{"success", "data"}));
  const json::Json& data = answer["data"];
  EXPECT_EQ(keysOf(data), (std::vector<std::string>{"dark", "colorPrimary", "plugin", "config", "files",
                                                    "history", "maxKeepSize", "schedulerTimezone",
                                                    "schedule", "notificationChannels", "siteExport",
                                                    "siteExportError"}));
  EXPECT_EQ(data["dark"], false);
  EXPECT_EQ(data["colorPrimary"], "#1677ff");
  EXPECT_EQ(data["plugin"]["shortName"], "vaultkeep");
  EXPECT_EQ(data["plugin"]["id"], "vaultkeep-page-it");
  // The password member is blank in the answer and backupPasswordSet carries the information
  // instead. It is false here since a password made of blanks counts as none.
  EXPECT_EQ(data["config"], (json::Json{{"backupPassword", ""},
                                        {"backupFilePath", backupDir_},
                                        {"backupCron", "0 2 * * *"},
                                        {"cycle", "86400"},
                                        {"backupPasswordSet", false}}));
  ASSERT_EQ(data["files"].size(), 2u) << data["files"].dump();
  // The newest file comes first, and index counts from 1 in that order.
  EXPECT_EQ(data["files"][0]["fileName"], "blog_20240102020000_0123456789abcdef0123456789abcdef.sql.encrypted");
  EXPECT_EQ(data["files"][0]["index"], 1);
  // Zero bytes are shown without a leading digit. The other file has 1536 bytes, and 1536 / 1024
  // gives 1.50K.
  EXPECT_EQ(data["files"][0]["size"], ".00B");
  EXPECT_EQ(data["files"][1]["index"], 2);
  EXPECT_EQ(data["files"][1]["size"], "1.50K");
  EXPECT_EQ(data["files"][1]["lastModified"].get<std::string>().size(), 16u);
  EXPECT_EQ(data["history"][0]["message"], "ok");
  EXPECT_EQ(data["maxKeepSize"], 20);
  // The host's schedule for the declared capability.
  EXPECT_EQ(data["schedule"]["success"], true);
  EXPECT_EQ(data["schedule"]["capabilityKey"], "vaultKeep.backup");
  EXPECT_EQ(data["schedule"]["cron"], "0 2 * * *");
  EXPECT_EQ(data["schedulerTimezone"], "Asia/Shanghai");
  EXPECT_EQ(data["notificationChannels"],
            (json::Json{{"successChannels", {"sms", "email"}}, {"failedChannels", {"sms", "email"}}}));
  // This host names no blog database: the preview's place says why, over the empty
  // preview.
  EXPECT_EQ(data["siteExportError"], "db.properties path is empty");
  EXPECT_EQ(data["siteExport"]["packageName"], "nivra-export.zip");
  EXPECT_EQ(data["siteExport"]["options"]["includePluginRuntimeState"], false);
}

TEST_F(PageIntegrationTest, TheScheduleGivesTheCronAndTheCycle) {
  // The page reads the host's cron trimmed; the cycle table itself compares exactly
  // (schedule_view_session_test.cc).
  const struct {
    std::string cron;
    std::string shown;
    const char* cycle;
  } cases[] = {{"0 */6 * * *", "0 */6 * * *", "21600"},
               {"0 */6 * * * ", "0 */6 * * *", "21600"},
               {"0 */6 * * ?", "0 */6 * * ?", "86400"},
               {"* * * * *", "* * * * *", "60"}};
  // The first two rows both give 6 * 3600 = 21600, since the trailing blank is trimmed before the
  // lookup. With "?" in the last place the text matches no table entry, so the cycle falls back to
  // one day, 86400, while the cron is still shown as the host gave it.
  for (const auto& c : cases) {
    SchedulerQueryResult r;
    r.success = true;
    r.cron = c.cron;
    r.timezone = "Europe/Paris";
    r.enabled = false;
    r.nextRunAt = "2026-01-01 06:00:00";
    host_.services().setSchedule("vaultKeep.backup", r);
    json::Json data = envelope("/json")["data"];
    EXPECT_EQ(data["config"]["backupCron"], c.shown);
    EXPECT_EQ(data["config"]["cycle"], c.cycle) << c.cron;
    EXPECT_EQ(data["schedule"]["enabled"], false);
    EXPECT_EQ(data["schedule"]["nextRunAt"], "2026-01-01 06:00:00");
    // The result above leaves the last run unset, and the answer must then omit the member rather
    // than send it empty.
    EXPECT_FALSE(data["schedule"].contains("lastRunAt"));
    EXPECT_EQ(data["schedulerTimezone"], "Europe/Paris");
  }
}

// Scheduler problems never fail the page: the failure map with the default cron.
TEST_F(PageIntegrationTest, TheSchedulesFailureForms) {
  const struct {
    Answer answer;
    const char* message;
  } cases[] = {
      {Answer::error(json::Json{{"message", "down"}}), "调度信息查询失败"},
      {Answer::reply(MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON, {}), "调度信息为空"},
      {Answer::json(json::Json{{"success", false}, {"errorMessage", "Automation paused"}}), "Automation paused"},
      {Answer::html("<html>not json</html>"), "调度信息查询失败"},
  };
  for (const auto& c : cases) {
    // The 1 limits the rule to one matching request, so each round consumes its own answer and
    // leaves nothing for the next. A host that answers success false has its own errorMessage
    // passed on; an error reply and a body that is not JSON share one general message.
    host_.script("SCHEDULER_QUERY", c.answer, 1);
    json::Json data = envelope("/json")["data"];
    // defaultId() runs in the test process, so this comparison needs the program to resolve the
    // same default zone as the test.
    EXPECT_EQ(data["schedule"], (json::Json{{"success", false},
                                            {"capabilityKey", "vaultKeep.backup"},
                                            {"cron", "0 2 * * *"},
                                            {"timezone", TimeZones::defaultId()},
                                            {"enabled", false},
                                            {"errorMessage", c.message}}));
    EXPECT_EQ(data["config"]["backupCron"], "0 2 * * *");
    EXPECT_EQ(data["config"]["cycle"], "86400");
    EXPECT_EQ(data["schedulerTimezone"], TimeZones::defaultId());
  }
}

// ---- history ---------------------------------------------------------------------------

TEST_F(PageIntegrationTest, HistoryAnswersTheStoredListOrAnError) {
  setSetting("syncHistory", R"([{"message":"b","success":false},{"message":"a"}])");
  json::Json ok = envelope("/history");
  EXPECT_EQ(ok, (json::Json{{"success", true},
                            {"data", {{{"message", "b"}, {"success", false}}, {{"message", "a"}}}}}));
  // Unreadable stored text counts as an empty history and still succeeds. Only a failed read from
  // the host, as in the cases below, gives the error form.
  setSetting("syncHistory", "{broken");
  EXPECT_EQ(envelope("/history"), (json::Json{{"success", true}, {"data", json::Json::array()}}));

  const json::Json failed{{"success", false}, {"message", "备份历史读取失败"}};
  host_.script("GET_WEBSITE", Answer::error(), 1);
  EXPECT_EQ(envelope("/history"), failed);
  host_.script("GET_WEBSITE", Answer::html("<p>no</p>"), 1);
  EXPECT_EQ(envelope("/history"), failed);
  // Valid JSON, but the history arrives as an object where a string is expected. That is treated
  // like a failed read, not like broken stored text.
  host_.script("GET_WEBSITE", Answer::json(json::Json{{"syncHistory", {{"nested", "object"}}}}), 1);
  EXPECT_EQ(envelope("/history"), failed);
}

// ---- settings ----------------------------------------------------------------------------

TEST_F(PageIntegrationTest, UpdateSavesTheFolderAndThePasswordOnlyWhenGiven) {
  uint64_t mark = host_.lastSeq();
  json::Json saved = envelope("/update", {{"backupFilePath", " /data/backups "}, {"backupPassword", kPassword}});
  // The folder comes back trimmed and the password blank. Cron and cycle are empty because this
  // answer does not carry the schedule; /json supplies them.
  EXPECT_EQ(saved, (json::Json{{"success", true},
                               {"data", {{"backupPassword", ""},
                                         {"backupFilePath", "/data/backups"},
                                         {"backupCron", ""},
                                         {"cycle", ""},
                                         {"backupPasswordSet", true}}}}));
  std::vector<RecordedPacket> writes = sentRequests("SET_WEBSITE", mark);
  ASSERT_EQ(writes.size(), 1u);
  // Comparing the whole body also proves that no other setting is written along with these two.
  EXPECT_EQ(bodyOf(writes[0]), (json::Json{{"backupPassword", kPassword}, {"backupFilePath", "/data/backups"}}));
  EXPECT_EQ(setting("backupPassword"), json::Json(kPassword));

  // Without the parameter the stored password stays, and the answer says it is set.
  mark = host_.lastSeq();
  json::Json kept = envelope("/update", {{"backupFilePath", "/other"}});
  EXPECT_EQ(kept["data"]["backupPasswordSet"], true) << kept.dump();
  writes = sentRequests("SET_WEBSITE", mark);
  ASSERT_EQ(writes.size(), 1u);
  // The password key must be absent, not empty: an empty value would overwrite the stored
  // password, as the removal step below shows.
  EXPECT_EQ(bodyOf(writes[0]), (json::Json{{"backupFilePath", "/other"}}));
  EXPECT_EQ(setting("backupPassword"), json::Json(kPassword));
  EXPECT_EQ(setting("backupFilePath"), json::Json("/other"));

  // An empty password removes it.
  json::Json removed = envelope("/update", {{"backupFilePath", ""}, {"backupPassword", ""}});
  EXPECT_EQ(removed["data"]["backupPasswordSet"], false);
  EXPECT_EQ(setting("backupPassword"), json::Json(""));
  EXPECT_EQ(envelope("/json")["data"]["config"]["backupPasswordSet"], false);
  // ... and the stored value, not a guess, answers an update without it.
  setSetting("backupPassword", "  ");
  EXPECT_EQ(envelope("/update", {{"backupFilePath", ""}})["data"]["backupPasswordSet"], false);
  setSetting("backupPassword", "x");
  EXPECT_EQ(envelope("/update", {{"backupFilePath", ""}})["data"]["backupPasswordSet"], true);
}

TEST_F(PageIntegrationTest, UpdateAnswersAnErrorWhenTheHostRefuses) {
  const json::Json failed{{"success", false}, {"message", "配置保存失败"}};
  host_.script("SET_WEBSITE", Answer::error(), 1);
  // With the password given, the refused write is what fails. In the later cases it is left out,
  // so the program must first read the stored one to report whether it is set, and that read fails
  // before any write.
  EXPECT_EQ(envelope("/update", {{"backupFilePath", "/x"}, {"backupPassword", "p"}}), failed);
  EXPECT_EQ(setting("backupFilePath"), json::Json(backupDir_));
  // The stored password cannot be read: nothing is written.
  uint64_t mark = host_.lastSeq();
  host_.script("GET_WEBSITE", Answer::error(), 1);
  EXPECT_EQ(envelope("/update", {{"backupFilePath", "/y"}}), failed);
  EXPECT_TRUE(sentRequests("SET_WEBSITE", mark).empty());
  host_.script("GET_WEBSITE", Answer::html("<p>no</p>"), 1);
  EXPECT_EQ(envelope("/update", {{"backupFilePath", "/y"}}), failed);
  EXPECT_EQ(setting("backupFilePath"), json::Json(backupDir_));
}

// A host that stays silent: history, update and the page each answer within the
// bounded wait of 15 s, all at once.
TEST_F(PageIntegrationTest, SilenceIsAnsweredAfterFifteenSeconds) {
  // Only the history read goes unanswered. Other GET_WEBSITE requests, such as those /json makes
  // for its settings, still get their normal reply.
  host_.script(ScriptRule{"GET_WEBSITE",
                          [](const json::Json& b) { return b.value("key", "") == "syncHistory"; },
                          Answer::silence(), 1});
  host_.script("SET_WEBSITE", Answer::silence(), 1);
  host_.script("SCHEDULER_QUERY", Answer::silence(), 1);
  uint64_t mark = host_.lastSeq();
  // The 60 s here must exceed the program's own 15 s limit, or the test would give up before the
  // answer comes. The future of std::async waits in its destructor, so a failed ASSERT cannot
  // leave a thread using the fixture.
  auto history = std::async(std::launch::async, [&] { return host_.webRequest(request("/history"), 60s); });
  // /json reads the history too. Waiting until the request of /history has arrived makes sure that
  // it, and not /json, uses up the single silent reply.
  ASSERT_TRUE(host_.waitForRequest("GET_WEBSITE", kWait, mark));
  mark = host_.lastSeq();
  auto update = std::async(std::launch::async, [&] {
    // Giving the password spares the program the read of the stored one, so this request goes
    // straight to the silent write.
    return host_.webRequest(request("/update", {{"backupFilePath", "/z"}, {"backupPassword", "p"}}), 60s);
  });
  ASSERT_TRUE(host_.waitForRequest("SET_WEBSITE", kWait, mark));
  auto data = std::async(std::launch::async, [&] { return host_.webRequest(request("/json"), 60s); });
  auto h = history.get();
  auto u = update.get();
  auto d = data.get();
  ASSERT_TRUE(h && u && d);
  EXPECT_EQ(h->json(), (json::Json{{"success", false}, {"message", "备份历史读取失败"}}));
  EXPECT_EQ(u->json(), (json::Json{{"success", false}, {"message", "配置保存失败"}}));
  // A timeout has its own message, distinct from the one for a failed or unreadable scheduler
  // reply.
  EXPECT_EQ(d->json()["data"]["schedule"]["errorMessage"], "调度信息查询超时");
  EXPECT_EQ(d->json()["data"]["config"]["cycle"], "86400");
}

// ---- notification channels -------------------------------------------------------------------

NotificationChannelQueryResult channelsOffered(const std::vector<std::string>& channels) {
  NotificationChannelQueryResult r;
  r.success = true;
  // Success needs both the flag and code 0; a reply with success true and code 2 is treated as a
  // failure further down.
  r.code = 0;
  for (const auto& c : channels) {
    NotificationChannelProvider p;
    p.channel = c;
    p.providerPluginName = "Provider " + c;
    r.items.push_back(p);
  }
  return r;
}

TEST_F(PageIntegrationTest, NotificationChannelsGiveTheChoiceAndTheHostsList) {
  host_.services().setNotificationChannels(channelsOffered({"email", "sms"}));
  // Only the failure choice is stored, the reverse of the page data test. The success list does
  // not follow it and falls back to email.
  setSetting("notificationFailedChannels", "sms");
  json::Json answer = envelope("/notificationChannels");
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(keysOf(answer["data"]), (std::vector<std::string>{"settings", "providers"}));
  EXPECT_EQ(answer["data"]["settings"],
            (json::Json{{"successChannels", {"email"}}, {"failedChannels", {"sms"}}}));
  EXPECT_EQ(answer["data"]["providers"][1]["channel"], "sms");
  EXPECT_EQ(answer["data"]["providers"][1]["providerPluginName"], "Provider sms");

  const struct {
    json::Json result;
    const char* message;
  } failures[] = {
      {json::Json{{"success", false}, {"code", 3}, {"message", "  provider down  "}}, "provider down"},
      {json::Json{{"success", true}, {"code", 2}, {"message", " "}}, "通知渠道查询失败"},
  };
  // The raw JSON setter allows replies that contradict themselves. Either sign of failure is
  // enough; the host's message is passed on trimmed, and a blank one is replaced by the general
  // text.
  for (const auto& f : failures) {
    host_.services().setNotificationChannelsJson(f.result);
    EXPECT_EQ(envelope("/notificationChannels"), (json::Json{{"success", false}, {"message", f.message}}));
  }
}

TEST_F(PageIntegrationTest, SavingChannelsKeepsOnlyWhatTheHostOffers) {
  host_.services().setNotificationChannels(channelsOffered({"email", "webhook", "email", " "}));
  // Traced through: sms is not offered and drops out, the second webhook is a duplicate, and the
  // order of the request is kept, which leaves webhook,email. No failure channels are sent, so
  // they take the same list.
  json::Json saved = envelope("/saveNotificationChannels", {{"successChannels", "sms,webhook,email,webhook"}});
  EXPECT_EQ(saved["success"], true) << saved.dump();
  EXPECT_EQ(saved["data"]["settings"],
            (json::Json{{"successChannels", {"webhook", "email"}}, {"failedChannels", {"webhook", "email"}}}));
  // The host's list is passed on as it came, duplicate and blank entry included; the filtering
  // applies to the saved choice alone.
  EXPECT_EQ(saved["data"]["providers"].size(), 4u);
  EXPECT_EQ(setting("notificationSuccessChannels"), json::Json("webhook,email"));
  EXPECT_EQ(setting("notificationFailedChannels"), json::Json("webhook,email"));

  host_.services().setNotificationChannels(channelsOffered({"email"}));
  // The requested failure channel is not offered, which leaves that list empty, and it then takes
  // over the success list.
  json::Json onlyEmail = envelope("/saveNotificationChannels",
                                  {{"successChannels", "email,sms"}, {"failedChannels", "sms"}});
  EXPECT_EQ(onlyEmail["data"]["settings"],
            (json::Json{{"successChannels", {"email"}}, {"failedChannels", {"email"}}}));

  host_.services().setNotificationChannels(channelsOffered({}));
  EXPECT_EQ(envelope("/saveNotificationChannels", {{"successChannels", "email"}}),
            (json::Json{{"success", false}, {"message", "请选择 plugin-core 中可用的通知渠道"}}));
  host_.services().setNotificationChannelsJson(json::Json{{"success", false}, {"code", 1}, {"message", "no"}});
  EXPECT_EQ(envelope("/saveNotificationChannels", {{"successChannels", "email"}}),
            (json::Json{{"success", false}, {"message", "no"}}));
  // Still the value of the last successful save: neither the empty offer nor the failed query may
  // touch the stored choice.
  EXPECT_EQ(setting("notificationSuccessChannels"), json::Json("email"));
}

// ---- downloads of stored backups ---------------------------------------------------------------

TEST_F(PageIntegrationTest, DownfileSendsTheStoredBackup) {
  // Large, and ending in bytes that are not valid UTF-8, so a transfer that cuts the file short or
  // treats it as text would show up as a difference.
  std::string bytes = "-- dump\n" + std::string(300000, 'x') + "\n\x01\xff";
  writeFile(backupDir_ + "/blog_1.sql.encrypted", bytes);
  RecordedPacket file = page("/downfile", {{"file", "blog_1.sql.encrypted"}});
  EXPECT_EQ(file.status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(file.contentType, ContentType::FILE);
  EXPECT_EQ(file.method, "HTTP_ATTACHMENT_FILE");
  EXPECT_EQ(file.fileName, "blog_1.sql.encrypted");
  EXPECT_EQ(file.fileText(), bytes);

  // A relative folder is below the program's working directory.
  fs::create_directories(host_.scratchDir() + "/backups");
  writeFile(host_.scratchDir() + "/backups/name.sql", "relative");
  setSetting("backupFilePath", "backups");
  EXPECT_EQ(page("/downfile", {{"file", "name.sql"}}).fileText(), "relative");
}

TEST_F(PageIntegrationTest, DownfileRefusesWhatIsNoStoredBackupOfTheFolder) {
  const std::string root = dir_.path();
  fs::create_directories(root + "/backups-other");
  // The sibling's path begins with the same characters as the backup folder's path, so comparing
  // the two as plain string prefixes would wrongly accept it.
  writeFile(root + "/backups-other/x.sql", "SECRET-OTHER");
  writeFile(root + "/x.sql", "SECRET-PARENT");
  writeFile(backupDir_ + "/notes.txt", "SECRET-TEXT");
  // The link lies in the folder and has a proper backup name; only its target is outside. The name
  // alone is therefore not enough to accept it.
  fs::create_symlink(root + "/x.sql", backupDir_ + "/link.sql");
  for (const char* name : {"../x.sql", "../backups-other/x.sql", "notes.txt", "missing.sql",
                           "link.sql", ""}) {
    RecordedPacket answer = page("/downfile", {{"file", name}});
    EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_ERROR) << name;
    EXPECT_EQ(answer.contentType, ContentType::HTML) << name;
    EXPECT_EQ(answer.text(), kNotFoundPage) << name;
  }
  // Searches the whole exchange, so file content sent in addition to the error page would be
  // noticed as well.
  for (const auto& p : host_.packets()) EXPECT_NE(p.contentType, ContentType::FILE) << p.summary();
}

// The export needs the blog's database; without it the page gets an error page
// saying why, never silence.
TEST_F(PageIntegrationTest, AFailedSqlExportAnswersAnErrorPage) {
  RecordedPacket answer = page("/exportSqlFile");
  EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer.contentType, ContentType::HTML);
  EXPECT_EQ(answer.method, "HTTP_METHOD");
  EXPECT_EQ(answer.text(), "<html><body><h1>SQL 导出失败</h1><p>db.properties path is empty</p></body></html>");
  // The failure must come before the default folder is created, so that a failed export leaves
  // nothing behind.
  EXPECT_FALSE(fs::exists(host_.scratchDir() + "/sql"));
}

// ---- the stored password stays out of everything ------------------------------------------------

TEST_F(PageIntegrationTest, TheStoredPasswordAppearsInNoAnswerLogOrPage) {
  envelope("/update", {{"backupFilePath", backupDir_}, {"backupPassword", kPassword}});
  page("index.action");
  page("/files");
  envelope("/json");
  envelope("/history");
  // Without the password parameter the program has to fetch the stored password from the host,
  // which makes this a step where it could slip into the answer.
  envelope("/update", {{"backupFilePath", backupDir_}});
  envelope("/notificationChannels");
  envelope("/saveNotificationChannels", {{"successChannels", "email"}});
  page("/downfile", {{"file", "missing.sql"}});
  // If an earlier step had cleared or replaced the password, the searches below would find nothing
  // and pass without meaning.
  ASSERT_EQ(setting("backupPassword"), json::Json(kPassword));
  for (const std::string& text : answers_) EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  // Only the settings write that stores it carries it, to the host.
  for (const auto& p : host_.packets()) {
    // Packets from the host are skipped because they rightly carry the password: the update
    // request brings it in, and the host returns it when asked for the setting.
    if (!p.received() || p.method == "SET_WEBSITE") continue;
    EXPECT_EQ(p.text().find(kPassword), std::string::npos) << p.summary();
  }
  // The DEV packet log and every other file the program wrote.
  std::string written;
  // The settings write is itself logged, so this passes only if the log leaves the password out of
  // that packet's text.
  for (const auto& entry : fs::recursive_directory_iterator(host_.scratchDir())) {
    if (!entry.is_regular_file()) continue;
    std::string text = testutil::readWholeFile(entry.path().string());
    EXPECT_EQ(text.find(kPassword), std::string::npos) << entry.path();
    written += text;
  }
  // Else the check above proves little.
  EXPECT_NE(written.find("receive <<< "), std::string::npos) << "the packets were not logged";
  EXPECT_NE(written.find("SET_WEBSITE"), std::string::npos) << "the settings write was not logged";
}

}  // namespace
}  // namespace nivra::vaultkeep
