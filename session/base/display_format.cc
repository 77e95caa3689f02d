/*
 * Turns times and byte counts into short display texts. formatTime cuts milliseconds to whole
 * seconds and passes them to formatLocalTime, which applies the process time zone. formatFileSize
 * picks the unit from the integer byte count and leaves the rounding to the text helper.
 */
#include "session/base/display_format.h"

#include <ctime>

#include "session/base/text.h"

namespace nivra {

std::string formatLocalTime(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string formatTime(int64_t epochMillis) {
  // Whole seconds towards minus infinity, so times before 1970 show their own minute.
  int64_t seconds = epochMillis / 1000;
  // Division truncates towards zero: -1 / 1000 is 0 with remainder -1, so the second becomes -1.
  if (epochMillis % 1000 < 0) --seconds;
  return formatLocalTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)),
                         "%Y-%m-%d %H:%M");
}

std::string formatFileSize(int64_t bytes, LargestSizeUnit largest) {
  constexpr int64_t kK = 1024;
  constexpr int64_t kM = kK * 1024;
  constexpr int64_t kG = kM * 1024;
  constexpr int64_t kT = kG * 1024;
  const double size = static_cast<double>(bytes);
  // The unit is chosen before rounding, so 1048575 stays in K and shows as "1024.00K". Negative
  // counts end here, in B.
  if (bytes < kK) return text::formatHashDot00(size) + "B";
  if (bytes < kM) return text::formatHashDot00(size / kK) + "K";
  if (bytes < kG) return text::formatHashDot00(size / kM) + "M";
  if (largest == LargestSizeUnit::GIGA || bytes < kT) return text::formatHashDot00(size / kG) + "G";
  return text::formatHashDot00(size / kT) + "T";
}

}  // namespace nivra
