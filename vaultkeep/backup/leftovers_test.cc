/*
 * Checks the name rules on a table of near misses, then runs both sweeps on real temporary folders
 * and compares what is left. Other live processes are played by extra descriptors holding flock
 * locks: each separate open counts as its own holder, even within one process.
 */
#include "vaultkeep/backup/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "session/base/fd_util.h"
#include "session/base/temp_files.h"
#include "session/base/test_util.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

// Four characters of database name plus the fixed 52, so the first underscore is expected at index
// 4.
const char* const kBackup = "blog_20240131020000_0123456789abcdef0123456789abcdef.sql";

TEST(Leftovers, OurOwnNamesOnly) {
  struct Case {
    std::string name;
    bool dumpTemp;
    bool staging;
    bool sqlExport = false;
  };
  const std::string backup = kBackup;
  const Case cases[] = {
      {"tempAb3xZ9.sql", true, false},
      {"tempAb3xZ9.sql.encrypted", true, false},
      {"mysqldump-q1W2e3.cnf", true, false},
      {"mysqldump-q1W2e3.err", true, false},
      {"temp8264552519042571377.sql", false, false},  // not a name we make
      {"tempAb3x-9.sql", false, false},
      {"temp.sql", false, false},
      {"mytempAb3xZ9.sql", false, false},
      {backup, false, false, true},  // a finished backup, or an SQL export in tmp/
      {backup + ".encrypted", false, false},
      {backup + ".part", false, true},
      {backup + ".encrypted.part", false, true},
      {"my-db_name_20240131020000_0123456789abcdef0123456789abcdef.sql.part", false, true},
      {"blog_2024013102000_0123456789abcdef0123456789abcdef.sql.part", false, false},
      {"blog_20240131020000_0123456789ABCDEF0123456789abcdef.sql.part", false, false},
      {"_20240131020000_0123456789abcdef0123456789abcdef.sql.part", false, false},
      {"notes.part", false, false},
      {backup + ".part.old", false, false},
  };
  // Each name goes through all three checks, so a match of one kind must also be refused by the
  // others. The name with 13 digits is one character short: counted from the end, the underscore
  // is sought at index 3, where the 'g' of "blog" stands. The name starting with an underscore has
  // exactly 52 characters before ".part" and fails on length.
  for (const Case& c : cases) {
    EXPECT_EQ(Leftovers::isDumpTempName(c.name), c.dumpTemp) << c.name;
    EXPECT_EQ(Leftovers::isBackupStagingName(c.name), c.staging) << c.name;
    EXPECT_EQ(Leftovers::isSqlExportName(c.name), c.sqlExport) << c.name;
  }
}

TEST(Leftovers, TmpSweepRemovesOnlyDumpFilesAndWaitsForOtherUsers) {
  testutil::ScopedTempDir dir;
  const std::string tmp = dir.path();
  std::string platform = tmp + "/" + NativeUtils::getRealFileArch();
  // The sweep builds the same path from getRealFileArch(), so the half-written program has to lie
  // in this folder.
  fs::create_directories(platform);
  for (const char* name : {"tempAb3xZ9.sql", "tempAb3xZ9.sql.encrypted", "mysqldump-q1W2e3.cnf",
                           "mysqldump-q1W2e3.err", "upload.zip", "notes.part", kBackup}) {
    testutil::writeWholeFile(tmp + "/" + name, "x");
  }
  testutil::writeWholeFile(platform + "/mysqldump", "program");
  testutil::writeWholeFile(platform + "/mysqldump.part", "half a program");
  // The name fits the pattern exactly, so only the file type can save it.
  fs::create_directory(tmp + "/tempZZZZZZ.sql");  // a folder is never a leftover file

  // Another live vaultkeep uses the folder: nothing is touched.
  {
    ScopedFd other(::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A shared lock, as a running process keeps it, is enough to refuse the sweep its exclusive
    // one.
    ASSERT_EQ(::flock(other.get(), LOCK_SH), 0);
    EXPECT_TRUE(Leftovers::sweepTmp(tmp).empty());
    // Seven files, the platform folder and the folder named like a dump file.
    EXPECT_EQ(testutil::fileNames(tmp).size(), 9u);
  }
  // The other lock went with its descriptor at the end of the block. The refused sweep left this
  // process with a shared lock of its own, and this call shows that it does not stand in the way
  // of a later sweep.
  std::vector<std::string> removed = Leftovers::sweepTmp(tmp);
  // Four dump files, the SQL export and the half-written program.
  EXPECT_EQ(removed.size(), 6u);
  EXPECT_EQ(testutil::fileNames(tmp), (std::vector<std::string>{NativeUtils::getRealFileArch(), "notes.part",
                                                    "tempZZZZZZ.sql", "upload.zip"}));
  EXPECT_EQ(testutil::fileNames(platform), std::vector<std::string>{"mysqldump"});

  // This process now uses the folder: a second vaultkeep starting there sweeps nothing.
  ScopedFd second(::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Fails because sweepTmp() went back to a shared lock instead of releasing the folder.
  EXPECT_NE(::flock(second.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(Leftovers, BackupFolderSweepLeavesBackupsAndCopiesInProgress) {
  testutil::ScopedTempDir dir;
  const std::string backup = kBackup;
  std::string abandoned = dir.path() + "/" + backup + ".part";
  std::string writing = dir.path() + "/other_20240131020000_0123456789abcdef0123456789abcdef.sql.part";
  for (const std::string& name : {backup, backup + ".part", std::string("notes.part"),
                                  fs::path(writing).filename().string()}) {
    testutil::writeWholeFile(dir.path() + "/" + name, "x");
  }
  // Stands for a copy in progress: its name fits as well as the abandoned one's, and the lock
  // alone tells them apart.
  ScopedFd writer(::open(writing.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  EXPECT_EQ(Leftovers::sweepBackupFolder(dir.path()), std::vector<std::string>{abandoned});
  EXPECT_EQ(testutil::fileNames(dir.path()),
            (std::vector<std::string>{backup, "notes.part", fs::path(writing).filename().string()}));
  // A missing folder gives an empty result, not an exception.
  EXPECT_TRUE(Leftovers::sweepBackupFolder(dir.path() + "/absent").empty());
}

}  // namespace
}  // namespace nivra::vaultkeep
