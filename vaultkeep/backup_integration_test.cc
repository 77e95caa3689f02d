// The real vaultkeep executable backing up a real MariaDB database through the
// stand-in host: naming, change detection, encryption readable by openssl,
// retention, history (and a history read that fails), evidence, the scheduled
// capability with its upload and notifications, the failures that store nothing,
// and overlapping runs that take turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <fstream>
#include <sstream>

#include "session/base/security.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"
#include "vaultkeep/testing/mysqldump_run.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using testhost::RecordedPacket;
using testhost::TestHost;
using testing::ScratchBlogDatabase;

// Upper bound for one wait on the program, not a delay: an answer that comes sooner ends the wait
// at once. The burst test at the end sets its own longer bound because its backups queue up.
constexpr auto kWait = std::chrono::seconds(60);
// Settings are stored under this key, while the capability calls name the plugin by the id given
// at launch, "vaultkeep-backup-it". The two are not interchangeable.
constexpr const char* kKey = "vaultkeep";

// What the backup should hold: the dump program's own output without its
// completion line.
std::string expectedDump(const ScratchBlogDatabase& db, const std::string& scratch) {
  // The reference lies in the scratch directory, beside the backup directory and not inside it, so
  // it never disturbs the file listings the tests compare.
  std::string raw = scratch + "/reference.sql";
  testing::DumpRun run = testing::runMysqldump(db.server(), db.name(), raw);
  EXPECT_TRUE(run.status.success()) << run.errorOutput;
  std::string out;
  // Each piece gets back the line feed that split() took away. "a\nb\n" splits into "a", "b" and
  // "", which rebuild to "a\nb\n\n"; the check at the end then drops the extra line feed.
  for (const std::string& line : text::split(testutil::readWholeFile(raw), "\n")) {
    if (line.rfind("-- Dump completed on", 0) == 0) continue;
    out += line + "\n";
  }
  fs::remove(raw);
  // split() gives a last empty piece after the final line feed.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

// Starts a fresh database, host and program for each test. Settings and database properties are
// changed directly in the host's services, backups are started by packets, and the results are
// read back from the answer, the host's records and the backup directory.
class BackupIntegrationTest : public ::testing::Test {
 protected:
  // The database properties are written before the launch, so they exist whenever the program
  // first asks. programArgs() and programEnv() are called here and not in a constructor, where a
  // derived class's override would not yet be reached. A failed ASSERT ends SetUp and gtest then
  // skips the test body.
  void SetUp() override {
    if (!db_.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_.skipReason());
    db_.writeDbProperties(host_);
    host_.launch(VAULTKEEP_PROGRAM, "vaultkeep-backup-it", programArgs(), programEnv());
    std::optional<json::Json> description = host_.waitForRegistration(kWait);
    ASSERT_TRUE(description) << host_.programStderr();
    plugin_ = *description;
    backupDir_ = dir_.path() + "/backups";
    setSetting("backupFilePath", backupDir_);
  }

  // Added to the program's command line and to its environment.
  virtual std::vector<std::string> programArgs() { return {}; }
  virtual std::vector<std::pair<std::string, std::string>> programEnv() { return {}; }

  // Writes straight into the host's store, past the program. The running program picks the value
  // up on its next backup, which is how the tests switch passwords without a restart.
  void setSetting(const std::string& key, const json::Json& value) {
    host_.services().setSetting(kKey, key, value);
  }
  // An absent setting and a stored null both come back as nullopt. Other values are expected to be
  // strings, which is why times and counts are compared as text.
  std::optional<std::string> setting(const std::string& key) {
    auto v = host_.services().setting(kKey, key);
    if (!v || v->is_null()) return std::nullopt;
    return v->get<std::string>();
  }
  // The history is one setting holding JSON text, newest entry first; a missing setting reads as
  // an empty list. Tests that store text which is not JSON compare setting("syncHistory") instead,
  // since this would fail to parse it.
  json::Json history() { return json::parse(setting("syncHistory").value_or("[]")); }

  // Runs a manual backup over HTTP and returns the body. A failed backup also arrives with
  // RESPONSE_SUCCESS, so callers must look at "success" in the body; only a missing answer gives a
  // null Json.
  json::Json backupNow() {
    std::optional<RecordedPacket> answer = host_.get("/backupNow", kWait);
    EXPECT_TRUE(answer) << host_.programStderr();
    if (!answer) return json::Json();
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
    return answer->json();
  }

  // Returns the whole packet and not just its body, because a scheduled run reports failure in the
  // packet status as well, unlike a manual one.
  std::optional<RecordedPacket> invokeBackup() {
    return host_.request("CAPABILITY_INVOKE", ContentType::JSON,
                         BodyValue::json(json::Json{{"pluginId", "vaultkeep-backup-it"},
                                                    {"capabilityKey", "vaultKeep.backup"},
                                                    {"source", "scheduler"}}),
                         kWait);
  }

  // Any change of the data changes the dump.
  void change(int n) { db_.execute("UPDATE log SET click = " + std::to_string(1000 + n)); }

  // Members are destroyed in reverse order, so the host goes before the database that its program
  // dumps.
  ScratchBlogDatabase db_;
  TestHost host_;
  json::Json plugin_;
  testutil::ScopedTempDir dir_;
  // Only the path is set up, not the directory: the first backup has to succeed although nothing
  // exists there yet.
  std::string backupDir_;
};

// Three manual runs on one database: the first must store, the second must find that file again,
// the third must store beside it. The later checks on counts and history depend on exactly these
// three runs.
TEST_F(BackupIntegrationTest, StoresThenSkipsUnchangedThenStoresChanges) {
  json::Json first = backupNow();
  ASSERT_EQ(first["success"], true) << first.dump();
  const json::Json& data = first["data"];
  std::string name = data["fileName"];
  EXPECT_TRUE(name.rfind(db_.name() + "_", 0) == 0) << name;
  // Pins the exact length: database name, underscore, 14 characters, a separator, 32 characters
  // and the four of ".sql". A database name of ten characters gives 62.
  ASSERT_EQ(name.size(), db_.name().size() + 1 + 14 + 1 + 32 + 4) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".sql");
  EXPECT_EQ(data["newFile"], true);
  EXPECT_EQ(data["filesCount"], 1);
  EXPECT_EQ(data["message"], "Manual backup completed successfully");
  std::string path = backupDir_ + "/" + name;
  std::string stored = testutil::readWholeFile(path);
  // The reported hash covers the bytes of the file on disk, so it can be checked later against the
  // file alone.
  EXPECT_EQ(data["fileSha256"], SecurityUtils::sha256(stored));
  // The reference dump is taken now, after the backup. The two can be equal only because nothing
  // has changed the data in between.
  EXPECT_EQ(stored, expectedDump(db_, dir_.path())) << "the dump's bytes changed";
  EXPECT_NE(stored.find("CREATE TABLE"), std::string::npos);
  // The completion line carries the time of the dump. Left in, it would make two dumps of the same
  // data differ and the skip below could not work.
  EXPECT_EQ(stored.find("-- Dump completed on"), std::string::npos);
  // The evidence settings must agree with the answer. They are kept as strings, so the numeric
  // completedAt is converted before the comparison.
  EXPECT_EQ(setting("backupProtectionLastBackupFile"), name);
  EXPECT_EQ(setting("backupProtectionLastBackupSha256"), data["fileSha256"].get<std::string>());
  EXPECT_EQ(setting("backupProtectionLastBackupAt"), std::to_string(data["completedAt"].get<int64_t>()));

  json::Json second = backupNow();
  ASSERT_EQ(second["success"], true) << second.dump();
  // A skipped run still succeeds and names the existing file that matched; the listing below
  // proves that no second copy was written.
  EXPECT_EQ(second["data"]["newFile"], false);
  EXPECT_EQ(second["data"]["fileName"], name);
  EXPECT_EQ(second["data"]["message"], "Backup skipped, no database changes detected");
  EXPECT_EQ(second["data"]["filesCount"], 1);
  EXPECT_EQ(testutil::fileNames(backupDir_), std::vector<std::string>{name});

  change(1);
  json::Json third = backupNow();
  ASSERT_EQ(third["success"], true) << third.dump();
  EXPECT_EQ(third["data"]["newFile"], true);
  EXPECT_NE(third["data"]["fileName"], name);
  EXPECT_EQ(third["data"]["filesCount"], 2);

  // Skipped runs are recorded too, hence three entries for two files. Index 0 is the third run and
  // index 1 the skipped second one.
  json::Json h = history();
  ASSERT_EQ(h.size(), 3u) << h.dump();
  EXPECT_EQ(h[0]["message"], "Manual backup completed successfully");
  EXPECT_EQ(h[1]["message"], "Backup skipped, no database changes detected");
  EXPECT_EQ(h[0]["success"], true);
  EXPECT_EQ(h[0]["filesCount"], 2);
  // Nineteen characters is the length of a time such as "2024-01-01 02:00:00": ten for the date, a
  // space and eight for the time.
  EXPECT_EQ(h[0]["time"].get<std::string>().size(), 19u);
  // A manual backup neither uploads nor notifies.
  EXPECT_TRUE(host_.services().uploads().empty());
  EXPECT_TRUE(host_.services().notifications().empty());
  // No temporary dump or option file is left in the program's tmp/.
  for (const std::string& n : testutil::fileNames(host_.scratchDir() + "/tmp")) {
    // Subdirectories may stay, but any plain file here would be a leftover of a run.
    EXPECT_TRUE(fs::is_directory(host_.scratchDir() + "/tmp/" + n)) << n;
  }
}

