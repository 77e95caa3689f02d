// Internal to the logging code: the parts LoggerUtil and WebLoggerUtil share.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/base/log.h"

namespace nivra::log_internal {

// "yyyy-MM-dd" of the moment in the local time zone.
std::string localDate(std::chrono::system_clock::time_point when);

// A log line whose error part is an already described trace (describeLines in
// errors.h; may be empty): each entry escaped, on a line of its own.
std::string formatLine(std::chrono::system_clock::time_point when, LogLevel level,
                       std::string_view message, const std::vector<std::string>& trace);

// Creates one directory level (mode 0700) when it is missing. Returns 0 when `dir`
// is a directory afterwards, else the errno of the failure (ENOTDIR for a file in
// the way); callers that open a file inside may ignore it, the open reports it.
int makeDirectory(const std::string& dir);
// Creates each missing directory above the file `path` (mode 0700), outermost
// first; 0, or the errno of the first step that failed.
int makeParentDirectories(const std::string& path);

// One logger per name, all sharing one file that is opened on demand.
class LoggerFactory {
 public:
  // Opens the shared file. It returns null, or throws, when it cannot; a thrown
  // error is reported on the logger being handed out.
  using Opener = std::shared_ptr<LogFile> (*)();

  explicit LoggerFactory(Opener open) : open_(open) {}

  // The logger for `name`, with the shared file attached (opened first if needed).
  Logger& getLogger(std::string_view name);
  // The logger for `name` as it is, never opening anything.
  Logger& existingOrNew(std::string_view name);
  // Drops the shared file and detaches it from every logger.
  void reset();

 private:
  Logger& findLocked(std::string_view name);

  const Opener open_;
  std::recursive_mutex mu_;
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_;
  std::shared_ptr<LogFile> file_;
  bool opening_ = false;
};

}  // namespace nivra::log_internal
