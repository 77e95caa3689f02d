// The real vaultkeep executable when a dump goes wrong, through the stand-in host and
// a real MariaDB database: a dump blocked on a table lock (another connection holds
// LOCK TABLES ... WRITE) is stopped after the stall time; SIGTERM or the host hanging
// up in the middle of a dump end mysqldump and leave no file behind; after kill -9 the
// dump dies with the program and the next start sweeps what was left; a backup
// folder on another file system; a folder that cannot be made; a dump program that
// ends early with status 0; a stall time that is no positive integer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "dataaccess/driver.h"
#include "session/base/security.h"
#include "session/base/system_properties.h"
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
constexpr const char* kInstance = "vaultkeep-faults-it";
constexpr const char* kFailed = "手动备份失败: Manual backup failed: ";

// ---- the process table -------------------------------------------------------------

struct Process {
  int pid = 0;
  char state = '?';
  int ppid = 0;
  int pgrp = 0;
  std::string cmdline;  // arguments joined by blanks
};

std::vector<Process> processTable() {
  std::vector<Process> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = testutil::readWholeFile(e.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    Process p;
    p.pid = std::stoi(name);
    std::istringstream rest(stat.substr(close + 2));
    rest >> p.state >> p.ppid >> p.pgrp;
    p.cmdline = testutil::readWholeFile(e.path().string() + "/cmdline");
    std::replace(p.cmdline.begin(), p.cmdline.end(), '\0', ' ');
    out.push_back(p);
  }
  return out;
}

// Live processes (zombies are dead) that vaultkeep started or that are in the dump's
// process group.
std::vector<Process> family(int vaultkeep, int dumpGroup) {
  std::vector<Process> out;
  for (const Process& p : processTable()) {
    if (p.state != 'Z' && (p.ppid == vaultkeep || (dumpGroup > 0 && p.pgrp == dumpGroup))) {
      out.push_back(p);
    }
  }
  return out;
}

std::string describe(const std::vector<Process>& processes) {
  std::string out;
  for (const Process& p : processes) out += std::to_string(p.pid) + " " + p.cmdline + "; ";
  return out;
}

