// Running the dump program, with a recording stand-in on the search path: the
// arguments and the option file, failures that leave nothing behind, plain and
// encrypted output, and the embedded copy used when none is installed.
#include "vaultkeep/backup/backup_execution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/json/json_record.h"
#include "session/base/errors.h"
#include "session/base/resources.h"
#include "session/base/security.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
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

  json::Json lastRecord() {
    std::istringstream lines(readFile(root_.path() + "/record.jsonl"));
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    return json::parse(last);
  }
  std::string tmp() const { return root_.path() + "/tmp"; }

  static constexpr const char* kOutput =
      "-- MariaDB dump\r\nCREATE TABLE t (a int);\r\n-- Dump completed on 2026-12-21 02:00:00\r\n";
  static constexpr const char* kPlain = "-- MariaDB dump\nCREATE TABLE t (a int);\n";

  testutil::ScopedTempDir root_;
  testutil::ScopedProperty workDir_;
  testutil::ScopedEnv path_;
  testutil::ScopedEnv record_;
  testutil::ScopedEnv output_;
};

TEST_F(BackupExecutionTest, PasswordTravelsOnlyInAnOwnerOnlyOptionFile) {
  const std::string password = " p a\"s's#w\\ord\t";
  BackupFileInfo info = BackupExecution::dumpToFile(std::string("bob"), 3307,
                                                    std::string("10.0.0.5"), std::string("blog_prod"),
                                                    password, std::nullopt);
  json::Json record = lastRecord();
  const json::Json& argv = record["argv"];
  ASSERT_EQ(argv.size(), 8u) << argv.dump();
  std::string optionPath = record["optionFile"]["path"];
  EXPECT_EQ(argv[1], "--defaults-extra-file=" + optionPath);
  EXPECT_EQ(fs::path(optionPath).parent_path(), fs::path(tmp()));
  EXPECT_EQ(json::Json::array({"-f", "-h10.0.0.5", "-P3307", "-ubob", "--databases", "blog_prod"}),
            json::Json(std::vector<json::Json>(argv.begin() + 2, argv.end())));
  EXPECT_EQ(record["optionFile"]["mode"], "600");
  EXPECT_EQ(record["optionFile"]["text"], "[client]\npassword=\" p a\\\"s's#w\\\\ord\\t\"\n");
  for (const auto& a : argv) EXPECT_EQ(a.get<std::string>().find("s's#w"), std::string::npos);
  EXPECT_FALSE(fs::exists(optionPath)) << "the option file outlives the dump";

  EXPECT_FALSE(info.encrypted);
  EXPECT_EQ(readFile(info.file), kPlain);
  EXPECT_EQ(fs::path(info.file).parent_path(), fs::path(tmp()));
  EXPECT_EQ(fs::path(info.file).filename().string().rfind("temp", 0), 0u);
  EXPECT_EQ(info.md5, SecurityUtils::md5(std::string(kPlain)));
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{fs::path(info.file).filename().string()});
}

TEST_F(BackupExecutionTest, NoPasswordNoOptionFileAndNoBareOptions) {
  BackupExecution::dumpToFile(std::nullopt, 3306, std::nullopt, std::string("blog"), std::nullopt,
                              std::nullopt);
  json::Json record = lastRecord();
  EXPECT_FALSE(record.contains("optionFile"));
  EXPECT_EQ(record["argv"], json::Json::array({"mysqldump", "-f", "-P3306", "--databases", "blog"}));
}

TEST_F(BackupExecutionTest, EncryptsWithoutAPlainCopyAndBlankPasswordStaysPlain) {
  BackupFileInfo enc = BackupExecution::dumpToFile(std::string("u"), 3306, std::string("h"),
                                                   std::string("blog"), std::nullopt,
                                                   std::string(" key "));
  EXPECT_TRUE(enc.encrypted);
  EXPECT_EQ(enc.file.substr(enc.file.size() - 14), ".sql.encrypted");
  EXPECT_EQ(AESCrypto(std::string(" key ")).decrypt(readFile(enc.file)), kPlain);
  EXPECT_EQ(enc.md5, SecurityUtils::md5(std::string(kPlain)));
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{fs::path(enc.file).filename().string()});
  fs::remove(enc.file);

  BackupFileInfo blank = BackupExecution::dumpToFile(std::string("u"), 3306, std::string("h"),
                                                     std::string("blog"), std::nullopt,
                                                     std::string("   "));
  EXPECT_FALSE(blank.encrypted);
  EXPECT_EQ(readFile(blank.file), kPlain);
}

TEST_F(BackupExecutionTest, FailedOrEmptyDumpsFailAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* output;
    const char* exitStatus;
    const char* error;
    std::string expected;
  };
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
    for (auto password : {std::optional<std::string>(), std::optional<std::string>("k")}) {
      try {
        BackupExecution::dumpToFile(std::string("u"), 3306, std::string("h"), std::string("blog"),
                                    std::string("db-secret"), password);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const IoError& e) {
        EXPECT_EQ(e.what(), c.expected) << c.name;
      }
      EXPECT_TRUE(filesIn(tmp()).empty()) << c.name;
    }
  }
}

TEST_F(BackupExecutionTest, DatabaseNamesThatReadAsOptionsAreRefused) {
  for (const char* name : {"-x", "--all-databases", ""}) {
    EXPECT_THROW(BackupExecution::dumpToFile(std::string("u"), 3306, std::string("h"),
                                             std::string(name), std::nullopt, std::nullopt),
                 ArgumentError)
        << name;
  }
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
  EmbeddedResource table[] = {{resource, script}};
  Resources::install(table, 1);

  std::string bin = BackupExecution::getBinFile();
  EXPECT_EQ(bin, tmp() + "/" + folder + "/mysqldump");
  struct stat st {};
  ASSERT_EQ(::stat(bin.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(readFile(bin), script);

  BackupFileInfo info = BackupExecution::dumpToFile(std::string("u"), 3306, std::string("h"),
                                                    std::string("blog"), std::nullopt,
                                                    std::nullopt);
  EXPECT_EQ(readFile(info.file), "CREATE TABLE extracted (a int);\n");
  Resources::install(nullptr, 0);
}

TEST(NativeUtilsTest, PlatformFolders) {
  EXPECT_EQ(NativeUtils::getRealFileArch("Linux", "amd64"), "Linux-amd64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Linux", "aarch64"), "Linux-arm64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Mac OS X", "aarch64"), "Darwin-arm64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Mac OS X", "x86_64"), "Darwin-x86_64");
  EXPECT_EQ(NativeUtils::getRealFileArch("Windows 10", "x86_64"), "Windows-x86_64");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(NativeUtils::getRealFileArch(), "Linux-amd64");
#endif
}

}  // namespace
}  // namespace nivra::vaultkeep