TEST_F(BackupIntegrationTest, EncryptedBackupsDecryptWithOpensslAndAreMatched) {
  const std::string password = "p@ss w0rd";
  setSetting("backupPassword", password);
  json::Json first = backupNow();
  ASSERT_EQ(first["success"], true) << first.dump();
  std::string name = first["data"]["fileName"];
  // ".sql.encrypted" is 4 + 10 = 14 characters.
  ASSERT_EQ(name.substr(name.size() - 14), ".sql.encrypted");
  // The AES-256 key is the MD5 of the password written as 32 hex characters, those characters
  // being the 32 key bytes; the first 16 of them are the IV. openssl wants -K and -iv in hex, so
  // the text is hex encoded once more: a leading "a" is passed as "61", giving 64 digits for the
  // key and 32 for the IV.
  std::string hex = SecurityUtils::md5(std::string_view(password));
  std::string out = dir_.path() + "/decrypted.sql";
  std::string command = "openssl enc -d -aes-256-cbc -K " + toHexLower(hex) + " -iv " +
                        toHexLower(hex.substr(0, 16)) + " -in " + backupDir_ + "/" + name +
                        " -out " + out;
  // Asserted, so that a failed decryption stops here instead of comparing a missing or partial
  // output file.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testutil::readWholeFile(out), expectedDump(db_, dir_.path()));
  fs::remove(out);

  // Change detection has to work on encrypted files as well: same data and same password lead back
  // to the same file.
  json::Json again = backupNow();
  EXPECT_EQ(again["data"]["newFile"], false) << again.dump();
  EXPECT_EQ(again["data"]["fileName"], name);

  // Another password cannot read the old file: a new encrypted file.
  setSetting("backupPassword", "other");
  json::Json other = backupNow();
  EXPECT_EQ(other["data"]["newFile"], true) << other.dump();
  EXPECT_EQ(testutil::fileNames(backupDir_).size(), 2u);

  // Encryption off: no plain twin yet, so a plain file; then on again with a
  // password whose file exists: matched.
  setSetting("backupPassword", "");
  json::Json plain = backupNow();
  EXPECT_EQ(plain["data"]["newFile"], true);
  std::string plainName = plain["data"]["fileName"];
  EXPECT_EQ(plainName.substr(plainName.size() - 4), ".sql");
  // No file was ever encrypted with "third". What matches is the plain file stored just before, so
  // the answer names the .sql file and nothing new is written.
  setSetting("backupPassword", "third");
  json::Json twin = backupNow();
  EXPECT_EQ(twin["data"]["newFile"], false) << "an identical plain backup exists";
  EXPECT_EQ(twin["data"]["fileName"], plainName);
  // One file for the first password, one for "other" and one plain.
  EXPECT_EQ(testutil::fileNames(backupDir_).size(), 3u);
}