// Waits (boundedly) for killed processes to be gone: a signal takes a moment.
std::vector<Process> familyAfterTheEnd(int vaultkeep, int dumpGroup) {
  for (int i = 0; i < 2000 && !family(vaultkeep, dumpGroup).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return family(vaultkeep, dumpGroup);
}

// The dump vaultkeep is running (not the short start-up probe of the program).
std::optional<Process> waitForDump(int vaultkeep) {
  for (int i = 0; i < 6000; ++i) {
    for (const Process& p : processTable()) {
      if (p.ppid == vaultkeep && p.state != 'Z' && p.cmdline.find("--databases") != std::string::npos) {
        return p;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// ---- files ---------------------------------------------------------------------------

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_directory()) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool hasName(const std::vector<std::string>& names, const std::string& prefix,
             const std::string& suffix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return n.size() == prefix.size() + 6 + suffix.size() && n.rfind(prefix, 0) == 0 &&
           n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

HttpRequestInfo backupRequest() {
  HttpRequestInfo info;
  info.uri = "/backupNow";
  info.httpMethod = HttpMethod::GET;
  info.header = json::StringMap<std::string>{};
  info.param = json::StringMap<std::vector<std::string>>{};
  return info;
}

class BackupFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.skipReason().empty()) GTEST_SKIP() << db_.skipReason();
    db_.writeDbProperties(host_);
    backupDir_ = dir_.path() + "/backups";
    setSetting("backupFilePath", backupDir_);
  }

  // Launches vaultkeep and waits for its own registration (not an earlier run's).
  void launch(const std::vector<std::string>& args = {}) {
    int before = host_.connectionCount();
    host_.launch(VAULTKEEP_PROGRAM, kInstance, args);
    ASSERT_TRUE(host_.waitFor([&] { return host_.connectionCount() > before; }, kWait))
        << host_.programStderr();
    ASSERT_TRUE(host_.waitForRegistration(kWait)) << host_.programStderr();
  }
  void setSetting(const std::string& key, const json::Json& value) {
    host_.services().setSetting(kKey, key, value);
  }
  json::Json history() {
    auto v = host_.services().setting(kKey, "syncHistory");
    return json::parse(v && v->is_string() ? v->get<std::string>() : "[]");
  }
  json::Json backupNow() {
    std::optional<RecordedPacket> answer = host_.get("/backupNow", kWait);
    EXPECT_TRUE(answer) << host_.programStderr();
    return answer ? answer->json() : json::Json();
  }
  // Another connection holds a write lock on a table: a dump waits for it for good.
  void lockATable() {
    lock_ = db_.openOwnConnection();
    lock_->execute("LOCK TABLES log WRITE");
  }
  void unlock() { lock_.reset(); }
  std::string tmp() const { return host_.scratchDir() + "/tmp"; }

  // Starts a backup without waiting for it and returns its dump process, after
  // checking what a running dump has: the password in a pipe, a process group of its
  // own, its temporary files and no option file on disk.
  Process startBlockedDump() {
    host_.send("HTTP_METHOD", ContentType::JSON, BodyValue::record(backupRequest()));
    std::optional<Process> dump = waitForDump(host_.pid());
    EXPECT_TRUE(dump) << "no dump started; " << host_.programStderr();
    if (!dump) return Process{};
    EXPECT_NE(dump->cmdline.find("--defaults-extra-file=/dev/fd/3 "), std::string::npos)
        << dump->cmdline;
    std::error_code ec;
    std::string fd3 = fs::read_symlink("/proc/" + std::to_string(dump->pid) + "/fd/3", ec).string();
    EXPECT_EQ(fd3.rfind("pipe:", 0), 0u) << fd3;
    EXPECT_EQ(dump->pgrp, dump->pid) << "the dump has no process group of its own";
    std::vector<std::string> files = filesIn(tmp());
    EXPECT_TRUE(hasName(files, "temp", ".sql")) << ::testing::PrintToString(files);
    EXPECT_TRUE(hasName(files, "mysqldump-", ".err")) << ::testing::PrintToString(files);
    for (const std::string& f : files) EXPECT_EQ(f.find(".cnf"), std::string::npos) << f;
    return *dump;
  }

  ScratchBlogDatabase db_;
  std::unique_ptr<dao::DriverConnection> lock_;  // released before the database goes
  TestHost host_;
  testutil::ScopedTempDir dir_;
  std::string backupDir_;
};

TEST_F(BackupFaultsTest, ADumpThatWritesNothingIsStoppedAfterTheStallTime) {
  launch({"-Dnivra.vaultkeep.dumpStallSeconds=2"});
  lockATable();
  json::Json r = backupNow();
  EXPECT_EQ(r["success"], false) << r.dump();
  const std::string reason = "mysqldump wrote nothing for 2 s and was stopped";
  EXPECT_EQ(r.value("message", ""), kFailed + reason);
  json::Json h = history();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h[0]["message"], "Manual backup failed: " + reason);
  EXPECT_EQ(h[0]["success"], false);
  EXPECT_TRUE(familyAfterTheEnd(host_.pid(), 0).empty()) << describe(family(host_.pid(), 0));
  EXPECT_TRUE(filesIn(tmp()).empty()) << ::testing::PrintToString(filesIn(tmp()));
  EXPECT_TRUE(filesIn(backupDir_).empty());

  // The handler is free again: once the lock is gone, backups work.
  unlock();
  json::Json next = backupNow();
  EXPECT_EQ(next["success"], true) << next.dump();
  EXPECT_EQ(filesIn(backupDir_).size(), 1u);
}

// SIGTERM and the host hanging up end the process through its clean-up: the dump
// goes with it and nothing is left in tmp/ or the backup folder.
TEST_F(BackupFaultsTest, TheEndOfVaultkeepInTheMiddleOfADumpEndsItAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"SIGTERM", [&] { ::kill(host_.pid(), SIGTERM); }},
      {"the host hangs up", [&] { host_.close(); }},
  };
  lockATable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch();
    int vaultkeep = host_.pid();
    Process dump = startBlockedDump();
    ASSERT_GT(dump.pid, 0);
    c.end();
    std::optional<ExitStatus> status = host_.waitForExit(kWait);
    ASSERT_TRUE(status) << "vaultkeep still runs";
    EXPECT_TRUE(status->success()) << status->text();
    EXPECT_TRUE(familyAfterTheEnd(vaultkeep, dump.pgrp).empty())
        << describe(family(vaultkeep, dump.pgrp));
    EXPECT_TRUE(filesIn(tmp()).empty()) << ::testing::PrintToString(filesIn(tmp()));
    EXPECT_TRUE(filesIn(backupDir_).empty());
  }
}

