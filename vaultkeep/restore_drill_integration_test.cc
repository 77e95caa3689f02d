// The real vaultkeep executable running its restore drill through the stand-in host
// against a real MariaDB server, on backups made by its own backup run of the sample
// blog (with the tables that need mysqldump's session settings and whose bytes are
// not UTF-8): plain and encrypted backups verify; every failure gives its text, its
// evidence and its notification, and leaves no scratch database behind; stale
// scratch databases are cleaned up; evidence or notifications the host refuses;
// two drills at once. The live database is never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "session/base/id_util.h"
#include "session/base/security.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"
#include "vaultkeep/testing/restore_hazards.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using testhost::Answer;
using testhost::RecordedPacket;
using testhost::ScriptRule;
using testhost::TestHost;
using testing::ScratchBlogDatabase;

// An upper limit for one answer; the waits end as soon as the answer is there.
constexpr auto kWait = std::chrono::seconds(120);
constexpr const char* kKey = "vaultkeep";
constexpr const char* kPassed = "Restore drill completed successfully";
constexpr int kTables = 10 + 5;        // the sample blog and the restore hazards
// The tests change values in the live log table but add no rows, so the sum of 19 holds for each
// backup they take of the blog.
constexpr int64_t kCoreRows = 5 + 2 + 12;  // log, user, website