TEST_F(BackupIntegrationTest, KeepsTheNewestTwentyAndFifteenHistoryEntries) {
  // Created here, ahead of the program, only so that a foreign file can be placed in it. That file
  // must be neither counted nor deleted by the retention.
  fs::create_directories(backupDir_);
  std::ofstream(backupDir_ + "/notes.txt") << "not a backup";
  std::vector<std::string> made;
  // 25 runs go past both limits, 20 files and 15 history entries. Every run changes the data
  // first, since a skipped run would add no file.
  for (int i = 0; i < 25; ++i) {
    change(i);
    json::Json r = backupNow();
    ASSERT_EQ(r["success"], true) << r.dump();
    made.push_back(r["data"]["fileName"]);
    // The count is taken after old files are removed and leaves out notes.txt: run 0 reports 1,
    // run 19 reports 20 and run 20 still reports 20.
    EXPECT_EQ(r["data"]["filesCount"], std::min(i + 1, 20));
  }
  // The survivors are runs 5 to 24. made is in run order, so the names are sorted to compare with
  // the directory listing, and sorted again once notes.txt is among them.
  std::vector<std::string> kept(made.end() - 20, made.end());
  std::sort(kept.begin(), kept.end());
  kept.push_back("notes.txt");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testutil::fileNames(backupDir_), kept);
  EXPECT_EQ(history().size(), 15u);
}

