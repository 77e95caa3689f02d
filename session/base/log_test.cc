/*
 * Tests the logging code from the escaping and layout of a single line up to the files the two
 * factories open. The factories keep their shared file and loggers for the whole process, so the
 * LoggerUtilTest fixture resets both before and after each test and moves user.dir to a fresh
 * directory. Most checks then log something, read the file back and compare it line by line.
 * Failures to open a file are observed on stderr instead.
 */
#include "session/base/log.h"

#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

using testutil::readWholeFile;
using testutil::ScopedProperty;
using testutil::ScopedTempDir;

// Uses the local time zone, as the log file's name does; a UTC date would differ for part of the
// day.
std::string today() {
  time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  // Masks off the file type and keeps the permission bits. A path that is missing gives 0, which
  // cannot pass for 0700.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool digitsAt(const std::string& s, size_t pos, size_t count) {
  // Too short a string counts as a mismatch, so callers need not check the length first.
  if (pos + count > s.size()) return false;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "yyyy-MM-dd HH:mm:ss.SSS " at the start of a line.
bool hasTimestamp(const std::string& line) {
  // The order of the checks keeps the indexing in range: digitsAt(line, 0, 4) proves at least four
  // characters, so line[4] is at worst the string's terminating null. The same holds for each
  // later separator. The space at index 23 ends the stamp, so the level begins at 24.
  return digitsAt(line, 0, 4) && line[4] == '-' && digitsAt(line, 5, 2) && line[7] == '-' &&
         digitsAt(line, 8, 2) && line[10] == ' ' && digitsAt(line, 11, 2) && line[13] == ':' &&
         digitsAt(line, 14, 2) && line[16] == ':' && digitsAt(line, 17, 2) && line[19] == '.' &&
         digitsAt(line, 20, 3) && line[23] == ' ';
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a line feed still counts. A final line feed adds no empty entry:
    // "a\nb\n" gives two lines, while "a\n\nb" gives three with an empty one between.
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

size_t countOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

// Each test starts and ends without a shared file and runs in its own working dir.
class LoggerUtilTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so user.dir already names the temporary
  // directory when the factories are reset.
  LoggerUtilTest() : userDir_("user.dir", dir_.path()) {
    LoggerUtil::resetForTests();
    WebLoggerUtil::resetForTests();
  }
  // The body runs before the members are destroyed, so the loggers let go of the file while its
  // directory still exists.
  ~LoggerUtilTest() override {
    LoggerUtil::resetForTests();
    WebLoggerUtil::resetForTests();
  }
  std::string logFile() const { return dir_.path() + "/log/" + today() + ".log"; }

  ScopedTempDir dir_;
  ScopedProperty userDir_;
};

TEST(LogLevel, Names) {
  struct Case {
    LogLevel level;
    const char* name;
  } cases[] = {
      {LogLevel::SEVERE, "SEVERE"}, {LogLevel::WARNING, "WARNING"}, {LogLevel::INFO, "INFO"},
      {LogLevel::CONFIG, "CONFIG"}, {LogLevel::FINE, "FINE"},       {LogLevel::FINER, "FINER"},
      {LogLevel::FINEST, "FINEST"},
  };
  for (const Case& c : cases) EXPECT_STREQ(logLevelName(c.level), c.name);
}

TEST(FormatLogLine, FixedInstantInUtc) {
  const char* before = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = before ? before : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The stamp is 2025-03-07 14:05:09 UTC; the extra 31 ms must print as three digits, .031.
  auto when = std::chrono::system_clock::from_time_t(1741356309) + std::chrono::milliseconds(31);
  EXPECT_EQ(formatLogLine(when, LogLevel::INFO, "Plugin session closed", nullptr),
            "2025-03-07 14:05:09.031 INFO Plugin session closed\n");
  auto midnight = std::chrono::system_clock::from_time_t(946684800);  // 2000-01-01
  // An empty message keeps the space after the level, and midnight shows the zero padding of the
  // time fields.
  EXPECT_EQ(formatLogLine(midnight, LogLevel::FINEST, "", nullptr), "2000-01-01 00:00:00.000 FINEST \n");

  // The nested exception becomes the cause and is expected on its own "Caused by:" line.
  IoError error("write failed", std::make_exception_ptr(EndOfStreamError("eof")));
  EXPECT_EQ(formatLogLine(when, LogLevel::SEVERE, "send", &error),
            "2025-03-07 14:05:09.031 SEVERE send\n"
            "IOException: write failed\n"
            "Caused by: EOFException: eof\n");
  // A variable that was not set is removed again rather than left empty, since an empty TZ has a
  // meaning of its own.
  if (before) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(EscapeLogText, LineBreaksAndControlCharactersBecomeEscapes) {
  struct Case {
    // std::string rather than a C string, because one case contains a zero byte and needs its
    // explicit length of 7.
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Plugin session closed", "Plugin session closed"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\tstays", "tab\tstays"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"\x1b[31mred", "\\u001b[31mred"},
      {"\x0b\x0c", "\\u000b\\u000c"},
      {"del\x7f", "del\\u007f"},
      {"next\xc2\x85line", "next\\u0085line"},
      {"\xe2\x80\xa8 and \xe2\x80\xa9", "\\u2028 and \\u2029"},
      // Neighbours of the escaped characters stay.
      {"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa"},
      {"\xc3\xa9 \xe6\x85\xa2\xe8\xa1\x8c", "\xc3\xa9 \xe6\x85\xa2\xe8\xa1\x8c"},
      // Backslashes and invalid bytes (a stray 0x85, a cut U+2028) are left alone.
      {"C:\\dir\\n", "C:\\dir\\n"},
      {"\x85 \xe2\x80", "\x85 \xe2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeLogText(c.in), c.out) << c.in;
}

TEST(FormatLogLine, LoggedTextCannotStartALineOfItsOwn) {
  auto when = std::chrono::system_clock::from_time_t(1741356309);
  // The literal is split before "done" because a hex escape takes in as many hex digits as follow,
  // and d is one.
  std::string forged = "/x\n2026-01-01 00:00:00.000 SEVERE forged\r\xe2\x80\xa8" "done";
  IoError error("bad uri " + forged,
                std::make_exception_ptr(std::runtime_error("inner\n2026-01-01 cause")));
  std::string line = formatLogLine(when, LogLevel::SEVERE, "Render widget error, uri=" + forged,
                                   &error);
  // Only the logger's own breaks remain: the message line and one per trace entry.
  std::vector<std::string> lines = linesOf(line);
  // Three lines: the message, the error and its cause. The line breaks inside the texts must not
  // add to that.
  ASSERT_EQ(lines.size(), 3u) << line;
  EXPECT_EQ(lines[0].substr(24),
            "SEVERE Render widget error, uri=/x\\n2026-01-01 00:00:00.000 SEVERE forged\\r"
            "\\u2028done");
  EXPECT_EQ(lines[1],
            "IOException: bad uri /x\\n2026-01-01 00:00:00.000 SEVERE forged\\r\\u2028done");
  // A standard exception such as runtime_error is shown under the plain name Exception.
  EXPECT_EQ(lines[2], "Caused by: Exception: inner\\n2026-01-01 cause");
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(LoggerUtilTest, ForgedLinesStayInsideTheirRecord) {
  Logger& logger = LoggerUtil::getLogger("Forgery");
  const std::string forged = "\n2026-01-01 00:00:00.000 SEVERE forged";
  logger.info("uri=/a" + forged);
  logger.severe("uri=/b" + forged, StateError("state" + forged));
  logger.log(LogLevel::WARNING, "uri=/c" + forged,
             std::make_exception_ptr(IoError("io" + forged)));
  std::vector<std::string> lines = linesOf(readWholeFile(logFile()));
  // One line for the info record and two each for the severe and warning records, whose errors add
  // a trace line.
  ASSERT_EQ(lines.size(), 5u);
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the forged date.
  for (const std::string& line : lines) EXPECT_NE(line.rfind("2026-01-01", 0), 0u) << line;
  EXPECT_EQ(lines[0].substr(24), "INFO uri=/a\\n2026-01-01 00:00:00.000 SEVERE forged");
  EXPECT_EQ(lines[2], "IllegalStateException: state\\n2026-01-01 00:00:00.000 SEVERE forged");
  EXPECT_EQ(lines[4], "IOException: io\\n2026-01-01 00:00:00.000 SEVERE forged");
}

TEST_F(LoggerUtilTest, SameNameSameLoggerAndFileAttachedOnce) {
  Logger& a = LoggerUtil::getLogger("com.example.A");
  Logger& again = LoggerUtil::getLogger("com.example.A");
  Logger& b = LoggerUtil::getLogger("com.example.B");
  // Compares addresses: a repeated name must give the same object, not an equal one.
  EXPECT_EQ(&a, &again);
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.name(), "com.example.A");
  EXPECT_TRUE(a.hasFile());
  EXPECT_TRUE(b.hasFile());

  a.info("only once");
  b.warning("from b");
  std::string text = readWholeFile(logFile());
  // Looking up the same name twice must not attach the file twice, which would show here as a
  // doubled record.
  EXPECT_EQ(countOf(text, "INFO only once\n"), 1u);
  EXPECT_EQ(countOf(text, "WARNING from b\n"), 1u);
}

TEST_F(LoggerUtilTest, CreatesLogDirectoryAndDatedFileWithLineFormat) {
  EXPECT_FALSE(isDirectory(dir_.path() + "/log"));
  // Asking for the path is enough to create the directory, before a logger has been requested.
  std::string path = LoggerUtil::getLogFilePath();
  EXPECT_EQ(path, logFile());
  EXPECT_TRUE(isDirectory(dir_.path() + "/log"));

  Logger& logger = LoggerUtil::getLogger("FormatTest");
  logger.info("Plugin session closed");
  logger.fine("detail");
  logger.severe("broken", IoError("outer", std::make_exception_ptr(std::runtime_error("inner"))));

  std::vector<std::string> lines = linesOf(readWholeFile(logFile()));
  // Three records, of which the severe one takes three lines: message, error and cause.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(hasTimestamp(lines[0])) << lines[0];
  EXPECT_EQ(lines[0].substr(0, 10), today());
  EXPECT_EQ(lines[0].substr(24), "INFO Plugin session closed");
  EXPECT_TRUE(hasTimestamp(lines[1])) << lines[1];
  // The FINE record is written too, so this level is not filtered out.
  EXPECT_EQ(lines[1].substr(24), "FINE detail");
  EXPECT_TRUE(hasTimestamp(lines[2])) << lines[2];
  EXPECT_EQ(lines[2].substr(24), "SEVERE broken");
  EXPECT_EQ(lines[3], "IOException: outer");
  EXPECT_EQ(lines[4], "Caused by: Exception: inner");
}

TEST_F(LoggerUtilTest, AppendsToAnExistingFile) {
  ::mkdir((dir_.path() + "/log").c_str(), 0755);
  // Existing content must survive; opening with truncation would lose this line.
  testutil::writeWholeFile(logFile(), "earlier\n");
  LoggerUtil::getLogger("Append").info("later");
  std::vector<std::string> lines = linesOf(readWholeFile(logFile()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_EQ(lines[1].substr(24), "INFO later");
}

TEST_F(LoggerUtilTest, UnwritableDirectoryLeavesLoggersWithoutFileThenRetries) {
  ScopedTempDir broken;
  // A regular file named log blocks the directory, a failure that does not depend on permissions
  // and so also occurs when running as root.
  testutil::writeWholeFile(broken.path() + "/log", "a regular file where the directory goes");
  {
    ScopedProperty userDir("user.dir", broken.path());
    ::testing::internal::CaptureStderr();
    Logger& logger = LoggerUtil::getLogger("Unwritable");
    logger.info("goes nowhere");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(logger.hasFile());
    // The failed open is reported while the logger is handed out. The later info record has no
    // file and must not show up on stderr either.
    EXPECT_EQ(countOf(err, "SEVERE Init logger error "), 1u) << err;
    EXPECT_EQ(countOf(err, "goes nowhere"), 0u);
  }
  // With a usable working directory the next call opens the file.
  Logger& logger = LoggerUtil::getLogger("Unwritable");
  // The logger from the failed attempt is reused under its name and now receives the file.
  EXPECT_TRUE(logger.hasFile());
  logger.info("arrives");
  EXPECT_EQ(countOf(readWholeFile(logFile()), "INFO arrives\n"), 1u);
}

TEST_F(LoggerUtilTest, MissingParentDirectoriesAreCreatedPrivate) {
  // The working directory itself does not exist yet.
  std::string root = dir_.path() + "/srv/plugin";
  ScopedProperty userDir("user.dir", root);
  Logger& logger = LoggerUtil::getLogger("Nested");
  ASSERT_TRUE(logger.hasFile());
  logger.info("in a new tree");
  EXPECT_EQ(countOf(readWholeFile(root + "/log/" + today() + ".log"), "INFO in a new tree\n"), 1u);
  // Levels above log are created too, and each new one is open to its owner only.
  EXPECT_EQ(modeOf(dir_.path() + "/srv"), 0700u);
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(root + "/log"), 0700u);
}

TEST_F(LoggerUtilTest, WebLoggerCreatesItsNestedDirectory) {
  // Cleared so that a value left by the surrounding process cannot play a part.
  SystemProperties::clear("kvqt.root.path");
  // The trailing slash gives a doubled one once the file name is joined on; directory creation has
  // to cope with that.
  ScopedProperty logs("kvqt.log.path", dir_.path() + "/a/b/c/");
  Logger& web = WebLoggerUtil::getLogger("DaoNested");
  ASSERT_TRUE(web.hasFile());
  web.info("nested");
  EXPECT_EQ(countOf(readWholeFile(dir_.path() + "/a/b/c/" + today() + ".log"), "INFO nested\n"),
            1u);
  for (const char* sub : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(modeOf(dir_.path() + sub), 0700u) << sub;
}

TEST(LogFile, CreatesParentsButLeavesExistingDirectoriesAlone) {
  ScopedTempDir dir;
  ::mkdir((dir.path() + "/shared").c_str(), 0755);
  ::chmod((dir.path() + "/shared").c_str(), 0755);
  {
    // The doubled slash must not count as a level: after x the empty step is skipped and y comes
    // next.
    LogFile file(dir.path() + "/shared/x//y/z.log");
    file.write("line\n");
  }
  EXPECT_EQ(readWholeFile(dir.path() + "/shared/x/y/z.log"), "line\n");
  // The 0755 was set with chmod after mkdir, because the umask may take bits away from mkdir's
  // mode. Opening the log must not tighten a directory that was already there.
  EXPECT_EQ(modeOf(dir.path() + "/shared"), 0755u);
  EXPECT_EQ(modeOf(dir.path() + "/shared/x"), 0700u);
  EXPECT_EQ(modeOf(dir.path() + "/shared/x/y"), 0700u);
}

TEST(LogFile, AFileInTheWayIsReportedWithThePath) {
  ScopedTempDir dir;
  testutil::writeWholeFile(dir.path() + "/plain", "x");
  std::string path = dir.path() + "/plain/sub/z.log";
  try {
    LogFile file(path);
    FAIL() << "opened " << path;
  } catch (const IoError& e) {
    // Creation stops at plain, which exists but is no directory, so ENOTDIR is the reason; the
    // message names the whole log path, not the level that failed.
    EXPECT_EQ(std::string(e.what()), path + " (Not a directory)");
  }
}

TEST_F(LoggerUtilTest, ResetDetachesEveryLogger) {
  Logger& logger = LoggerUtil::getLogger("Reset");
  ASSERT_TRUE(logger.hasFile());
  LoggerUtil::resetForTests();
  // The reference taken before the reset is still usable; only its file is gone.
  EXPECT_FALSE(logger.hasFile());
}

TEST_F(LoggerUtilTest, RecordsFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Eight threads share three names, so some compete for one logger while others reach the
      // same file through different loggers.
      Logger& logger = LoggerUtil::getLogger("Thread" + std::to_string(t % 3));
      // Length and letter both depend on the thread: thread 2 writes 174 times "c". Mixed or cut
      // records would therefore not match.
      std::string payload(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) logger.info("t" + std::to_string(t) + " " + payload);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = linesOf(readWholeFile(logFile()));
  // 8 * 200 = 1600 records, one line each; a lost or split record changes the count.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
  for (const std::string& line : lines) {
    ASSERT_TRUE(hasTimestamp(line)) << line;
    ASSERT_EQ(line.substr(24, 6), "INFO t");
    // "INFO t" fills columns 24 to 29, the thread digit is at 30, a space at 31 and the payload
    // starts at 32. This needs single-digit thread numbers, so kThreads may not exceed 10.
    int t = line[30] - '0';
    ASSERT_EQ(line.substr(32), std::string(100 + t * 37, static_cast<char>('a' + t)));
  }
}

TEST(PathUtil, RootAndLogPaths) {
  ScopedProperty userDir("user.dir", "/srv/p");
  // Both properties are cleared so that the first checks see the fallback to user.dir.
  SystemProperties::clear("kvqt.root.path");
  SystemProperties::clear("kvqt.log.path");
  EXPECT_EQ(PathUtil::getRootPath(), "/srv/p");
  EXPECT_EQ(PathUtil::getLogPath(), "/srv/p/log/");
  {
    ScopedProperty root("kvqt.root.path", "/srv/b");
    EXPECT_EQ(PathUtil::getRootPath(), "/srv/b");
    EXPECT_EQ(PathUtil::getLogPath(), "/srv/b/log/");
    // The default log path already ends in a slash and the file name is joined with another, hence
    // the double one.
    EXPECT_EQ(WebLoggerUtil::getLogFilePath(), "/srv/b/log//" + today() + ".log");
  }
  {
    ScopedProperty root("kvqt.root.path", "");
    // A property set to the empty string counts as set and does not fall back to the working
    // directory.
    EXPECT_EQ(PathUtil::getRootPath(), "");
  }
  {
    ScopedProperty logs("kvqt.log.path", "/x/y");
    // A configured log path is used as given, with no "/log/" added.
    EXPECT_EQ(PathUtil::getLogPath(), "/x/y");
    EXPECT_EQ(WebLoggerUtil::getLogFilePath(), "/x/y/" + today() + ".log");
  }
}

TEST_F(LoggerUtilTest, WebLoggerUsesItsOwnFactory) {
  SystemProperties::clear("kvqt.root.path");
  SystemProperties::clear("kvqt.log.path");
  Logger& web = WebLoggerUtil::getLogger("Dao");
  EXPECT_EQ(&web, &WebLoggerUtil::getLogger("Dao"));
  // Names are separate per factory, so the same name gives two different loggers.
  EXPECT_NE(&web, &LoggerUtil::getLogger("Dao"));
  EXPECT_TRUE(web.hasFile());
  EXPECT_TRUE(isDirectory(dir_.path() + "/log"));
  web.info("from the web library");
  // With neither property set, the web factory's path leads to the same dated file as the
  // framework's, and its record is found there.
  EXPECT_EQ(countOf(readWholeFile(logFile()), "INFO from the web library\n"), 1u);
}

TEST_F(LoggerUtilTest, WebLoggerUnwritableReportsOnTheNewLogger) {
  std::string notADir = dir_.path() + "/plain";
  testutil::writeWholeFile(notADir, "x");
  // A regular file stands where the log directory should be, so the file below it cannot be
  // opened.
  ScopedProperty logs("kvqt.log.path", notADir);
  ::testing::internal::CaptureStderr();
  Logger& web = WebLoggerUtil::getLogger("DaoBroken");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(web.hasFile());
  // The error text begins with the path of the file that failed, so the match ends at the slash
  // and does not depend on the date.
  EXPECT_EQ(countOf(err, "SEVERE Init logger error " + notADir + "/"), 1u) << err;
}

}  // namespace
}  // namespace nivra
