// What the benchmarks share: elapsed time, the median of runs, resident memory, sizes
// taken from the environment and pseudo-random filler.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace nivra::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middle of the runs (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A "VmHWM:" / "VmRSS:" line of /proc/self/status in bytes; -1 when missing.
inline int64_t procStatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n) * 1024;
  }
  return -1;
}

// Resets the peak RSS to the current RSS (Linux >= 4.0); false when refused.
inline bool resetPeakRss() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

// The whole positive number of MiB in environment variable `name`, else `fallback`.
inline int64_t mibFromEnv(const char* name, int64_t fallback) {
  if (const char* v = std::getenv(name); v && *v) {
    char* end = nullptr;
    long long parsed = std::strtoll(v, &end, 10);
    if (end != v && *end == '\0' && parsed > 0) return parsed;
  }
  return fallback;
}

// The next xorshift64 value of `state` (which must not be 0).
inline uint64_t nextXorshift(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace nivra::bench