TEST_F(BackupFaultsTest, AfterKillMinusNineTheDumpDiesAndTheNextStartSweepsTheLeftovers) {
  lockATable();
  launch();
  const std::string firstRun = host_.scratchDir();
  int vaultkeep = host_.pid();
  Process dump = startBlockedDump();
  ASSERT_GT(dump.pid, 0);
  host_.kill();
  EXPECT_TRUE(familyAfterTheEnd(vaultkeep, dump.pgrp).empty())
      << "the dump outlived vaultkeep: " << describe(family(vaultkeep, dump.pgrp));
  std::vector<std::string> left = filesIn(firstRun + "/tmp");
  EXPECT_TRUE(hasName(left, "temp", ".sql")) << ::testing::PrintToString(left);

  // A staging copy an earlier run left in the backup folder, beside a finished
  // backup and a file of someone else's.
  fs::create_directories(backupDir_);
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::string finished = db_.name() + "_20240101000000_" + hex + ".sql";
  const std::string staging = db_.name() + "_20240131020000_" + hex + ".sql.part";
  for (const std::string& name : {finished, staging, std::string("notes.part")}) {
    testutil::writeWholeFile(backupDir_ + "/" + name, "-- not this database's dump\n");
  }
  // And an SQL export that was being sent when the program was killed.
  testutil::writeWholeFile(firstRun + "/tmp/" + db_.name() + "_20240131020000_" + hex + ".sql",
                           "-- an SQL export\n");

  unlock();
  launch({"-Duser.dir=" + firstRun});  // the same working directory again
  EXPECT_TRUE(filesIn(firstRun + "/tmp").empty()) << ::testing::PrintToString(filesIn(firstRun + "/tmp"));
  json::Json r = backupNow();
  ASSERT_EQ(r["success"], true) << r.dump();
  std::string stored = r["data"]["fileName"];
  std::vector<std::string> expected{finished, "notes.part", stored};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(backupDir_), expected);
  EXPECT_EQ(r["data"]["filesCount"], 2);
}

TEST_F(BackupFaultsTest, ABackupFolderOnAnotherFileSystem) {
  testutil::OtherFileSystemDir other;
  if (!other.reason().empty()) {
    if (testutil::OtherFileSystemDir::underCi()) FAIL() << other.reason();
    GTEST_SKIP() << other.reason();
  }
  const std::string folder = other.path() + "/backups";
  setSetting("backupFilePath", folder);
  launch();
  struct stat a {}, b {};
  ASSERT_EQ(::stat(tmp().c_str(), &a), 0);
  ASSERT_EQ(::stat(other.path().c_str(), &b), 0);
  ASSERT_NE(a.st_dev, b.st_dev) << "the backup would not cross file systems";

  json::Json r = backupNow();
  ASSERT_EQ(r["success"], true) << r.dump();
  std::string name = r["data"]["fileName"];
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{name});
  std::string stored = testutil::readWholeFile(folder + "/" + name);
  EXPECT_EQ(r["data"]["fileSha256"], SecurityUtils::sha256(stored));
  EXPECT_NE(stored.find("CREATE TABLE"), std::string::npos);
  EXPECT_TRUE(filesIn(tmp()).empty()) << ::testing::PrintToString(filesIn(tmp()));
  json::Json again = backupNow();
  EXPECT_EQ(again["data"]["newFile"], false) << again.dump();
}

