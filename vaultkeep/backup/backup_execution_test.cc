// Running the dump program, with a recording stand-in on the search path: the
// arguments and the option pipe, failures that leave nothing behind, a program that
// stalls, the end of the process in the middle of a dump, plain and encrypted
// output, and the embedded copy used when none is installed.
#include "vaultkeep/backup/backup_execution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/json/json_record.h"
#include "session/base/errors.h"
#include "session/base/exit_cleanup.h"
#include "session/base/resources.h"
#include "session/base/security.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/dump_stall.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

// Replaces what the file held. The stream is a temporary, so the text is on disk when the call
// returns.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names of the regular files directly in `dir`; folders are skipped. A directory that does not
// exist gives an empty list, not an error, so "nothing left" also holds where tmp/ was never made.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

// The database most tests dump: "blog" on h:3306 as u.
DatabaseTarget blog(std::optional<std::string> password = std::nullopt) {
  return DatabaseTarget{.host = "h", .port = 3306, .database = "blog", .user = "u", .password = password};
}

class BackupExecutionTest : public ::testing::Test {
 protected:
  BackupExecutionTest()
      : workDir_("user.dir", root_.path()),
        path_("PATH", (root_.path() + "/bin").c_str()),
        record_("FAKE_MYSQLDUMP_RECORD", (root_.path() + "/record.jsonl").c_str()),
        output_("FAKE_MYSQLDUMP_OUTPUT", (root_.path() + "/output.sql").c_str()) {
    fs::create_directories(root_.path() + "/bin");
    fs::create_symlink(FAKE_MYSQLDUMP_PROGRAM, root_.path() + "/bin/mysqldump");
    writeFile(root_.path() + "/output.sql", kOutput);
  }

  // Takes the last line, so after several runs the test looks at the newest one.
  json::Json lastRecord() {
    std::istringstream lines(testutil::readWholeFile(root_.path() + "/record.jsonl"));
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    return json::parse(last);
  }
  std::string tmp() const { return root_.path() + "/tmp"; }

  // What the program writes and, in kPlain, what is stored of it: the carriage returns and the
  // completion line are gone. That line carries a time, which would otherwise give equal databases
  // different dumps.
  static constexpr const char* kOutput =
      "-- MariaDB dump\r\nCREATE TABLE t (a int);\r\n-- Dump completed on 2026-12-21 02:00:00\r\n";
  static constexpr const char* kPlain = "-- MariaDB dump\nCREATE TABLE t (a int);\n";

  // Must stay the first member: the others are built from its path, and being destroyed last it
  // outlives the settings that point into it.
  testutil::ScopedTempDir root_;
  testutil::ScopedProperty workDir_;
  testutil::ScopedEnv path_;
  testutil::ScopedEnv record_;
  testutil::ScopedEnv output_;
};

TEST_F(BackupExecutionTest, PasswordTravelsOnlyThroughAPipe) {
  // Holds the characters an option file could misread: blanks at the start, both quotes, a hash, a
  // backslash and a tab.
  const std::string password = " p a\"s's#w\\ord\t";
  BackupFileInfo info = BackupExecution::dumpToFile(
      DatabaseTarget{
          .host = "10.0.0.5", .port = 3307, .database = "blog_prod", .user = "bob", .password = password},
      BackupEncryption());
  json::Json record = lastRecord();
  const json::Json& argv = record["argv"];
  // The program, the option file and the six arguments compared below.
  ASSERT_EQ(argv.size(), 8u) << argv.dump();
  EXPECT_EQ(argv[1], "--defaults-extra-file=/dev/fd/3");
  EXPECT_EQ(record["optionFile"]["type"], "fifo") << "the password rests in a file";
  EXPECT_EQ(json::Json::array({"-f", "-h10.0.0.5", "-P3307", "-ubob", "--databases", "blog_prod"}),
            json::Json(std::vector<json::Json>(argv.begin() + 2, argv.end())));
  // Quote, backslash and tab are escaped; the single quote and the hash stay, being harmless
  // inside double quotes.
  EXPECT_EQ(record["optionFile"]["text"], "[client]\npassword=\" p a\\\"s's#w\\\\ord\\t\"\n");
  // Looks for a stretch of the password that has no escaped character, so it would be found in raw
  // and in quoted form alike.
  for (const auto& a : argv) EXPECT_EQ(a.get<std::string>().find("s's#w"), std::string::npos);

  EXPECT_FALSE(info.encryption.encrypts());
  EXPECT_EQ(testutil::readWholeFile(info.file), kPlain);
  EXPECT_EQ(fs::path(info.file).parent_path(), fs::path(tmp()));
  EXPECT_EQ(fs::path(info.file).filename().string().rfind("temp", 0), 0u);
  EXPECT_EQ(info.md5, SecurityUtils::md5(std::string(kPlain)));
  // `info` still guards the dump, so that is there; the file for the error output must be gone
  // already.
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{fs::path(info.file).filename().string()});
}