// The keys come in the object's own order, so comparing them with a list checks the order of the
// answer's fields as well as their presence.
std::vector<std::string> keysOf(const json::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// Wall-clock time, as the drill compares it with the creation times written in database names.
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each test gets its own blog database, host, running program and backup directory. A test usually
// makes a backup through the program, starts a drill through the host, and then compares the
// answer with the settings and notifications the host recorded. The scratch databases are checked
// on the server itself.
class RestoreDrillIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_.skipReason());
    // The extra tables go in before any backup is taken, so the program's own dumps contain them
    // and the drill has to restore them too.
    db_.executeScript(testing::kRestoreHazardsSql);
    db_.writeDbProperties(host_);
    testhost::launchProgram(host_, VAULTKEEP_PROGRAM, "vaultkeep-drill-it", plugin_);
    backupDir_ = dir_.path() + "/backups";
    fs::create_directories(backupDir_);
    // The backup run writes to this directory and the drill searches it, so both work on the same
    // files and the tests can replace them.
    setSetting("backupFilePath", backupDir_);
  }

  void TearDown() override {
    // TearDown also runs after a SetUp that was skipped, and then there is no server to ask.
    if (!db_.skipReason().empty()) return;
    // Whatever happened, no drill of this program left its scratch database.
    for (const std::string& name : scratchNames()) {
      EXPECT_FALSE(ScratchBlogDatabase::exists(db_.server(), name)) << name << " was left behind";
    }
  }

  void setSetting(const std::string& key, const json::Json& value) {
    host_.services().setSetting(kKey, key, value);
  }
  // A stored JSON null reads as absent, so a test can check with one call that no value was
  // recorded.
  std::optional<std::string> setting(const std::string& key) {
    auto v = host_.services().setting(kKey, key);
    if (!v || v->is_null()) return std::nullopt;
    return v->get<std::string>();
  }

  // A backup by the program's own backup run; its file name.
  std::string backupNow() {
    std::optional<RecordedPacket> answer = host_.get("/backupNow", kWait);
    // ASSERT can't be used in a function that returns a value, so a missing answer is reported
    // here and the function returns an empty name.
    EXPECT_TRUE(answer) << host_.programStderr();
    if (!answer) return "";
    json::Json r = answer->json();
    EXPECT_EQ(r["success"], true) << r.dump();
    return r["data"].value("fileName", std::string());
  }

  // The plugin id is the one the program was launched under in SetUp.
  json::Json invokeBody() {
    return json::Json{{"pluginId", "vaultkeep-drill-it"},
                      {"capabilityKey", "vaultKeep.restoreDrill"},
                      {"source", "scheduler"}};
  }

  RecordedPacket drill() {
    std::optional<RecordedPacket> answer =
        host_.request("CAPABILITY_INVOKE", ContentType::JSON, BodyValue::json(invokeBody()), kWait);
    EXPECT_TRUE(answer) << host_.programStderr();
    // Without an answer the caller gets an empty packet after the failure is reported, so its own
    // checks still run.
    return answer.value_or(RecordedPacket{});
  }

  // The scratch databases the program's drills made, from its log.
  std::set<std::string> scratchNames() {
    // A set, so a name that the log mentions more than once counts once, and its size is the
    // number of different scratch databases.
    std::set<std::string> names;
    const std::string marker = " into nivra_restore_drill_";
    constexpr size_t kNameLength = 46;
    // With the error code, a log directory that can't be opened gives an empty result instead of
    // an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(host_.scratchDir() + "/log", ec)) {
      std::string log = testutil::readWholeFile(e.path().string());
      for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        // The marker begins with " into ", 6 characters that aren't part of the name; the 46 after
        // them are the whole name.
        names.insert(log.substr(at + 6, kNameLength));
      }
    }
    return names;
  }

  // Checks a passed drill in both places where it shows: the answer sent back and the evidence
  // stored in the settings. The two must agree on file, hash, message and time.
  void expectPassed(const RecordedPacket& answer, const std::string& fileName) {
    EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_SUCCESS) << answer.text();
    json::Json r = answer.json();
    EXPECT_EQ(r["success"], true);
    EXPECT_FALSE(r.contains("errorMessage")) << r.dump();
    const json::Json& data = r["data"];
    // The exact list also proves that notificationError is absent when publishing worked.
    EXPECT_EQ(keysOf(data), (std::vector<std::string>{
                                "startedAt", "completedAt", "fileName", "fileSha256",
                                "restoredTableCount", "restoredCoreRowCount", "message",
                                "notificationSuccess", "notificationChannels"}));
    EXPECT_EQ(data["fileName"], fileName);
    // The hash is over the file as it lies on disk, so for an encrypted backup it covers the
    // encrypted bytes and not the dump inside.
    EXPECT_EQ(data["fileSha256"], SecurityUtils::sha256(testutil::readWholeFile(backupDir_ + "/" + fileName)));
    EXPECT_EQ(data["restoredTableCount"], kTables);
    EXPECT_EQ(data["restoredCoreRowCount"], kCoreRows);
    EXPECT_EQ(data["message"], kPassed);
    EXPECT_EQ(data["notificationSuccess"], true);
    EXPECT_EQ(data["notificationChannels"], json::Json::array({"email"}));
    EXPECT_EQ(setting("backupProtectionLastVerifiedFile"), fileName);
    EXPECT_EQ(setting("backupProtectionLastVerifiedSha256"), data["fileSha256"].get<std::string>());
    EXPECT_EQ(setting("backupProtectionLastVerificationSuccess"), "true");
    EXPECT_EQ(setting("backupProtectionLastVerificationMessage"), kPassed);
    // The settings hold text, so the answer's number is compared in its decimal form.
    EXPECT_EQ(setting("backupProtectionLastVerifiedAt"),
              std::to_string(data["completedAt"].get<int64_t>()));
  }

  // A dump drops and refills tables. Had its statements run in the live database, rows added since
  // or tables lost would show in these counts.
  void expectLiveDatabaseUnchanged() {
    EXPECT_EQ(db_.rowCount("log"), 5);
    EXPECT_EQ(db_.rowCount("website"), 12);
    EXPECT_EQ(db_.rowCount("binkey"), 3);
  }

  // Replaces every backup with one file holding `dump`.
  void onlyBackup(const std::string& name, const std::string& dump) {
    // Removing the whole directory leaves no earlier backup that could be newer than the file
    // under test.
    fs::remove_all(backupDir_);
    fs::create_directories(backupDir_);
    // Binary mode keeps the bytes as given, which encrypted content and dumps with non-UTF-8 data
    // depend on.
    std::ofstream(backupDir_ + "/" + name, std::ios::binary) << dump;
  }

  // Members are destroyed in reverse order, so the database declared first outlives the host that
  // has been using it.
  ScratchBlogDatabase db_;
  TestHost host_;
  json::Json plugin_;
  testutil::ScopedTempDir dir_;
  std::string backupDir_;
};