TEST_F(BackupFaultsTest, ABackupFolderThatCannotBeMadeSaysWhy) {
  const std::string file = dir_.path() + "/a-file";
  testutil::writeWholeFile(file, "not a folder");
  setSetting("backupFilePath", file + "/backups");
  launch();
  json::Json r = backupNow();
  EXPECT_EQ(r["success"], false) << r.dump();
  EXPECT_EQ(r.value("message", ""),
            std::string(kFailed) + "Unable to create the backup folder " + file +
                "/backups: Not a directory");
  EXPECT_TRUE(filesIn(tmp()).empty()) << ::testing::PrintToString(filesIn(tmp()));
}

// No database needed: a stand-in for the dump program on vaultkeep's search path.
TEST(BackupFakeDumpTest, ADumpThatEndsEarlyWithStatusZeroStoresNothing) {
  TestHost host;
  testutil::ScopedTempDir dir;
  fs::create_directories(dir.path() + "/bin");
  fs::create_symlink(FAKE_MYSQLDUMP_PROGRAM, dir.path() + "/bin/mysqldump");
  const std::string output = dir.path() + "/output.sql";
  const std::string record = dir.path() + "/record.jsonl";
  testutil::writeWholeFile(output, "-- MariaDB dump\nCREATE TABLE t (a int);\nINSERT INTO t VALU");
  host.services().writeDbProperties(
      {{"jdbcUrl", "jdbc:mysql://127.0.0.1:3306/blog"}, {"user", "u"}, {"password", "db-secret"}});
  const std::string backups = dir.path() + "/backups";
  host.services().setSetting(kKey, "backupFilePath", backups);
  std::string path = environmentVariable("PATH").value_or("/usr/bin:/bin");
  host.launch(VAULTKEEP_PROGRAM, kInstance, {},
              {{"PATH", dir.path() + "/bin:" + path},
               {"FAKE_MYSQLDUMP_OUTPUT", output},
               {"FAKE_MYSQLDUMP_RECORD", record}});
  ASSERT_TRUE(host.waitForRegistration(kWait)) << host.programStderr();

  std::optional<RecordedPacket> answer = host.get("/backupNow", kWait);
  ASSERT_TRUE(answer) << host.programStderr();
  json::Json r = answer->json();
  EXPECT_EQ(r["success"], false) << r.dump();
  EXPECT_EQ(r.value("message", ""),
            std::string(kFailed) +
                "mysqldump stopped before the end of the dump (no \"-- Dump completed on\" line)");
  EXPECT_TRUE(filesIn(backups).empty());
  EXPECT_TRUE(filesIn(host.scratchDir() + "/tmp").empty());
  // The real program handed the password over through a pipe.
  json::Json run = json::parse(testutil::readWholeFile(record).substr(0, testutil::readWholeFile(record).find('\n')));
  EXPECT_EQ(run["argv"][1], "--defaults-extra-file=/dev/fd/3");
  EXPECT_EQ(run["optionFile"]["type"], "fifo");
  EXPECT_EQ(run["optionFile"]["text"], "[client]\npassword=\"db-secret\"\n");
}

TEST(BackupFakeDumpTest, AStallTimeThatIsNoPositiveIntegerStopsTheStart) {
  for (const char* value : {"soon", "0"}) {
    TestHost host;
    host.launch(VAULTKEEP_PROGRAM, kInstance, {std::string("-Dnivra.vaultkeep.dumpStallSeconds=") + value});
    std::optional<ExitStatus> status = host.waitForExit(kWait);
    ASSERT_TRUE(status) << value;
    EXPECT_EQ(status->text(), "exit status 1") << value;
    EXPECT_NE(host.programStderr().find("vaultkeep: nivra.vaultkeep.dumpStallSeconds must be "),
              std::string::npos)
        << host.programStderr();
    EXPECT_EQ(host.connectionCount(), 0) << value;
  }
}

}  // namespace
}  // namespace nivra::vaultkeep
