/*
 * Fills one record with figures read from the C library and from /proc, where a figure that cannot
 * be had is an empty optional and not an error. current() drives the steps, and each writes
 * straight into the record passed to it. The status file and a status text in memory share one
 * path: they are cut into lines, applyStatusLine picks the field by key, and the parse functions
 * turn the rest into a number.
 */
#include "session/process_info.h"

#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/base/clock.h"
#include "session/base/text.h"

namespace nivra {
namespace {

std::optional<int64_t> nonNegative(int64_t value) {
  // The heap counters are unsigned 64-bit, so one above the signed range arrives here negative and
  // is dropped.
  if (value < 0) return std::nullopt;
  return value;
}

bool startsWith(std::string_view line, std::string_view prefix) {
  // substr stops at the end of a shorter line, so "Vm" against "VmRSS:" is simply unequal and
  // nothing is thrown.
  return line.substr(0, prefix.size()) == prefix;
}

// The white space that separates the figures of a status line.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\x0B' || c == '\f' || c == '\r';
}

// The committed virtual memory: the first figure of /proc/self/statm, in pages.
std::optional<int64_t> virtualMemorySize() {
  std::ifstream in("/proc/self/statm");
  // Starts negative so that only a figure really read passes the check below.
  int64_t pages = -1;
  if (!(in >> pages)) return std::nullopt;
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || pages < 0) return std::nullopt;
  // For example, 1000 pages of 4096 bytes give 4096000.
  return pages * static_cast<int64_t>(pageSize);
}

}  // namespace

PluginProcessInfo PluginProcessInfoCollector::current(const Plugin* plugin) {
  PluginProcessInfo info;
  if (plugin != nullptr) {
    info.pluginId = plugin->id;
    info.pluginShortName = plugin->shortName;
    info.pluginName = plugin->name;
  }
  info.alive = true;
  info.local = true;
  info.sampledAt = Clock::system().currentTimeMillis();
  info.processId = currentProcessId();
  info.threadCount = liveThreadCount();
  fillHeap(info);
  fillOperatingSystem(info);
  // Has to stay last: it replaces the thread count and virtual size set above with those of the
  // status file.
  fillProcSelfStatus(info);
  return info;
}

std::optional<int64_t> PluginProcessInfoCollector::currentProcessId() {
  return static_cast<int64_t>(getpid());
}

std::optional<int32_t> PluginProcessInfoCollector::liveThreadCount() {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return std::nullopt;
  int32_t count = 0;
  for (auto it = tasks; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    // Each entry is one thread; the iterator leaves out "." and "..", so three threads count as 3.
    ++count;
  }
  return count;
}

void PluginProcessInfoCollector::fillHeap(PluginProcessInfo& info) {
  struct mallinfo2 heap = mallinfo2();
  // Blocks that malloc maps directly lie outside the arena, so hblkhd is added to both sums. With
  // 3 MB in use, a 5 MB arena and 2 MB mapped, used is 5 MB and committed 7 MB.
  info.heapUsedBytes = nonNegative(static_cast<int64_t>(heap.uordblks + heap.hblkhd));
  info.heapCommittedBytes = nonNegative(static_cast<int64_t>(heap.arena + heap.hblkhd));
  info.heapMaxBytes = std::nullopt;  // malloc's heap has no upper limit
}

void PluginProcessInfoCollector::fillOperatingSystem(PluginProcessInfo& info) {
  struct timespec cpu {};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0) {
    // Widened before multiplying, so the product is 64-bit even where time_t is smaller. 2 s and
    // 345678901 ns make 2345678901 ns, stored as 2345 ms.
    int64_t nanos = static_cast<int64_t>(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
    if (nanos >= 0) info.totalCpuDurationMillis = nanos / 1000000;
  }
  // A size the caller has already set is kept, and statm is not read.
  if (!info.virtualMemoryBytes) {
    if (auto size = virtualMemorySize()) info.virtualMemoryBytes = *size;
  }
}

void PluginProcessInfoCollector::fillProcSelfStatus(PluginProcessInfo& info,
                                                    const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || error) return;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    // getline cuts at the line feed only, so a carriage return before it would otherwise stay on
    // the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    applyStatusLine(info, line);
  }
}

void PluginProcessInfoCollector::fillFromStatusText(PluginProcessInfo& info,
                                                    std::string_view statusText) {
  size_t start = 0;
  while (start < statusText.size()) {
    size_t end = statusText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = statusText.size();
    applyStatusLine(info, statusText.substr(start, end - start));
    // Steps over the second character of "\r\n". In "Threads:\t4\r\nVmRSS:" the cut is at 10, end
    // moves to 11 and the next line starts at 12; a lone "\r" moves on by one.
    if (end < statusText.size() && statusText[end] == '\r' && end + 1 < statusText.size() &&
        statusText[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
}

void PluginProcessInfoCollector::applyStatusLine(PluginProcessInfo& info, std::string_view line) {
  // The keys include the colon, so a longer key with the same beginning does not match. The parsed
  // result is assigned even when empty, which clears a figure set earlier; other lines change
  // nothing.
  if (startsWith(line, "VmRSS:")) {
    info.residentMemoryBytes = parseKbBytes(line);
  } else if (startsWith(line, "VmSize:")) {
    info.virtualMemoryBytes = parseKbBytes(line);
  } else if (startsWith(line, "Threads:")) {
    info.threadCount = parseIntegerValue(line);
  }
}

std::optional<int64_t> PluginProcessInfoCollector::parseLongValue(std::string_view line) {
  size_t colon = line.find(':');
  // "VmRSS:\t 12345 kB" becomes "12345 kB" here, and the loop below stops at the blank, leaving
  // 12345.
  std::string value = text::trim(colon == std::string_view::npos ? line : line.substr(colon + 1));
  size_t end = 0;
  while (end < value.size() && !isSpace(value[end])) ++end;
  // Nothing follows the colon, so there is no figure to parse.
  if (end == 0) return std::nullopt;
  return text::parseInt64(std::string_view(value).substr(0, end));
}

std::optional<int32_t> PluginProcessInfoCollector::parseIntegerValue(std::string_view line) {
  std::optional<int64_t> value = parseLongValue(line);
  // 2147483647 is kept and 2147483648 is absent.
  if (!value || *value > 2147483647) return std::nullopt;
  return static_cast<int32_t>(*value);  // modular below the 32-bit range
}

std::optional<int64_t> PluginProcessInfoCollector::parseKbBytes(std::string_view line) {
  std::optional<int64_t> value = parseLongValue(line);
  if (!value) return std::nullopt;
  // Multiplied as unsigned because signed overflow is undefined in C++. A figure of 12345 gives
  // 12641280 bytes.
  return static_cast<int64_t>(static_cast<uint64_t>(*value) * 1024u);  // wraps like a long
}

}  // namespace nivra