TEST_F(RestoreDrillIntegrationTest, PlainAndEncryptedBackupsVerify) {
  std::string plain = backupNow();
  ASSERT_EQ(plain.substr(plain.size() - 4), ".sql");
  RecordedPacket first = drill();
  expectPassed(first, plain);
  std::vector<json::Json> sent = host_.services().notifications();
  // Exactly one: the backup before the drill added nothing to this list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["eventType"], "vaultKeep.restoreDrill.completed");
  EXPECT_EQ(sent[0]["title"], "[数据库备份] 恢复验证通过");
  EXPECT_EQ(sent[0]["level"], "info");
  EXPECT_EQ(sent[0]["payload"], (json::Json{{"fileName", plain},
                                            {"fileSha256", first.json()["data"]["fileSha256"]},
                                            {"restoredTableCount", kTables},
                                            {"restoredCoreRowCount", kCoreRows},
                                            {"success", true},
                                            {"message", kPassed}}));

  // The spaces at both ends are part of the password. The backup run and the drill must treat them
  // alike, or the decryption fails.
  setSetting("backupPassword", " drill pass ");
  // Unchanged data would not give a new backup, so one value is changed to get an encrypted file.
  db_.execute("UPDATE `log` SET `click` = 4242 WHERE `logId` = 1");
  std::string encrypted = backupNow();
  ASSERT_EQ(encrypted.substr(encrypted.size() - 14), ".sql.encrypted");
  expectPassed(drill(), encrypted);
  EXPECT_EQ(scratchNames().size(), 2u);
  expectLiveDatabaseUnchanged();
}