TEST_F(BackupIntegrationTest, ScheduledBackupUploadsAndNotifies) {
  std::optional<RecordedPacket> answer = invokeBackup();
  ASSERT_TRUE(answer) << host_.programStderr();
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS) << answer->text();
  json::Json result = answer->json();
  EXPECT_EQ(result["success"], true);
  EXPECT_FALSE(result.contains("errorMessage"));
  const json::Json& data = result["data"];
  std::string name = data["fileName"];
  // Compares the fields in the order they arrive, so both the set and its order are fixed. The
  // hash and completion time that a manual answer carries do not belong here.
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"filesCount", "fileName", "newFile", "message",
                                            "notificationSuccess", "notificationChannels"}));
  EXPECT_EQ(data["message"], "Scheduled backup completed successfully");
  EXPECT_EQ(data["notificationChannels"], json::Json::array({"email"}));

  // The upload is a separate call to the host and may be recorded later than the answer, so it is
  // waited for.
  ASSERT_TRUE(host_.waitFor([&] { return !host_.services().serviceCalls().empty(); }, kWait));
  std::vector<testhost::ServiceCall> calls = host_.services().serviceCalls();
  ASSERT_EQ(calls.size(), 1u);
  std::string path = backupDir_ + "/" + name;
  // The upload takes a single string per file: the local path, a comma, then the target as
  // database name, slash and file name.
  EXPECT_EQ(calls[0].params, (json::Json{{"fileInfo", {path + "," + db_.name() + "/" + name}},
                                         {"name", "uploadToPrivateService"}}));

  // No wait is needed here: the answer already reports notificationSuccess, so the host has dealt
  // with the notification by then.
  std::vector<json::Json> sent = host_.services().notifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["eventType"], "vaultKeep.backup.completed");
  EXPECT_EQ(sent[0]["title"], "[数据库备份] Scheduled backup completed successfully");
  EXPECT_EQ(sent[0]["sourcePluginName"], "vaultkeep");
  EXPECT_EQ(sent[0]["payload"], (json::Json{{"fileName", name}, {"filesCount", 1}, {"newFile", true},
                                            {"message", "Scheduled backup completed successfully"}}));
  EXPECT_NE(sent[0]["content"].get<std::string>().find(name), std::string::npos);

  // Unchanged: no upload, still a notification and fresh evidence.
  std::optional<RecordedPacket> again = invokeBackup();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->json()["data"]["newFile"], false);
  EXPECT_EQ(again->json()["data"]["message"], "Backup skipped, no database changes detected");
  EXPECT_EQ(host_.services().notifications().size(), 2u);
  // Still the one call from the first run, while the notifications went up to two.
  EXPECT_EQ(host_.services().serviceCalls().size(), 1u);
  EXPECT_EQ(setting("backupProtectionLastBackupFile"), name);

  // Refused notifications turn a good backup into an error answer.
  host_.services().setNotificationsAccepted(false);
  // With changed data the run stores a new file. The error answer must still report it with
  // newFile true, so a failed notification does not hide a backup that exists.
  change(1);
  std::optional<RecordedPacket> refused = invokeBackup();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, MsgPacketStatus::RESPONSE_ERROR);
  json::Json r = refused->json();
  EXPECT_EQ(r["errorMessage"], "数据库备份通知发布失败：notification publish failed RESPONSE_ERROR");
  EXPECT_EQ(r["data"]["notificationSuccess"], false);
  EXPECT_EQ(r["data"]["notificationChannels"], json::Json::array({"email"}));
  EXPECT_EQ(r["data"]["newFile"], true);
}

