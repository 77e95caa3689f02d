// The real vaultkeep's SQL export and backup downloads of a real MariaDB database
// through the stand-in host: a fresh plain dump is sent and removed, a stored twin in
// the default folder is sent and stays, and the export never counts toward nor
// disturbs the folder's newest 20, also while a backup runs beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "testhost/test_host.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using testhost::RecordedPacket;
using testhost::TestHost;
using testing::ScratchBlogDatabase;

constexpr auto kWait = std::chrono::seconds(60);
constexpr const char* kKey = "vaultkeep";

using testutil::fileNames;
using testutil::readWholeFile;

class SqlExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_.skipReason());
    db_.writeDbProperties(host_);
    host_.launch(VAULTKEEP_PROGRAM, "vaultkeep-export-it");
    ASSERT_TRUE(host_.waitForRegistration(kWait)) << host_.programStderr();
    defaultDir_ = host_.scratchDir() + "/sql";
  }

  RecordedPacket get(const std::string& uri) {
    std::optional<RecordedPacket> answer = host_.get(uri, kWait);
    EXPECT_TRUE(answer) << uri << "\n" << host_.programStderr();
    return answer ? *answer : RecordedPacket{};
  }

  // The files the program left in its tmp/ (folders such as the dump program's are
  // not counted).
  std::vector<std::string> tmpFiles() {
    std::vector<std::string> out;
    for (const std::string& n : fileNames(host_.scratchDir() + "/tmp")) {
      if (!fs::is_directory(host_.scratchDir() + "/tmp/" + n)) out.push_back(n);
    }
    return out;
  }

  // "<db>_<14 digits>_<32 hexadecimal digits>.sql"
  void expectBackupName(const std::string& name) {
    const std::string prefix = db_.name() + "_";
    ASSERT_EQ(name.size(), prefix.size() + 14 + 1 + 32 + 4) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix) << name;
    std::string time = name.substr(prefix.size(), 14);
    std::string hex = name.substr(prefix.size() + 15, 32);
    EXPECT_TRUE(std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
    EXPECT_EQ(name[prefix.size() + 14], '_') << name;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".sql") << name;
  }

  ScratchBlogDatabase db_;
  TestHost host_;
  std::string defaultDir_;
};

// Nothing stored yet: a fresh plain dump, named as a backup, the same bytes a plain
// backup of the database holds; it is removed after sending and nothing is stored.
TEST_F(SqlExportTest, AFreshDumpIsSentThenRemoved) {
  testutil::ScopedTempDir other;
  host_.services().setSetting(kKey, "backupFilePath", other.path());
  host_.services().setSetting(kKey, "backupPassword", "a password the export ignores");
  RecordedPacket file = get("/exportSqlFile");
  ASSERT_EQ(file.contentType, ContentType::FILE) << file.summary() << " " << file.text();
  EXPECT_EQ(file.status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(file.method, "HTTP_ATTACHMENT_FILE");
  ASSERT_TRUE(file.fileName);
  expectBackupName(*file.fileName);
  std::string sent = file.fileText();
  EXPECT_NE(sent.find("CREATE TABLE `log`"), std::string::npos);
  EXPECT_FALSE(fs::exists(defaultDir_));
  EXPECT_TRUE(fileNames(other.path()).empty());
  EXPECT_TRUE(tmpFiles().empty()) << tmpFiles().front();

  // The bytes of a plain backup of the unchanged database.
  host_.services().setSetting(kKey, "backupPassword", "");
  json::Json backup = get("/backupNow").json();
  ASSERT_EQ(backup["success"], true) << backup.dump();
  EXPECT_EQ(readWholeFile(other.path() + "/" + backup["data"]["fileName"].get<std::string>()), sent);
  // No history entry, no evidence, no upload: the export is no backup run.
  EXPECT_EQ(json::parse(host_.services().setting(kKey, "syncHistory")->get<std::string>()).size(), 1u);
  EXPECT_TRUE(host_.services().uploads().empty());
}

// A plain backup of the unchanged database in the default folder is sent as it is and
// stays there.
TEST_F(SqlExportTest, AStoredTwinInTheDefaultFolderIsSentAndStays) {
  json::Json backup = get("/backupNow").json();
  ASSERT_EQ(backup["success"], true) << backup.dump();
  std::string name = backup["data"]["fileName"];
  ASSERT_EQ(fileNames(defaultDir_), std::vector<std::string>{name});
  RecordedPacket file = get("/exportSqlFile");
  ASSERT_EQ(file.contentType, ContentType::FILE) << file.text();
  EXPECT_EQ(file.fileName, name);
  EXPECT_EQ(file.fileText(), readWholeFile(defaultDir_ + "/" + name));
  EXPECT_EQ(fileNames(defaultDir_), std::vector<std::string>{name});

  // Once the database changes, the export is fresh again and the folder unchanged.
  db_.execute("UPDATE log SET click = 4242");
  RecordedPacket fresh = get("/exportSqlFile");
  ASSERT_EQ(fresh.contentType, ContentType::FILE);
  EXPECT_NE(fresh.fileName, name);
  EXPECT_EQ(fileNames(defaultDir_), std::vector<std::string>{name});
}

// The default folder holds 20 backups: after exports it holds the same 20; with a
// backup running beside an export, the backup's retention sees only its own new file.
TEST_F(SqlExportTest, TheExportNeverCountsTowardTheNewestTwenty) {
  fs::create_directories(defaultDir_);
  std::vector<std::string> stored;
  for (int i = 0; i < 20; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_202401%02d020000_%032d.sql", db_.name().c_str(), i + 1, i);
    testutil::writeWholeFile(defaultDir_ + "/" + name, "-- not this database " + std::to_string(i) + "\n");
    testutil::setModifiedTime(defaultDir_ + "/" + name, 1704067200 + i * 86400);
    stored.push_back(name);
  }
  std::sort(stored.begin(), stored.end());
  for (int i = 0; i < 2; ++i) {
    RecordedPacket file = get("/exportSqlFile");
    ASSERT_EQ(file.contentType, ContentType::FILE) << file.text();
    EXPECT_EQ(fileNames(defaultDir_), stored);
  }

  // The configured folder is the default one: an export and a backup at once.
  auto exported = std::async(std::launch::async, [&] { return host_.get("/exportSqlFile", kWait); });
  auto backedUp = std::async(std::launch::async, [&] { return host_.get("/backupNow", kWait); });
  std::optional<RecordedPacket> file = exported.get();
  std::optional<RecordedPacket> backup = backedUp.get();
  ASSERT_TRUE(file && backup);
  ASSERT_EQ(file->contentType, ContentType::FILE) << file->text();
  json::Json result = backup->json();
  ASSERT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["data"]["filesCount"], 20);
  std::vector<std::string> expected(stored.begin() + 1, stored.end());  // the oldest went
  expected.push_back(result["data"]["fileName"]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fileNames(defaultDir_), expected);
  EXPECT_TRUE(tmpFiles().empty());
}

}  // namespace
}  // namespace nivra::vaultkeep
