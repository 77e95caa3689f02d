/*
 * Exercises the collector in layers: parsing one line, applying a status text or file to a
 * PluginProcessInfo, and sampling the running test process. The steps share one record, so several
 * tests put figures in first to see which survive. A matching status line replaces an earlier
 * figure, while the operating system step keeps an earlier virtual size. Memory, time and thread
 * figures of the live process vary, so they are checked for presence and lower bounds.
 */
#include "session/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "session/base/test_util.h"

namespace nivra {
namespace {

using Collector = PluginProcessInfoCollector;

// The number is the first whitespace-separated word after the first colon, or of the whole line
// when there is no colon ("42 kB" gives 42). The word must be a number throughout, so "12kB" and
// "1:" give nothing, while a vertical tab ends a word just as a space does.
TEST(PluginProcessInfoTest, ParseLineFigures) {
  struct Case {
    const char* line;
    std::optional<int64_t> longValue;
    // Empty when the number does not fit 32 bits: 2147483647 is kept, 3000000000 is not, though
    // longValue still holds it.
    std::optional<int32_t> intValue;
    // The number times 1024 whatever unit follows, so "Threads:\t7" gives 7168.
    std::optional<int64_t> kbBytes;
  };
  const Case cases[] = {
      {"VmRSS:\t    10240 kB", 10240, 10240, 10485760},
      {"Threads:\t7", 7, 7, 7168},
      {"Threads:\t3000000000", 3000000000LL, std::nullopt, 3072000000000LL},
      {"Threads:\t2147483647", 2147483647, 2147483647, 2199023254528LL},
      {"VmSize:", std::nullopt, std::nullopt, std::nullopt},
      {"VmSize:   \t ", std::nullopt, std::nullopt, std::nullopt},
      {"VmSize: kB 12", std::nullopt, std::nullopt, std::nullopt},
      {"VmSize: 12kB", std::nullopt, std::nullopt, std::nullopt},
      {"x: +5 y", 5, 5, 5120},
      {"x: -3", -3, -3, -3072},
      {"42 kB", 42, 42, 43008},
      {"a: 1: 2", std::nullopt, std::nullopt, std::nullopt},  // "1:" is not a number
      {"a:1\x0B" "2", 1, 1, 1024},
      {"a: 99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Collector::parseLongValue(c.line), c.longValue);
    EXPECT_EQ(Collector::parseIntegerValue(c.line), c.intValue);
    EXPECT_EQ(Collector::parseKbBytes(c.line), c.kbBytes);
  }
}

// A matching line replaces the earlier figure even when its number is unusable: "VmSize:" clears
// the 1 and a thread count of 3000000000 clears the 3. Without a matching line the earlier figure
// stays.
TEST(PluginProcessInfoTest, StatusTextOverridesEarlierFigures) {
  struct Case {
    const char* name;
    const char* status;
    std::optional<int64_t> resident;
    std::optional<int64_t> virtualSize;
    std::optional<int32_t> threads;
  };
  // Before each case: virtual size 1 and 3 threads, as the earlier steps might set.
  const Case cases[] = {
      {"all three", "Name:\tx\nVmSize:\t  2048 kB\nVmRSS:\t  10240 kB\nThreads:\t7\n", 10485760,
       2097152, 7},
      {"VmSize without a number", "VmSize:\nThreads:\t3000000000\n", std::nullopt, std::nullopt,
       std::nullopt},
      {"last one wins", "VmRSS: 1 kB\r\nVmRSS: 2 kB\r\n", 2048, 1, 3},
      {"prefixes are case-sensitive", "vmrss: 5 kB\nthreads: 9\nVmRSSx: 1\n", std::nullopt, 1, 3},
      {"empty text", "", std::nullopt, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginProcessInfo info;
    info.virtualMemoryBytes = 1;
    info.threadCount = 3;
    Collector::fillFromStatusText(info, c.status);
    EXPECT_EQ(info.residentMemoryBytes, c.resident);
    EXPECT_EQ(info.virtualMemoryBytes, c.virtualSize);
    EXPECT_EQ(info.threadCount, c.threads);
  }
}

TEST(PluginProcessInfoTest, StatusFileOnDisk) {
  testutil::ScopedTempDir dir;
  const std::string file = dir.path() + "/status";
  // The last line has no newline and must still be read.
  testutil::writeWholeFile(file, "VmRSS:\t10240 kB\nThreads:\t7");
  PluginProcessInfo info;
  info.virtualMemoryBytes = 5;
  Collector::fillProcSelfStatus(info, file);
  EXPECT_EQ(info.residentMemoryBytes, 10485760);
  EXPECT_EQ(info.threadCount, 7);
  EXPECT_EQ(info.virtualMemoryBytes, 5);

  // A directory and a missing path must both leave the record alone without throwing.
  for (const std::string& notAFile : {dir.path(), dir.path() + "/missing"}) {
    PluginProcessInfo untouched;
    untouched.threadCount = 3;
    Collector::fillProcSelfStatus(untouched, notAFile);
    // Absent members are left out of the JSON, so this one comparison shows that no other field
    // was filled.
    EXPECT_EQ(json::writePlain(json::toJson(untouched)), R"({"threadCount":3})") << notAFile;
  }
}

TEST(PluginProcessInfoTest, CurrentWithAndWithoutPlugin) {
  Plugin plugin;
  plugin.id = "instance-1";
  plugin.shortName = "backup";
  plugin.name = "Backup";
  PluginProcessInfo withPlugin = Collector::current(&plugin);
  EXPECT_EQ(withPlugin.pluginId, "instance-1");
  EXPECT_EQ(withPlugin.pluginShortName, "backup");
  EXPECT_EQ(withPlugin.pluginName, "Backup");

  PluginProcessInfo info = Collector::current(nullptr);
  EXPECT_FALSE(info.pluginId || info.pluginShortName || info.pluginName);
  EXPECT_EQ(info.alive, true);
  EXPECT_EQ(info.local, true);
  EXPECT_TRUE(info.sampledAt.has_value());
  EXPECT_EQ(info.processId, static_cast<int64_t>(getpid()));
  // Stops the test here when the count is absent, since the next line dereferences it.
  ASSERT_TRUE(info.threadCount.has_value());
  EXPECT_GE(*info.threadCount, 1);
  EXPECT_TRUE(info.heapUsedBytes && info.heapCommittedBytes);
  EXPECT_FALSE(info.heapMaxBytes.has_value());
  // Zero is allowed because a young process may have used less than a millisecond.
  EXPECT_TRUE(info.totalCpuDurationMillis && *info.totalCpuDurationMillis >= 0);
  EXPECT_TRUE(info.virtualMemoryBytes && *info.virtualMemoryBytes > 0);
  EXPECT_TRUE(info.residentMemoryBytes && *info.residentMemoryBytes > 0);
  // The host's own fields stay absent.
  EXPECT_FALSE(info.instanceId || info.status || info.startedAt || info.errorMessage);
}

TEST(PluginProcessInfoTest, OperatingSystemKeepsAnEarlierVirtualSize) {
  PluginProcessInfo info;
  info.virtualMemoryBytes = 7;
  Collector::fillOperatingSystem(info);
  EXPECT_EQ(info.virtualMemoryBytes, 7);
  EXPECT_TRUE(info.totalCpuDurationMillis.has_value());
}

}  // namespace
}  // namespace nivra