// Each failure stores nothing, leaves the evidence alone and is recorded.
TEST_F(BackupIntegrationTest, FailuresStoreNothing) {
  // arrange changes what the host tells the program about the database and stays in force until
  // the next case replaces it. messageStart is only a prefix, because the dump program's own error
  // text follows it.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string messageStart;
  };
  std::string missing = dir_.path() + "/missing/db.properties";
  const Case cases[] = {
      {"wrong password",
       [&] {
         host_.services().writeDbProperties(
             {{"jdbcUrl", db_.jdbcUrl()}, {"user", db_.user()}, {"password", "wrong"}});
       },
       "Manual backup failed: mysqldump failed (exit status 2): "},
      {"stopped server",
       [&] {
         // Nothing is expected to listen on port 1, so the connection fails. The dump program
         // exits with 2 here just as for a wrong password, hence the same message start.
         host_.services().writeDbProperties({{"jdbcUrl", "jdbc:mysql://127.0.0.1:1/" + db_.name()},
                                             {"user", db_.user()},
                                             {"password", db_.password()}});
       },
       "Manual backup failed: mysqldump failed (exit status 2): "},
      {"missing properties file", [&] { host_.services().setDbPropertiesPath(missing); },
       "Manual backup failed: Unable to read " + missing},
      {"option-like database name",
       [&] {
         // A name starting with "--" would be read by mysqldump as an option, here one that dumps
         // every database. The message shows that it is refused before the dump program runs.
         host_.services().writeDbProperties({{"jdbcUrl", "jdbc:mysql://127.0.0.1:3306/--all-databases"},
                                             {"user", db_.user()},
                                             {"password", db_.password()}});
       },
       "Manual backup failed: Invalid database name"},
      {"bad URL",
       [&] {
         // The space makes the URL itself unacceptable. This message has no "Manual backup failed:
         // " in front, unlike the others. The scheduled run after the loop relies on this case
         // being the last.
         host_.services().writeDbProperties(
             {{"jdbcUrl", "jdbc:mysql://127.0.0.1:3306/a b"}, {"user", "u"}, {"password", "p"}});
       },
       "jdbcUrl error: "},
  };
  for (const Case& c : cases) {
    c.arrange();
    json::Json r = backupNow();
    EXPECT_EQ(r["success"], false) << c.name << ": " << r.dump();
    std::string message = r.value("message", "");
    // The answer puts "手动备份失败: " before the message, while the history keeps the message without
    // it; the last check of the loop ties the two together.
    EXPECT_EQ(message.rfind("手动备份失败: " + c.messageStart, 0), 0u) << c.name << ": " << message;
    EXPECT_EQ(message.find(db_.password()), std::string::npos) << c.name;
    EXPECT_TRUE(testutil::fileNames(backupDir_).empty()) << c.name;
    // No run in this test has succeeded, so the evidence must still be absent, not merely
    // unchanged.
    EXPECT_FALSE(setting("backupProtectionLastBackupFile")) << c.name;
    json::Json h = history();
    ASSERT_FALSE(h.empty()) << c.name;
    EXPECT_EQ(h[0]["success"], false) << c.name;
    EXPECT_EQ(h[0]["filesCount"], 0) << c.name;
    EXPECT_EQ("手动备份失败: " + h[0]["message"].get<std::string>(), message) << c.name;
  }

  // Scheduled: an error answer with the failure notification.
  std::optional<RecordedPacket> answer = invokeBackup();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  json::Json r = answer->json();
  // The properties of the last case, the bad URL, are still in force and cause this failure.
  EXPECT_EQ(r["errorMessage"].get<std::string>().rfind("jdbcUrl error: ", 0), 0u) << r.dump();
  EXPECT_EQ(r["data"]["failureNotificationSuccess"], true);
  EXPECT_EQ(r["data"]["failureNotificationChannels"], json::Json::array({"email"}));
  std::vector<json::Json> sent = host_.services().notifications();
  // Exactly one: the manual failures in the loop sent no notification.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["eventType"], "vaultKeep.backup.failed");
  EXPECT_EQ(sent[0]["title"], "[数据库备份] 执行失败");
  EXPECT_TRUE(host_.services().serviceCalls().empty());

  // The password is in no log line of the program.
  for (const std::string& n : testutil::fileNames(host_.scratchDir() + "/log")) {
    std::string log = testutil::readWholeFile(host_.scratchDir() + "/log/" + n);
    EXPECT_EQ(log.find(db_.password()), std::string::npos) << n;
  }
}