TEST_F(BackupExecutionTest, NoPasswordNoOptionFileAndNoBareOptions) {
  DatabaseTarget bare;  // no host, user or password; the default port
  bare.database = "blog";
  // The result is dropped, so its guard removes the dump at once; the record is what counts here.
  BackupExecution::dumpToFile(bare, BackupEncryption());
  json::Json record = lastRecord();
  EXPECT_FALSE(record.contains("optionFile"));
  // The first argument is the bare name, not a path: the program was found on the search path.
  EXPECT_EQ(record["argv"], json::Json::array({"mysqldump", "-f", "-P3306", "--databases", "blog"}));
}

TEST_F(BackupExecutionTest, EncryptsWithoutAPlainCopyAndBlankPasswordStaysPlain) {
  BackupFileInfo enc =
      BackupExecution::dumpToFile(blog(), BackupEncryption(std::string(" key ")));
  EXPECT_TRUE(enc.encryption.encrypts());
  // 14 is the length of ".sql.encrypted".
  EXPECT_EQ(enc.file.substr(enc.file.size() - 14), ".sql.encrypted");
  EXPECT_EQ(AESCrypto(std::string(" key ")).decrypt(testutil::readWholeFile(enc.file)), kPlain);
  // The digest is that of the plain text, also when only ciphertext is stored.
  EXPECT_EQ(enc.md5, SecurityUtils::md5(std::string(kPlain)));
  // The plain file made to reserve the name is removed when dumpToFile returns.
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{fs::path(enc.file).filename().string()});
  fs::remove(enc.file);

  BackupFileInfo blank = BackupExecution::dumpToFile(blog(), BackupEncryption(std::string("   ")));
  EXPECT_FALSE(blank.encryption.encrypts());
  EXPECT_EQ(testutil::readWholeFile(blank.file), kPlain);
}

TEST_F(BackupExecutionTest, FailedOrEmptyDumpsFailAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* output;
    const char* exitStatus;
    const char* error;
    std::string expected;
  };
  // The first case also lacks the completion line; the exit status is checked before it, so the
  // message names the status and the last line of the error output.
  const Case cases[] = {
      {"non-zero exit", "CREATE TABLE half", "2", "mysqldump: Got error: 1045: Access denied\n",
       "mysqldump failed (exit status 2): mysqldump: Got error: 1045: Access denied"},
      {"nothing written", "", "0", "", "mysqldump wrote nothing"},
      {"stopped early with status 0", "-- MariaDB dump\nCREATE TABLE t (a int);\nINSERT INTO t", "0",
       "", "mysqldump stopped before the end of the dump (no \"-- Dump completed on\" line)"},
  };
  for (const Case& c : cases) {
    writeFile(root_.path() + "/output.sql", c.output);
    testutil::ScopedEnv status("FAKE_MYSQLDUMP_EXIT", c.exitStatus);
    testutil::ScopedEnv error("FAKE_MYSQLDUMP_STDERR", c.error);
    // Each case runs plain and encrypted. Encrypted, there is a second file to remove, and an
    // empty dump still gives a 16-byte padding block, so emptiness has to be judged by the plain
    // length.
    for (auto password : {std::optional<std::string>(), std::optional<std::string>("k")}) {
      try {
        BackupExecution::dumpToFile(blog("db-secret"), BackupEncryption(password));
        ADD_FAILURE() << c.name << ": no error";
      } catch (const IoError& e) {
        EXPECT_EQ(e.what(), c.expected) << c.name;
      }
      EXPECT_TRUE(filesIn(tmp()).empty()) << c.name;
    }
  }
}

