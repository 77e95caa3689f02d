// Level names and the layout of one log line.
#include <time.h>

#include <cstdio>
#include <vector>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/log_factory.h"

namespace nivra {

namespace {

// Calendar fields in the local zone, plus the milliseconds that struct tm has no place for.
struct LocalTime {
  struct tm fields {};
  int millis = 0;
};

LocalTime toLocal(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  // Division truncates toward zero, so moments before 1970 need a borrow: -1 ms gives secs 0 and
  // rest -1, corrected to secs -1 and rest 999.
  if (rest < 0) {
    rest += 1000;
    secs -= 1;
  }
  LocalTime t;
  time_t tt = static_cast<time_t>(secs);
  localtime_r(&tt, &t.fields);
  t.millis = static_cast<int>(rest);
  return t;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Takes four bits at a time from the top, so the result is padded to four digits: 0x1B becomes
  // 001b.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// A byte that may start a character escapeLogText shows as an escape.
bool mayNeedEscape(unsigned char b) {
  // 0xC2 is the first UTF-8 byte of U+0085, and 0xE2 that of U+2028 and U+2029. Both also start
  // ordinary characters, so the caller must check the bytes that follow.
  return b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xE2;
}

// Appends `text` to `out` the way escapeLogText describes.
void appendEscaped(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t copied = 0;  // text[copied, i) is still to be appended as it is
  // Unchanged bytes are copied in runs, not singly. For "a", line feed, "b": at i = 1 the run "a"
  // is appended, then the escape, copied becomes 2, and the final append adds "b".
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (!mayNeedEscape(b) || b == '\t') {
      ++i;
      continue;
    }
    size_t length = 0;  // bytes of the character to escape at i
    unsigned code = b;
    if (b < 0x20 || b == 0x7F) {
      length = 1;
    } else if (b == 0xC2 && i + 1 < n && p[i + 1] == 0x85) {
      length = 2;
      code = 0x85;
    } else if (b == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      length = 3;
      code = p[i + 2] == 0xA8 ? 0x2028 : 0x2029;
    }
    // The lead byte began some other character, such as C2 A0, or the sequence is cut short; it
    // stays in the pending run.
    if (length == 0) {
      ++i;
      continue;
    }
    out.append(text.data() + copied, i - copied);
    if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else {
      appendUnicodeEscape(out, code);
    }
    i += length;
    copied = i;
  }
  out.append(text.data() + copied, n - copied);
}

}  // namespace

std::string escapeLogText(std::string_view text) {
  std::string out;
  // A starting size only; escapes make the result longer than the input.
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::SEVERE: return "SEVERE";
    case LogLevel::WARNING: return "WARNING";
    case LogLevel::INFO: return "INFO";
    case LogLevel::CONFIG: return "CONFIG";
    case LogLevel::FINE: return "FINE";
    case LogLevel::FINER: return "FINER";
    case LogLevel::FINEST: return "FINEST";
  }
  // Reached only for a value outside the enumerators, for instance one made by a cast.
  return "UNKNOWN";
}

std::string formatLogLine(std::chrono::system_clock::time_point when, LogLevel level,
                          std::string_view message, const std::exception* error) {
  return log_internal::formatLine(
      when, level, message,
      error != nullptr ? describeLines(*error) : std::vector<std::string>());
}

namespace log_internal {

std::string localDate(std::chrono::system_clock::time_point when) {
  LocalTime t = toLocal(when);
  char buf[32];
  // struct tm counts years from 1900 and months from 0.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.fields.tm_year + 1900, t.fields.tm_mon + 1,
                t.fields.tm_mday);
  return buf;
}

std::string formatLine(std::chrono::system_clock::time_point when, LogLevel level,
                       std::string_view message, const std::vector<std::string>& trace) {
  LocalTime t = toLocal(when);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ",
                t.fields.tm_year + 1900, t.fields.tm_mon + 1, t.fields.tm_mday, t.fields.tm_hour,
                t.fields.tm_min, t.fields.tm_sec, t.millis);
  std::string line(stamp);
  // 16 covers the level name, its space and the final line feed: WARNING needs 7 + 1 + 1 = 9.
  // Escapes can still make the string grow past this.
  size_t size = line.size() + message.size() + 16;
  for (const std::string& entry : trace) size += entry.size() + 1;
  line.reserve(size);
  line += logLevelName(level);
  line += ' ';
  appendEscaped(line, message);
  for (const std::string& entry : trace) {
    // The break goes before each entry, so a record without a trace ends in exactly one line feed.
    line += '\n';
    appendEscaped(line, entry);
  }
  line += '\n';
  return line;
}

}  // namespace log_internal

}  // namespace nivra
