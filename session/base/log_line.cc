// Level names and the layout of one log line.
#include <time.h>

#include <cstdio>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/log_factory.h"

namespace nivra {

namespace {

struct LocalTime {
  struct tm fields {};
  int millis = 0;
};

LocalTime toLocal(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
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

}  // namespace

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
  return "UNKNOWN";
}

std::string formatLogLine(std::chrono::system_clock::time_point when, LogLevel level,
                          std::string_view message, const std::exception* error) {
  return log_internal::formatLine(when, level, message,
                                  error != nullptr ? describe(*error) : std::string());
}

namespace log_internal {

std::string localDate(std::chrono::system_clock::time_point when) {
  LocalTime t = toLocal(when);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.fields.tm_year + 1900, t.fields.tm_mon + 1,
                t.fields.tm_mday);
  return buf;
}

std::string formatLine(std::chrono::system_clock::time_point when, LogLevel level,
                       std::string_view message, std::string_view trace) {
  LocalTime t = toLocal(when);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ",
                t.fields.tm_year + 1900, t.fields.tm_mon + 1, t.fields.tm_mday, t.fields.tm_hour,
                t.fields.tm_min, t.fields.tm_sec, t.millis);
  std::string line(stamp);
  line.reserve(line.size() + message.size() + trace.size() + 16);
  line += logLevelName(level);
  line += ' ';
  line += message;
  if (!trace.empty()) {
    line += '\n';
    line += trace;
  }
  line += '\n';
  return line;
}

}  // namespace log_internal

}  // namespace nivra