// Whether the process of that pid still runs (a zombie does not).
bool running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state letter follows the program's name, which stands in parentheses and may itself hold
  // blanks or a ")"; hence the search from the end. In "12 (a b) S 1" it is two characters after
  // the last ")".
  size_t close = stat.rfind(')');
  // A process that is gone has no stat file; the text is then empty and the answer is false.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits (boundedly) for a killed process to be gone: the signal takes a moment.
bool ends(int pid) {
  // At most 2000 waits of 5 ms, about 10 s.
  for (int i = 0; i < 2000 && running(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !running(pid);
}

TEST_F(BackupExecutionTest, AProgramThatWritesNothingForTheStallTimeIsStopped) {
  testutil::ScopedProperty stall(DumpStall::kProperty, "1");
  testutil::ScopedEnv hang("FAKE_MYSQLDUMP_HANG", "1");
  // Silence from the start, and silence after some output: the stall time counts anew from each
  // piece stored, so the second must be stopped as well.
  for (const char* output : {"", "-- MariaDB dump\nCREATE TABLE t (a int);\n"}) {
    writeFile(root_.path() + "/output.sql", output);
    try {
      BackupExecution::dumpToFile(blog("db-secret"), BackupEncryption());
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.what(), std::string("mysqldump wrote nothing for 1 s and was stopped"));
    }
    // No waiting here: the program has to be gone by the time the error reaches the caller.
    EXPECT_FALSE(running(lastRecord()["pid"])) << "the stalled program still runs";
    EXPECT_TRUE(filesIn(tmp()).empty());
  }
}

TEST_F(BackupExecutionTest, SlowButSteadyOutputIsNoStall) {
  testutil::ScopedProperty stall(DumpStall::kProperty, "1");
  testutil::ScopedEnv trickle("FAKE_MYSQLDUMP_LINE_PAUSE_MS", "100");
  std::string output;
  // 15 lines at 100 ms each take about 1.5 s, longer than the stall time of 1 s, while no single
  // gap comes near it. The limit is on silence, not on the whole dump.
  for (int i = 0; i < 15; ++i) output += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
  // Without the completion line the dump would be refused; it is not stored, so the file must
  // equal `output` alone.
  writeFile(root_.path() + "/output.sql", output + "-- Dump completed on 2026-12-21\n");
  BackupFileInfo info = BackupExecution::dumpToFile(blog(), BackupEncryption());
  EXPECT_EQ(testutil::readWholeFile(info.file), output);
}

TEST_F(BackupExecutionTest, StallSettingsThatAreNoPositiveIntegerAreRefused) {
  struct Case {
    const char* property;
    const char* env;
    std::string message;
  };
  // Not a number, zero and negative; the message names the property or the environment variable,
  // whichever the value came from.
  const Case cases[] = {
      {"soon", nullptr, "nivra.vaultkeep.dumpStallSeconds must be a valid integer"},
      {"0", nullptr, "nivra.vaultkeep.dumpStallSeconds must be greater than zero"},
      {nullptr, "-5", "VAULTKEEP_DUMP_STALL_SECONDS must be greater than zero"},
  };
  for (const Case& c : cases) {
    // Left empty for the last case, so that the environment variable is the one read.
    std::optional<testutil::ScopedProperty> property;
    if (c.property) property.emplace(DumpStall::kProperty, c.property);
    testutil::ScopedEnv env(DumpStall::kEnvironment, c.env);
    try {
      BackupExecution::dumpToFile(blog(), BackupEncryption());
      ADD_FAILURE() << c.message << ": no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The setting is read before the program is looked for, so a bad one starts nothing.
  EXPECT_FALSE(fs::exists(root_.path() + "/record.jsonl")) << "the program ran";
  // With the scoped settings gone, the default applies.
  EXPECT_EQ(DumpStall::configuredSeconds(), 300);
}

// The process ends (SIGTERM, the host hanging up) while the program runs: the clean-up
// ends the program and removes the dump's files.
TEST_F(BackupExecutionTest, TheEndOfTheProcessEndsTheProgramAndRemovesTheFiles) {
  // The clean-up is shared by the whole test process, so it is reset before and after; otherwise
  // this test's run of it could reach into others.
  ExitCleanup::resetForTests();
  testutil::ScopedEnv hang("FAKE_MYSQLDUMP_HANG", "1");
  std::string error;
  // On a thread of its own, since dumpToFile stays busy for as long as the program hangs. `error`
  // is read after join(), so it needs no lock.
  std::thread dump([&] {
    try {
      BackupExecution::dumpToFile(blog("db-secret"), BackupEncryption(std::string("key")));
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  // The program has started once its record is there (written in one go).
  while (testutil::readWholeFile(root_.path() + "/record.jsonl").empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> during = filesIn(tmp());
  // The plain file is there although the run encrypts: the encrypted file's name is made from it.
  EXPECT_EQ(during.size(), 3u) << "the dump, its encrypted file and the error output";
  // Does on this thread what the end of the process would do, while the dump is still under way.
  EXPECT_TRUE(ExitCleanup::runAll(std::chrono::seconds(10)));
  EXPECT_TRUE(ends(lastRecord()["pid"])) << "the program outlived the process";
  // Looked at before join(), because a process that ends does not wait for the dump's thread to
  // unwind.
  EXPECT_TRUE(filesIn(tmp()).empty()) << "before the process ends";
  dump.join();
  // Killing the program closes its pipe, so the dump sees the end of output and then the signal as
  // exit status. There is no error text to add.
  EXPECT_EQ(error, "mysqldump failed (signal 9)");
  ExitCleanup::resetForTests();
}

TEST_F(BackupExecutionTest, DatabaseNamesThatReadAsOptionsAreRefused) {
  // The name follows --databases, where a leading "-" would still be read as an option; an empty
  // name selects nothing.
  for (const char* name : {"-x", "--all-databases", ""}) {
    DatabaseTarget target = blog();
    target.database = name;
    EXPECT_THROW(BackupExecution::dumpToFile(target, BackupEncryption()), ArgumentError)
        << name;
  }
  // Names are checked before the program is even probed.
  EXPECT_FALSE(fs::exists(root_.path() + "/record.jsonl"));
}

TEST_F(BackupExecutionTest, EmbeddedCopyIsExtractedWhenNoneIsInstalled) {
  fs::remove(root_.path() + "/bin/mysqldump");
  testutil::ScopedEnv path("PATH", (root_.path() + "/bin").c_str());
  EXPECT_FALSE(BackupExecution::testMysqlDumpInstalled());
  std::string folder = NativeUtils::getRealFileArch();
  std::string resource = "/lib/" + folder + "/mysqldump";
  // A dump program ends its output with the completion line.
  static const std::string script =
      "#!/bin/sh\nprintf 'CREATE TABLE extracted (a int);\\n-- Dump completed on 2026-12-27\\n'\n";
  // One entry under the path that getBinFile() makes for this platform.
  EmbeddedResource table[] = {{resource, script}};
  Resources::install(table, 1);

  std::string bin = BackupExecution::getBinFile();
  EXPECT_EQ(bin, tmp() + "/" + folder + "/mysqldump");
  struct stat st {};
  ASSERT_EQ(::stat(bin.c_str(), &st), 0);
  // The mask drops the file type bits. The owner needs the execute bit to run the copy, and nobody
  // else gets access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(testutil::readWholeFile(bin), script);

  // Probes and extracts again, replacing the first copy by a rename, and then starts it by its
  // path, since the search path has none.
  BackupFileInfo info = BackupExecution::dumpToFile(blog(), BackupEncryption());
  EXPECT_EQ(testutil::readWholeFile(info.file), "CREATE TABLE extracted (a int);\n");
  // Takes the table out again, as it is local to this test and later tests should find no embedded
  // program.
  Resources::install(nullptr, 0);
}

// System names are brought to one spelling: "Mac OS X" becomes Darwin and "Windows 10" loses its
// number. aarch64 turns into arm64, while x86_64 stays as it is on Darwin and Windows.
TEST(NativeUtilsTest, PlatformFolders) {
  EXPECT_EQ(NativeUtils::getRealFileArch("Linux", "amd64"), "Linux-amd64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Linux", "aarch64"), "Linux-arm64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Mac OS X", "aarch64"), "Darwin-arm64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Mac OS X", "x86_64"), "Darwin-x86_64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Windows 10", "x86_64"), "Windows-x86_64");
#if defined(__linux__) && defined(__x86_64__)
  // The overload without arguments asks the running machine, so it is checked just where the
  // answer is known when compiling.
  EXPECT_EQ(NativeUtils::getRealFileArch(), "Linux-amd64");
#endif
}

}  // namespace
}  // namespace nivra::vaultkeep