// Each row of the drill's failure table: its text as the answer's error and the
// evidence's message, the failure notification, and no scratch database left
// (checked by TearDown for every database the drills made).
TEST_F(RestoreDrillIntegrationTest, EachFailureGivesItsText) {
  // The real name of the live database, needed for the dump that tries to reach out of its scratch
  // database.
  const std::string live = db_.name();
  std::string plain = backupNow();
  // Kept in memory because onlyBackup deletes the files; the cases write them back from here.
  std::string plainDump = testutil::readWholeFile(backupDir_ + "/" + plain);
  setSetting("backupPassword", "secret");
  std::string encrypted = backupNow();  // the same data: encrypted twin not made
  // The changed value makes the next run write a new file, this time encrypted with the password
  // "secret".
  db_.execute("UPDATE `log` SET `click` = 77 WHERE `logId` = 2");
  encrypted = backupNow();
  ASSERT_EQ(encrypted.substr(encrypted.size() - 14), ".sql.encrypted");
  std::string encryptedBytes = testutil::readWholeFile(backupDir_ + "/" + encrypted);
  setSetting("backupPassword", "");

  // Returns a step that writes a settings file with just these entries, so a key left out is
  // really missing. The entries are copied into the step, as it runs only after this call has
  // returned.
  auto properties = [&](std::vector<std::pair<std::string, std::string>> entries) {
    return [this, entries] { host_.services().writeDbProperties(entries); };
  };
  const std::string url = db_.jdbcUrl();
  // The arrange step starts from a working setup and breaks one thing. hasFile tells whether the
  // drill had already chosen a backup when it failed, and so whether the answer names a file and
  // its hash.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;  // exact, or the start when `prefixOnly`
    bool prefixOnly = false;
    bool hasFile = true;
  };
  // The rows show the order of the steps: the backup settings are read first, then the file is
  // chosen, and only then do the database settings matter. So a missing jdbcUrl still reports a
  // file, while refused settings don't.
  const Case cases[] = {
      {"no backup", [&] { onlyBackup("notes.txt", "not a backup"); },
       "No database backup is available for restore verification", false, false},
      {"no database settings", [&] { host_.services().setDbPropertiesPath(std::nullopt); },
       "Database configuration is unavailable"},
      {"settings refused",
       [&] {
         host_.script(ScriptRule{"GET_WEBSITE",
                                 [](const json::Json& b) {
                                   // Matches only the request that asks for these two keys
                                   // together, so reading the notification channels isn't affected
                                   // by this rule.
                                   return b.value("key", "") == "backupPassword,backupFilePath";
                                 },
                                 Answer::error(), 1});
       },
       "some error", false, false},
      {"no jdbcUrl", properties({{"user", db_.user()}}), "jdbcUrl is required"},
      {"no user", properties({{"jdbcUrl", url}}), "database user is required"},
      {"not a MySQL URL", properties({{"jdbcUrl", "jdbc:mariadb://127.0.0.1/x"}, {"user", "u"}}),
       "Only MySQL JDBC URLs are supported by restore drill"},
      {"empty URL", properties({{"jdbcUrl", ""}, {"user", "u"}}),
       "Only MySQL JDBC URLs are supported by restore drill"},
      {"connection refused",
       properties({{"jdbcUrl", "jdbc:mysql://127.0.0.1:1/blog"}, {"user", "u"}, {"password", "p"}}),
       "Can't connect to server on '127.0.0.1'", true},
      {"wrong credentials",
       properties({{"jdbcUrl", url}, {"user", db_.user()}, {"password", "wrong"}}),
       "Access denied for user '" + db_.user() + "'", true},
      {"encrypted without a password",
       [&] { onlyBackup(encrypted, encryptedBytes); },
       "Backup password is required to verify the encrypted backup"},
      {"encrypted with another password",
       [&] {
         // The bytes were encrypted with "secret", so any other password has to fail.
         onlyBackup(encrypted, encryptedBytes);
         setSetting("backupPassword", "not the one");
       },
       "Bad encrypted data: wrong length or padding"},
      {"encrypted and damaged",
       [&] {
         // The password is the right one here, so the error comes from the missing last 16 bytes
         // alone.
         onlyBackup(encrypted, encryptedBytes.substr(0, encryptedBytes.size() - 16));
         setSetting("backupPassword", "secret");
       },
       "Bad encrypted data: wrong length or padding"},
      {"open quote at the end",
       [&] { onlyBackup("b.sql", plainDump + "\nINSERT INTO `log` VALUES ('open"); },
       "MySQL dump contains an unterminated quote or comment"},
      {"DELIMITER", [&] { onlyBackup("b.sql", plainDump + "\nDELIMITER ;;\n"); },
       "Unsupported statement in restore drill: DELIMITER"},
      {"a table of another database",
       [&] {
         // The statement names a real table of the live blog. If the drill ran it instead of
         // refusing it, the website count checked at the end of the test would no longer be 12.
         onlyBackup("b.sql", "CREATE TABLE `t` (`a` int);\nDROP TABLE IF EXISTS `" + live +
                                 "`.`website`;\n");
       },
       "Unsupported statement in restore drill: DROP TABLE IF EXISTS `" + text::toUpperAscii(live) +
           "`.`WEBSITE`"},
      {"a SET beyond the session",
       [&] { onlyBackup("b.sql", "SET GLOBAL max_connections = 3;\n"); },
       "Unsupported statement in restore drill: SET GLOBAL MAX_CONNECTIONS = 3"},
      {"nothing to run",
       [&] { onlyBackup("b.sql", "-- nothing\nCREATE DATABASE x;\nUSE x;\n/*!40101 SET NAMES utf8 */;"); },
       "Backup contains no restorable SQL statements"},
      {"refused by the server",
       [&] { onlyBackup("b.sql", "CREATE TABLE `t` (`a` int);\nINSERT INTO `nope` VALUES (1);\n"); },
       "Table '", true},
      {"no table", [&] { onlyBackup("b.sql", "SET @a = 1;\n"); }, "Restore drill produced no tables"},
      {"a core table missing",
       [&] { onlyBackup("b.sql", "CREATE TABLE `log` (`a` int);\nCREATE TABLE `user` (`a` int);\n"); },
       "Restored backup is missing core table: website"},
  };
  // The host's list grows through the whole test, so each case is measured against a running total
  // and must add exactly one notification.
  size_t notifications = host_.services().notifications().size();
  for (const Case& c : cases) {
    // Puts the settings file, password and backup back in order after the previous case, so that
    // each case fails for its own reason only. This must come before arrange, which would
    // otherwise be undone.
    db_.writeDbProperties(host_);
    setSetting("backupPassword", "");
    onlyBackup(plain, plainDump);
    c.arrange();
    RecordedPacket answer = drill();
    EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_ERROR) << c.name;
    json::Json r = answer.json();
    std::string error = r.value("errorMessage", std::string());
    // Some texts come from the server or the client library and end in details such as a host or
    // table name, so only their start is fixed.
    if (c.prefixOnly) {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.message) << c.name;
    }
    // From here on one text is followed through the answer's data, the stored evidence and the
    // notification; all have to carry the same reason.
    EXPECT_EQ(r["data"]["message"], error) << c.name;
    EXPECT_EQ(r["data"].contains("fileName"), c.hasFile) << c.name << ": " << r.dump();
    EXPECT_EQ(r["data"].contains("fileSha256"), c.hasFile) << c.name;
    EXPECT_EQ(setting("backupProtectionLastVerificationSuccess"), "false") << c.name;
    EXPECT_EQ(setting("backupProtectionLastVerificationMessage"), error) << c.name;
    std::vector<json::Json> sent = host_.services().notifications();
    // The total is raised in the comparison itself. ASSERT is needed, because the checks below
    // read the last element.
    ASSERT_EQ(sent.size(), ++notifications) << c.name;
    EXPECT_EQ(sent.back()["eventType"], "vaultKeep.restoreDrill.failed") << c.name;
    EXPECT_EQ(sent.back()["payload"]["message"], error) << c.name;
    // A scripted refusal must not reach the drill of the next case.
    host_.clearScript();
  }
  // A lower bound, since cases without a backup, usable settings or a connection never get as far
  // as a database. It also shows that the log search finds names, without which the check in
  // TearDown would pass on an empty set.
  EXPECT_GE(scratchNames().size(), 9u) << "the drills that reached the server made their databases";
  expectLiveDatabaseUnchanged();
}

