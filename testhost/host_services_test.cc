/*
 * Exercises the host's replies to plug-in requests. Each test sends a JSON request through ask(),
 * which hands a packet straight to HostServices::answer(), and then checks the reply body, its
 * status or what the service recorded. The fixture makes a new temporary directory and one
 * HostServices on it for each test. Within a test the order of calls matters, because settings,
 * schedules, uploads and notifications build up in that one object.
 */
#include "testhost/host_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "session/base/temp_files.h"

namespace nivra::testhost {
namespace {

class HostServicesTest : public ::testing::Test {
 protected:
  HostServicesTest()
      : dir_(TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-services-test-")),
        services_(dir_) {}
  // This body runs before the members are destroyed, so the directory is removed while services_
  // still exists.
  ~HostServicesTest() override { TempFiles::removeTree(dir_); }

  // Sets just the method, content type and body; the other packet fields keep their defaults.
  static RecordedPacket request(const std::string& method, const json::Json& body) {
    RecordedPacket p;
    p.method = method;
    p.contentType = ContentType::JSON;
    std::string text = json::writeHtmlSafe(body);
    p.body = Bytes(text.begin(), text.end());
    return p;
  }
  // The body is parsed whatever the status, so a test that cares about success or failure has to
  // pass `status`.
  json::Json ask(const std::string& method, const json::Json& body, MsgPacketStatus* status = nullptr) {
    Answer a = services_.answer(request(method, body), plugin_);
    if (status) *status = a.status;
    return json::parse(std::string(a.body.begin(), a.body.end()));
  }

  // Declared before services_ because members are initialised in declaration order, and
  // HostServices is given this path.
  std::string dir_;
  HostServices services_;
  // The plug-in in whose name ask() sends its requests. Its shortName is the key its settings are
  // stored under, and its one capability is what an unset schedule is answered from.
  json::Json plugin_ = json::Json{
      {"id", "inst-1"},
      {"shortName", "demo"},
      {"capabilities", json::Json::array({json::Json{
                           {"key", "demo.job"}, {"label", "Job"}, {"defaultCron", "0 3 * * 0"}}})}};
};

// A shortName of blanks counts as missing, so the id is used; with neither, the key is the empty
// string.
TEST_F(HostServicesTest, PluginKeyIsTheShortNameElseTheId) {
  EXPECT_EQ(pluginKeyOf(plugin_), "demo");
  EXPECT_EQ(pluginKeyOf(json::Json{{"id", "x"}, {"shortName", "  "}}), "x");
  EXPECT_EQ(pluginKeyOf(json::Json()), "");
}

TEST_F(HostServicesTest, SettingsKeepValuesAsSentAndAnswerTheKeysThatExist) {
  ask("SET_WEBSITE", json::Json{{"mainColor", "#fff"}, {"type", json::Json::array({"3", "4"})}});
  // The key list is split at commas with blanks around a name dropped, and a name that has no
  // value is left out of the reply.
  json::Json got = ask("GET_WEBSITE", json::Json{{"key", "type, missing,mainColor"}});
  // Comparing the dumped text also fixes the order: "type" comes first as in the key list,
  // although mainColor was sent first.
  EXPECT_EQ(got.dump(), R"({"type":["3","4"],"mainColor":"#fff"})");
  // Setting null leaves no value behind, which the direct lookup confirms.
  ask("SET_WEBSITE", json::Json{{"mainColor", nullptr}});
  EXPECT_FALSE(services_.setting("demo", "mainColor"));
  EXPECT_EQ(ask("GET_WEBSITE", json::Json{{"key", ""}}).dump(), "{}");
  // Another plug-in sees nothing of it.
  EXPECT_EQ(services_.settings("other").dump(), "{}");
  MsgPacketStatus status;
  // A body that is an array, not an object, is answered with an error status.
  ask("GET_WEBSITE", json::Json::array(), &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR);
}

TEST_F(HostServicesTest, SchedulesComeFromTheDeclaredCapabilitiesUnlessSet) {
  json::Json declared = ask("SCHEDULER_QUERY", json::Json{{"capabilityKey", "demo.job"}});
  EXPECT_TRUE(declared["success"].get<bool>());
  EXPECT_EQ(declared["cron"], "0 3 * * 0");
  EXPECT_EQ(declared["name"], "Job");
  json::Json unknown = ask("SCHEDULER_QUERY", json::Json{{"capabilityKey", "rss.refreshFeed"}});
  EXPECT_FALSE(unknown["success"].get<bool>());
  // This key is not among the plug-in's capabilities, so the query above failed; a schedule set by
  // hand is found all the same.
  SchedulerQueryResult set;
  set.success = true;
  set.enabled = false;
  set.lastRunAt = "2026-01-01 02:00:00";
  services_.setSchedule("rss.refreshFeed", set);
  json::Json now = ask("SCHEDULER_QUERY", json::Json{{"capabilityKey", "rss.refreshFeed"}});
  EXPECT_FALSE(now["enabled"].get<bool>());
  EXPECT_EQ(now["lastRunAt"], "2026-01-01 02:00:00");
}

TEST_F(HostServicesTest, PrivateStorageCopiesTheNamedFileUnderItsKey) {
  std::string source = dir_ + "/blog_1.sql";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // request has the file copied.
  std::ofstream(source) << "dump";
  MsgPacketStatus status;
  // Each fileInfo entry is "source path,key"; the key becomes the path below the storage
  // directory.
  json::Json a = ask("SERVICE",
                     json::Json{{"fileInfo", json::Json::array({source + ",blog/blog_1.sql"})},
                                {"name", "uploadToPrivateService"}},
                     &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_TRUE(a["success"].get<bool>());
  auto uploads = services_.uploads();
  // ASSERT stops the test here, since the lines below index uploads[0].
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].ok);
  EXPECT_EQ(uploads[0].storedPath, services_.storage().dir() + "/blog/blog_1.sql");
  std::ifstream in(uploads[0].storedPath);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "dump");

