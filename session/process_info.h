// The figures of this program's process that it answers to PLUGIN_PROCESS_QUERY:
// identity from the plug-in description, process id, threads, heap, CPU time and
// memory. current() runs the steps below in order, a later one overwriting what an
// earlier one set; a figure the platform cannot give, or a negative one, stays
// absent. Keeps no state and never logs.
//
// Sources on Linux: the process id is getpid() (taken directly, there is no
// "pid@host" runtime name to parse); the live threads are the entries of
// /proc/self/task; the heap is malloc's arena (mallinfo2: used = uordblks + hblkhd,
// held from the system = arena + hblkhd, no upper limit, so heapMaxBytes stays
// absent); CPU time is CLOCK_PROCESS_CPUTIME_ID; the virtual size is the first figure
// of /proc/self/statm. Then /proc/self/status overrides VmRSS, VmSize and Threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/records/plugin.h"
#include "session/records/process_records.h"

namespace nivra {

class PluginProcessInfoCollector {
 public:
  static constexpr const char* kProcSelfStatus = "/proc/self/status";

  // A new record; `plugin` may be null (no identity fields then).
  static PluginProcessInfo current(const Plugin* plugin);

  static std::optional<int64_t> currentProcessId();
  // The number of live threads of the process, when known.
  static std::optional<int32_t> liveThreadCount();
  static void fillHeap(PluginProcessInfo& info);
  static void fillOperatingSystem(PluginProcessInfo& info);
  // Reads the status file ("VmRSS:", "VmSize:", "Threads:"; the last of a key wins,
  // a figure that cannot be read makes its field absent). Nothing happens when the
  // path is not a regular file; a read error ends the reading quietly.
  static void fillProcSelfStatus(PluginProcessInfo& info, const std::string& path = kProcSelfStatus);
  // The same for a status text already in memory (lines end at "\n", "\r\n" or "\r").
  static void fillFromStatusText(PluginProcessInfo& info, std::string_view statusText);
  // Applies one line of the status file.
  static void applyStatusLine(PluginProcessInfo& info, std::string_view line);

  // The first figure after the first ":" (the whole line when there is none),
  // trimmed and cut at the first white space, as a signed decimal number.
  static std::optional<int64_t> parseLongValue(std::string_view line);
  // parseLongValue; absent above 2147483647, otherwise its low 32 bits.
  static std::optional<int32_t> parseIntegerValue(std::string_view line);
  // parseLongValue times 1024 (the status file counts in kB).
  static std::optional<int64_t> parseKbBytes(std::string_view line);
};

}  // namespace nivra