// Clean-up of earlier drills' databases: older than 24 hours are dropped; younger
// ones and names that only share the prefix stay. (The exact boundary: the
// restore library's database test.)
TEST_F(RestoreDrillIntegrationTest, StaleScratchDatabasesAreDropped) {
  // Random, so that runs sharing one server don't collide, and the right length for a well-formed
  // name.
  const std::string hex = IdUtil::randomHex(12);
  const int64_t now = nowMillis();
  // 25 hours old, an hour past the limit, while the next name is 1 hour old. The wide margins keep
  // the result independent of how long the backup and the drill take.
  const std::string stale = "nivra_restore_drill_" + std::to_string(now - 86400000 - 3600000) + "_" + hex;
  const std::string young = "nivra_restore_drill_" + std::to_string(now - 3600000) + "_" + hex;
  // Has the prefix but no creation time after it, so its age can't be judged and it has to stay.
  const std::string plainWord = "nivra_restore_drill_keep" + hex;
  for (const std::string& n : {stale, young, plainWord}) db_.execute("CREATE DATABASE `" + n + "`");
  backupNow();
  EXPECT_EQ(drill().status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_FALSE(ScratchBlogDatabase::exists(db_.server(), stale));
  EXPECT_TRUE(ScratchBlogDatabase::exists(db_.server(), young));
  EXPECT_TRUE(ScratchBlogDatabase::exists(db_.server(), plainWord));
  // The test made these two itself and TearDown looks only at names from the program's log, so
  // they are dropped here. The checks above use EXPECT so that this line is still reached when one
  // fails.
  for (const std::string& n : {young, plainWord}) db_.execute("DROP DATABASE `" + n + "`");
}

TEST_F(RestoreDrillIntegrationTest, EvidenceRefusedAfterAGoodDrillIsAFailure) {
  std::string plain = backupNow();
  // Scripted after the backup, so only the drill's own attempt to store its evidence is refused.
  host_.script("SET_WEBSITE", Answer::error());
  RecordedPacket answer = drill();
  EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_ERROR);
  json::Json r = answer.json();
  // The drill's own message stays in front and the evidence error follows it, so the reader can
  // see that the restore itself worked.
  const std::string message =
      "Restore drill completed successfully; Failed to record restore verification evidence: "
      "some error";
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["errorMessage"], message);
  EXPECT_EQ(r["data"]["message"], message);
  EXPECT_EQ(r["data"]["fileName"], plain);
  // The figures of the good restore are kept although the outcome is now a failure.
  EXPECT_EQ(r["data"]["restoredTableCount"], kTables);
  EXPECT_EQ(r["data"]["notificationChannels"], json::Json::array({"email"}));
  std::vector<json::Json> sent = host_.services().notifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["eventType"], "vaultKeep.restoreDrill.failed");
  // With the write refused, no verified file may be on record.
  EXPECT_FALSE(setting("backupProtectionLastVerifiedFile"));
}