  // A key that leads out of the storage directory with ".." is answered with an error.
  ask("SERVICE", json::Json{{"fileInfo", json::Json::array({source + ",../escape.sql"})},
                            {"name", "uploadToPrivateService"}},
      &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR);
  ask("SERVICE", json::Json{{"name", "somethingElse"}}, &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR);
  // The same service name failed just above; a registered answer makes it succeed.
  services_.setServiceAnswer("somethingElse", Answer::json(json::Json{{"ok", 1}}));
  EXPECT_EQ(ask("SERVICE", json::Json{{"name", "somethingElse"}}, &status)["ok"], 1);
  // Failed calls count as well: two uploads and two calls of somethingElse make four.
  EXPECT_EQ(services_.serviceCalls().size(), 4u);
}

TEST_F(HostServicesTest, InformationNotificationsAndCache) {
  EXPECT_EQ(ask("INIT_CONNECT", plugin_)["runType"], "BLOG");
  // Until writeDbProperties() has run, the reply has no dbProperties entry at all.
  EXPECT_EQ(ask("GET_DB_PROPERTIES", json::Json::object()).dump(), "{}");
  std::string path = services_.writeDbProperties({{"jdbcUrl", "jdbc:mysql://127.0.0.1:3306/blog"}});
  EXPECT_EQ(ask("GET_DB_PROPERTIES", json::Json::object())["dbProperties"], path);
  EXPECT_EQ(ask("BLOG_RUN_TIME", json::Json::object())["path"], services_.blogDir());
  PublicInfo info;
  info.apiHomeUrl = "http://127.0.0.1:1/blog";
  services_.setPublicInfo(info);
  // Fields left unset in PublicInfo do not appear, not even as null.
  EXPECT_EQ(ask("LOAD_PUBLIC_INFO", json::Json::object()).dump(),
            R"({"apiHomeUrl":"http://127.0.0.1:1/blog"})");

  MsgPacketStatus status;
  ask("NOTIFICATION_PUBLISH", json::Json{{"title", "done"}}, &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_SUCCESS);
  // A refused notification is still recorded, hence the two entries below with "again" at index 1.
  services_.setNotificationsAccepted(false);
  ask("NOTIFICATION_PUBLISH", json::Json{{"title", "again"}}, &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR);
  ASSERT_EQ(services_.notifications().size(), 2u);
  EXPECT_EQ(services_.notifications()[1]["title"], "again");
  json::Json channels = ask("NOTIFICATION_CHANNEL_QUERY", json::Json::object());
  EXPECT_EQ(channels["items"][0]["channel"], "email");
  EXPECT_EQ(channels["code"], 0);

  ask("REFRESH_CACHE", json::Json::object());
  EXPECT_EQ(services_.refreshCacheCount(), 1);
  ask("CREATE_ARTICLE", json::Json::object(), &status);
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR);
}

}  // namespace
}  // namespace nivra::testhost