// The dump program on the program's PATH is a wrapper around the real one that stays
// a while and notes every dump started while another is still running.
class OverlappingRunsTest : public BackupIntegrationTest {
 protected:
  // SetUp calls this just before the launch, so the wrapper is in place when the program starts.
  // mkdir either creates the directory or fails in one step, so of two overlapping dumps only one
  // gets "mine" and the other leaves a note. The sleep widens the window for an overlap, only the
  // creator removes the marker, and the real exit status is passed on. A call without arguments is
  // no dump and goes straight through.
  std::vector<std::pair<std::string, std::string>> programEnv() override {
    // Looked up on the test's own PATH and called by that path in the script; a bare "mysqldump"
    // would find the wrapper again.
    std::string real = testing::findOnPath("mysqldump");
    std::string bin = dir_.path() + "/bin";
    std::string running = dir_.path() + "/running";
    fs::create_directories(bin);
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before it is made executable and run.
    std::ofstream(bin + "/mysqldump")
        << "#!/bin/sh\n"
        << "[ $# -eq 0 ] && exec '" << real << "'\n"
        << "if mkdir '" << running << "' 2>/dev/null; then mine=1; else echo overlap >> '"
        << overlaps() << "'; fi\n"
        << "sleep 0.3\n"
        << "'" << real << "' \"$@\"; status=$?\n"
        << "[ -n \"$mine\" ] && rmdir '" << running << "'\n"
        << "exit $status\n";
    fs::permissions(bin + "/mysqldump", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The wrapper's directory comes first so that it is found ahead of the real program; the rest
    // stays for the tools the script needs.
    return {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}};
  }
  // The file appears only when two dumps overlapped, so its mere existence is the failure.
  std::string overlaps() const { return dir_.path() + "/overlaps"; }
};

// Manual and scheduled runs started together on an unchanged database take turns:
// the first stores the dump, every later one finds that file and is skipped.
TEST_F(OverlappingRunsTest, TakeTurnsAndStoreOneFile) {
  HttpRequestInfo info;
  info.uri = "/backupNow";
  info.httpMethod = HttpMethod::GET;
  info.header = json::StringMap<std::string>{};
  info.param = json::StringMap<std::vector<std::string>>{};
  std::set<int32_t> manual, scheduled;
  for (int i = 0; i < 2; ++i) {
    // send() returns the message id without waiting for the answer, so all the requests are under
    // way together.
    manual.insert(host_.send("HTTP_METHOD", ContentType::JSON, BodyValue::record(info)));
    scheduled.insert(host_.send(
        "CAPABILITY_INVOKE", ContentType::JSON,
        BodyValue::json(json::Json{{"pluginId", "vaultkeep-backup-it"},
                                   {"capabilityKey", "vaultKeep.backup"},
                                   {"source", "scheduler"}})));
  }
  std::vector<json::Json> runs;
  auto answered = [&] {
    // The condition is evaluated repeatedly, so the list is rebuilt each time; otherwise answers
    // seen earlier would be counted again. Requests coming from the program are passed over.
    runs.clear();
    for (const RecordedPacket& p : host_.received()) {
      if (p.isRequest()) continue;
      if (manual.count(p.msgId) && p.method == "HTTP_METHOD") runs.push_back(p.json()["data"]);
      if (scheduled.count(p.msgId) && p.method == "CAPABILITY_INVOKE") runs.push_back(p.json()["data"]);
    }
    return runs.size() == manual.size() + scheduled.size();
  };
  ASSERT_TRUE(host_.waitFor(answered, kWait)) << runs.size() << " answered; " << host_.programStderr();

  std::vector<std::string> files = testutil::fileNames(backupDir_);
  ASSERT_EQ(files.size(), 1u) << "duplicates of one dump were stored";
  int stored = 0;
  // Which request gets the first turn is not fixed, so the checks hold for any order: every run
  // names the one file, and exactly one claims to have stored it.
  for (const json::Json& run : runs) {
    EXPECT_EQ(run["fileName"], files[0]) << run.dump();
    EXPECT_EQ(run["filesCount"], 1) << run.dump();
    if (run["newFile"] == true) {
      ++stored;
    } else {
      EXPECT_EQ(run["message"], "Backup skipped, no database changes detected") << run.dump();
    }
  }
  EXPECT_EQ(stored, 1);
  // The history follows the turns: the run that stored the file came first.
  json::Json h = history();
  // As many entries as runs: had two runs read and rewritten the history at the same time, one
  // entry would be lost.
  ASSERT_EQ(h.size(), runs.size()) << h.dump();
  for (size_t i = 0; i + 1 < h.size(); ++i) {
    EXPECT_EQ(h[i]["message"], "Backup skipped, no database changes detected") << h.dump();
  }
  // Newest first puts the storing run at the back. Its message depends on whether a manual or a
  // scheduled run came first, so only the skip message is ruled out.
  EXPECT_NE(h.back()["message"], "Backup skipped, no database changes detected") << h.dump();
  EXPECT_FALSE(fs::exists(overlaps())) << "dumps ran at the same time";
}