TEST_F(RestoreDrillIntegrationTest, ARefusedNotificationKeepsTheDrillsOutcome) {
  // The list is stored as one text with a space after the comma; the answer below gives it as
  // separate names in the same order.
  setSetting("notificationSuccessChannels", "sms, email");
  std::string plain = backupNow();
  // Switched off after the backup and before the drill, so the refusal meets the drill's
  // notification.
  host_.services().setNotificationsAccepted(false);
  RecordedPacket answer = drill();
  EXPECT_EQ(answer.status, MsgPacketStatus::RESPONSE_SUCCESS) << answer.text();
  json::Json r = answer.json();
  EXPECT_EQ(r["success"], true);
  EXPECT_FALSE(r.contains("errorMessage"));
  const json::Json& data = r["data"];
  std::vector<std::string> keys = keysOf(data);
  // Keeps end() - 3 within the list.
  ASSERT_GE(keys.size(), 3u);
  // The error stands between the outcome and the channels, and the keys before these three are not
  // checked here.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"notificationSuccess", "notificationError",
                                      "notificationChannels"}));
  EXPECT_EQ(data["notificationSuccess"], false);
  EXPECT_EQ(data["notificationError"], "notification publish failed RESPONSE_ERROR");
  EXPECT_EQ(data["notificationChannels"], json::Json::array({"sms", "email"}));
  // The evidence was stored as a success, untouched by the refused notification.
  EXPECT_EQ(setting("backupProtectionLastVerificationSuccess"), "true");
}

// Two drills at once: each its own scratch database, neither disturbs the other.
TEST_F(RestoreDrillIntegrationTest, TwoDrillsAtOnceBothPass) {
  std::string plain = backupNow();
  std::set<int32_t> ids;
  // Sending doesn't wait for an answer, so the second request goes out without waiting for the
  // first drill to finish.
  for (int i = 0; i < 2; ++i) {
    ids.insert(host_.send("CAPABILITY_INVOKE", ContentType::JSON, BodyValue::json(invokeBody())));
  }
  // The host records requests as well as answers, so only packets that answer one of the two ids
  // count. The list is built anew on each call, because answers keep arriving.
  auto answers = [&] {
    std::vector<RecordedPacket> out;
    for (const RecordedPacket& p : host_.received("CAPABILITY_INVOKE")) {
      if (!p.isRequest() && ids.count(p.msgId)) out.push_back(p);
    }
    return out;
  };
  ASSERT_TRUE(host_.waitFor([&] { return answers().size() == 2; }, kWait)) << host_.programStderr();
  for (const RecordedPacket& a : answers()) {
    EXPECT_EQ(a.status, MsgPacketStatus::RESPONSE_SUCCESS) << a.text();
    // All 19 core rows in each result show that neither drill lost tables or rows to the other.
    EXPECT_EQ(a.json()["data"]["restoredCoreRowCount"], kCoreRows);
  }
  // Two different names, even if both drills started in the same millisecond.
  EXPECT_EQ(scratchNames().size(), 2u);
  expectLiveDatabaseUnchanged();
}

}  // namespace
}  // namespace nivra::vaultkeep
