// The library's own log: where it goes, whether it is written, and the source choice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dataaccess/dao_log.h"
#include "session/base/errors.h"
#include "session/base/system_properties.h"
#include "session/base/test_util.h"

namespace nivra::dao {
namespace {

using nivra::testutil::ScopedEnv;
using nivra::testutil::ScopedProperty;
using nivra::testutil::ScopedTempDir;

// Adds settings from weakest to strongest while the weaker ones are still set, so each expectation
// shows one overriding the rest.
TEST(DaoLogTest, DirectoryPrecedence) {
  ScopedProperty userDir("user.dir", "/work/app");
  // Holds when the environment running the test sets none of the stronger settings.
  EXPECT_EQ(DaoLoggerUtil::getLogDir(), "/work/app/log");
  {
    ScopedProperty kvqt("kvqt.log.path", "/kv/log");
    EXPECT_EQ(DaoLoggerUtil::getLogDir(), "/kv/log");
    ScopedEnv env("COMMON_DAO_LOG_DIR", "/env/log");
    EXPECT_EQ(DaoLoggerUtil::getLogDir(), "/env/log");
    // Padded with spaces to show that the value is trimmed before use.
    ScopedProperty prop("common.dao.log.dir", "  /prop/log  ");
    EXPECT_EQ(DaoLoggerUtil::getLogDir(), "/prop/log");
  }
  // The inner settings ended with their scope, so the blank property falls all the way through to
  // user.dir.
  ScopedProperty blank("common.dao.log.dir", "   ");
  EXPECT_EQ(DaoLoggerUtil::getLogDir(), "/work/app/log");
}

TEST(DaoLogTest, FileSwitch) {
  EXPECT_TRUE(DaoLoggerUtil::isLoggingToFileEnabled());
  {
    ScopedEnv env("COMMON_DAO_LOG_FILE", "   ");
    EXPECT_TRUE(DaoLoggerUtil::isLoggingToFileEnabled());
  }
  // Values that read like a yes switch the file off too, because "true" is the one word accepted.
  for (const char* off : {"false", "yes", "1", "off"}) {
    ScopedEnv env("COMMON_DAO_LOG_FILE", off);
    EXPECT_FALSE(DaoLoggerUtil::isLoggingToFileEnabled()) << off;
  }
  {
    ScopedEnv env("COMMON_DAO_LOG_FILE", "false");
    // The property is consulted first and its case is ignored, so the variable's "false" has no
    // effect.
    ScopedProperty prop("common.dao.log.file", "TRUE");
    EXPECT_TRUE(DaoLoggerUtil::isLoggingToFileEnabled());
  }
}

TEST(DaoLogTest, FirstNonBlank) {
  // The missing and the blank entries are skipped, and " x " comes back as "x".
  EXPECT_EQ(DaoLoggerUtil::firstNonBlank({std::nullopt, std::string(" \t"), std::string(" x ")}), "x");
  EXPECT_EQ(DaoLoggerUtil::firstNonBlank({std::nullopt, std::string("")}), std::nullopt);
}

TEST(DaoLogTest, WritesItsOwnDatedFileOnce) {
  ScopedTempDir dir;
  // Two missing levels, so that creating parent directories is covered as well.
  std::string logDir = dir.path() + "/nested/log";
  ScopedProperty prop("common.dao.log.dir", logDir);
  // Without this, a file set up by an earlier test would stay in use and the new directory would
  // never be read.
  DaoLoggerUtil::resetForTests();
  Logger& a = DaoLoggerUtil::getLogger("nivra.dao.Test");
  Logger& b = DaoLoggerUtil::getLogger("nivra.dao.Test");
  EXPECT_EQ(&a, &b);
  a.info("select 1 took 3ms");
  a.fine("Read project version error");
  std::string path = DaoLoggerUtil::getLogFilePath();
  EXPECT_EQ(path.substr(0, logDir.size() + 1), logDir + "/");
  EXPECT_TRUE(path.ends_with(".log"));
  // Read while the logger still has the file attached, so lines must reach the file as they are
  // logged.
  std::string content = nivra::testutil::readWholeFile(path);
  EXPECT_NE(content.find(" INFO select 1 took 3ms\n"), std::string::npos) << content;
  EXPECT_NE(content.find(" FINE Read project version error\n"), std::string::npos) << content;
  // One line each: the file was attached once.
  EXPECT_EQ(content.find("select 1 took 3ms"), content.rfind("select 1 took 3ms"));
  // The directories it made are private.
  for (const std::string& made : {dir.path() + "/nested", logDir}) {
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    // The mask drops the file type and keeps the permission and special bits; 0700 gives access to
    // the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  // Detaches the file while the temporary directory still exists and leaves the next test to set
  // up afresh.
  DaoLoggerUtil::resetForTests();
}

TEST(DaoLogTest, SwitchedOffWritesNoFile) {
  ScopedTempDir dir;
  ScopedProperty prop("common.dao.log.dir", dir.path() + "/off");
  ScopedEnv env("COMMON_DAO_LOG_FILE", "false");
  DaoLoggerUtil::resetForTests();
  DaoLoggerUtil::getLogger("nivra.dao.Off").info("x");
  struct stat st;
  // Not even the directory appears, because buildFileHandle returns before it works out a path.
  EXPECT_NE(::stat((dir.path() + "/off").c_str(), &st), 0);
  DaoLoggerUtil::resetForTests();
}

TEST(DaoLogTest, UnwritableDirectoryCostsOnlyTheFile) {
  ScopedTempDir dir;
  // A regular file in the place of a parent directory makes the creation fail even for root, which
  // missing permissions would not.
  std::string blocker = dir.path() + "/file";
  nivra::testutil::writeWholeFile(blocker, "not a directory");
  ScopedProperty prop("common.dao.log.dir", blocker + "/log");
  DaoLoggerUtil::resetForTests();
  Logger& l = DaoLoggerUtil::getLogger("nivra.dao.NoFile");
  EXPECT_FALSE(l.hasFile());
  l.info("still works");
  // No second attempt later in the process.
  ScopedProperty fixed("common.dao.log.dir", dir.path() + "/fine");
  // This directory could be created, but the failed attempt has been recorded, so a new logger
  // gets no file either.
  EXPECT_FALSE(DaoLoggerUtil::getLogger("nivra.dao.Other").hasFile());
  DaoLoggerUtil::resetForTests();
}

TEST(DaoLogTest, ContextLabel) {
  EXPECT_EQ(DaoLogContext::currentLabel(), std::nullopt);
  EXPECT_EQ(DaoLogContext::format("select 1 took 2ms"), "select 1 took 2ms");
  DaoLogContext::setLabel("scan");
  EXPECT_EQ(DaoLogContext::format("m"), "[scan] m");
  // The label belongs to the thread and would otherwise carry over into later tests.
  DaoLogContext::setLabel(std::nullopt);
}

// The choice is process-wide and cannot be undone, so this test depends on earlier ones not
// calling daoLoggerSource(). Those above use DaoLoggerUtil and DaoLogContext directly, which
// leaves the choice open.
TEST(DaoLogTest, SourceIsChosenBeforeFirstUse) {
  auto web = webLoggerUtilSource();
  EXPECT_EQ(web->formatTiming("m"), "m");
  useDaoLoggerSource(web);  // allowed: nothing has used the library yet
  EXPECT_EQ(&daoLoggerSource(), web.get());
  EXPECT_THROW(useDaoLoggerSource(daoLoggerUtilSource()), StateError);
}

}  // namespace
}  // namespace nivra::dao
