// Where the data-access library's log lines go.
//
// The library asks one DaoLoggerSource for its loggers. A program picks the source
// once at start-up, before its first database use (useDaoLoggerSource); later
// attempts raise StateError. Without a choice the library uses DaoLoggerUtil:
//   - its own daily file: <dir>/yyyy-MM-dd.log, the date fixed at the first logger
//     and never rolled over; <dir> is the first non-blank (trimmed) of the property
//     "common.dao.log.dir", the environment variable "COMMON_DAO_LOG_DIR", the
//     property "kvqt.log.path", else "user.dir" (or ".") + "/log";
//   - file logging is on unless "common.dao.log.file" (else "COMMON_DAO_LOG_FILE")
//     has a non-blank value other than "true" (any case);
//   - its missing directories are created (mode 0700); one attempt to open the file
//     per process; a failure is logged once at SEVERE as "Init dao logger error" on
//     "com.tavorix.common.dao.DaoLoggerUtil".
// webLoggerUtilSource() sends the lines to the web-server library's WebLoggerUtil
// (vaultkeep); timing lines are then not passed through DaoLogContext.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/base/log.h"

namespace nivra::dao {

class DaoLoggerSource {
 public:
  virtual ~DaoLoggerSource() = default;
  virtual Logger& getLogger(std::string_view className) = 0;
  // The text logged for a statement timing line.
  virtual std::string formatTiming(std::string_view message) { return std::string(message); }
};

// Chooses the process's source; StateError once the library has used one.
void useDaoLoggerSource(std::shared_ptr<DaoLoggerSource> source);
// The chosen source (DaoLoggerUtil's when none was chosen); fixes the choice.
DaoLoggerSource& daoLoggerSource();

std::shared_ptr<DaoLoggerSource> daoLoggerUtilSource();
std::shared_ptr<DaoLoggerSource> webLoggerUtilSource();

class DaoLoggerUtil {
 public:
  static Logger& getLogger(std::string_view className);
  static std::string getLogDir();
  // getLogDir() + "/" + today's local date "yyyy-MM-dd" + ".log".
  static std::string getLogFilePath();
  static bool isLoggingToFileEnabled();
  // The first present, non-blank value, trimmed.
  static std::optional<std::string> firstNonBlank(std::initializer_list<std::optional<std::string>> values);
  // The shared file, or null when file logging is off or the file cannot be opened.
  static std::shared_ptr<LogFile> buildFileHandle();
  // Tests only: forget the file and the handed-out loggers' file so that the next
  // getLogger sets up again.
  static void resetForTests();
};

// A per-thread label for the library's timing lines (no caller sets one today).
class DaoLogContext {
 public:
  static std::optional<std::string> currentLabel();
  static void setLabel(std::optional<std::string> label);
  // The message unchanged without a label, else "[label] message".
  static std::string format(std::string_view message);
};

}  // namespace nivra::dao