// A history read the host refuses or answers with something unreadable leaves the
// stored history as it is; the run itself still succeeds, and the log says why.
TEST_F(BackupIntegrationTest, AnUnreadableHistoryIsLeftAsItIs) {
  // The list is already at the limit of 15. A run that took the failed read for an empty history
  // would replace it with a single entry, which the text comparison would show.
  json::Json stored = json::Json::array();
  for (int i = 0; i < 15; ++i) {
    stored.push_back(json::Json{{"time", "2024-01-01 02:00:00"}, {"success", true},
                                {"filesCount", i}, {"message", "entry " + std::to_string(i)}});
  }
  const std::string storedText = stored.dump();
  // The first cases spoil the host's answer while the stored text is good; the last two leave the
  // answer standard and spoil the stored text itself.
  struct Case {
    const char* name;
    testhost::Answer answer;
    std::string storedText;
  };
  const Case cases[] = {
      {"error answer", testhost::Answer::error(), storedText},
      {"an HTML answer", testhost::Answer::html("<p>oops</p>"), storedText},
      {"not a settings object", testhost::Answer::json(json::Json::array({1, 2})), storedText},
      {"stored text that is not JSON", testhost::Answer::standard(), "[{\"time\": broken"},
      {"stored JSON that is not a list", testhost::Answer::standard(), "{\"time\":\"x\"}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    setSetting("syncHistory", c.storedText);
    // Matches only the read of syncHistory, so the other settings the run needs are still answered
    // as usual.
    host_.script(testhost::ScriptRule{
        "GET_WEBSITE",
        [](const json::Json& body) { return body.value("key", "") == "syncHistory"; }, c.answer, 1});
    // A new value for each case, 1001 to 1005, so that every run really stores a file and is not
    // skipped.
    change(++n);
    json::Json r = backupNow();
    EXPECT_EQ(r["success"], true) << c.name << ": " << r.dump();
    EXPECT_EQ(r["data"]["newFile"], true) << c.name;
    EXPECT_EQ(setting("syncHistory"), c.storedText) << c.name;
  }
  std::string log;
  for (const std::string& f : testutil::fileNames(host_.scratchDir() + "/log")) {
    log += testutil::readWholeFile(host_.scratchDir() + "/log/" + f);
  }
  size_t failures = 0;
  // The pattern ends with the line feed, so it matches the message line alone; the cause stands on
  // the next line.
  for (size_t at = log.find(" SEVERE Failed to record backup history\n"); at != std::string::npos;
       at = log.find(" SEVERE Failed to record backup history\n", at + 1)) {
    ++failures;
  }
  // One log entry per case: none passes in silence and none is reported twice.
  EXPECT_EQ(failures, std::size(cases)) << log;
}

// The program takes no packet above 64 KiB, so a larger answer to its history read
// ends that wait without an answer, as silence would (only sooner).
class HistoryWithoutAnswerTest : public BackupIntegrationTest {
 protected:
  // 65536 is 64 * 1024. The limit has to be on the command line because it must apply from the
  // program's start.
  std::vector<std::string> programArgs() override {
    return {"-Dnivra.plugin.socket.maxDataLengthBytes=65536"};
  }
};

TEST_F(HistoryWithoutAnswerTest, LeavesTheStoredHistoryAsItIs) {
  // Run before the rule is set, so a real history exists that a careless write could damage.
  json::Json first = backupNow();
  ASSERT_EQ(first["success"], true) << first.dump();
  const std::optional<std::string> stored = setting("syncHistory");
  ASSERT_TRUE(stored);
  // The 70000 spaces alone exceed 65536, so this answer is over the limit whatever the packet adds
  // around them.
  host_.script(testhost::ScriptRule{
      "GET_WEBSITE", [](const json::Json& body) { return body.value("key", "") == "syncHistory"; },
      testhost::Answer::json(json::Json{{"syncHistory", std::string(70000, ' ')}}), 1});
  change(1);
  json::Json r = backupNow();
  EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(r["data"]["newFile"], true);
  EXPECT_EQ(setting("syncHistory"), stored);
  std::string log;
  for (const std::string& f : testutil::fileNames(host_.scratchDir() + "/log")) {
    log += testutil::readWholeFile(host_.scratchDir() + "/log/" + f);
  }
  // The second line tells this case from a refused or unreadable answer: the wait ended with no
  // answer at all.
  EXPECT_NE(log.find(" SEVERE Failed to record backup history\n"
                     "IllegalStateException: No answer from the host to GET_WEBSITE"),
            std::string::npos)
      << log;
}

// A burst of backup requests, 2 ms apart: every one is answered (a backup, or the
// short busy answer when every handler is taken and the queue is full), the probe is
// answered meanwhile, and the program is still responsive afterwards.
TEST_F(BackupIntegrationTest, ABurstOfBackupsIsAllAnsweredAndNothingFreezes) {
  HttpRequestInfo info;
  info.uri = "/backupNow";
  info.httpMethod = HttpMethod::GET;
  info.header = json::StringMap<std::string>{};
  info.param = json::StringMap<std::vector<std::string>>{};
  std::set<int32_t> ids;
  // With the pauses, sending takes at least 80 ms, and no answer is awaited in between.
  for (int i = 0; i < 40; ++i) {
    ids.insert(host_.send("HTTP_METHOD", ContentType::JSON, BodyValue::record(info)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Checked before the answers are collected, while backups may still be running, so busy handlers
  // must not hold up the probe.
  testhost::expectProbeAnsweredWithEmptyBytes(host_);
  auto answers = [&] {
    std::vector<RecordedPacket> out;
    for (const RecordedPacket& p : host_.received("HTTP_METHOD")) {
      if (!p.isRequest() && ids.count(p.msgId)) out.push_back(p);
    }
    return out;
  };
  // ">=" lets the wait end even if some request is answered twice; the set below then catches the
  // duplicate. Backups take turns, so this wait may last longer than kWait.
  ASSERT_TRUE(host_.waitFor([&] { return answers().size() >= ids.size(); }, std::chrono::seconds(120)))
      << answers().size() << " of " << ids.size() << " answered; " << host_.programStderr();
  int backups = 0, busy = 0;
  std::set<int32_t> answered;
  for (const RecordedPacket& a : answers()) {
    EXPECT_TRUE(answered.insert(a.msgId).second) << "answered twice: " << a.summary();
    if (a.status == MsgPacketStatus::RESPONSE_SUCCESS) {
      EXPECT_EQ(a.json()["success"], true) << a.text();
      ++backups;
    } else {
      // The busy answer is a short HTML text and not the JSON of a backup, so it must not be
      // parsed as one.
      EXPECT_EQ(a.contentType, ContentType::HTML) << a.summary();
      EXPECT_NE(a.text().find("busy"), std::string::npos) << a.text();
      ++busy;
    }
  }
  EXPECT_GE(backups, 4);
  // Every request ended one way or the other. How the 40 divide depends on the machine's speed, so
  // only the lower bound above is set for the backups.
  EXPECT_EQ(backups + busy, 40);
  // A full backup after the burst shows that handlers and the turn-taking were released again.
  EXPECT_EQ(backupNow()["success"], true);
  testhost::expectProbeAnsweredWithEmptyBytes(host_);
}

}  // namespace
}  // namespace nivra::vaultkeep
