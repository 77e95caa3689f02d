// Named loggers writing one shared, appended log file.
//
// LoggerUtil::getLogger(name) hands out one logger per name (the same object for the
// same name). The first call opens "<working dir>/log/yyyy-MM-dd.log" (the date of
// that moment, never rolled over); when it cannot be opened the failure is reported
// once at SEVERE, loggers stay without file output and a later call tries again.
// A line is "yyyy-MM-dd HH:mm:ss.SSS LEVEL message\n", with an error's trace
// (see describe() in errors.h) on the lines after the message. The message and each
// line of the trace pass through escapeLogText, so no logged text can break a line
// or start one that looks like a record of its own.
// The log file's missing parent directories are created (mode 0700).
//
// WebLoggerUtil is the second factory (used by the data-access library inside
// vaultkeep): same structure, its directory from "kvqt.log.path" or
// PathUtil::getRootPath() + "/log/".
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace nivra {

enum class LogLevel { SEVERE, WARNING, INFO, CONFIG, FINE, FINER, FINEST };

// "SEVERE", "WARNING", "INFO", "CONFIG", "FINE", "FINER", "FINEST".
const char* logLevelName(LogLevel level);

// The text with its line breaks and other control characters shown as escapes:
// line feed and carriage return as "\n" and "\r"; the other characters U+0000 to
// U+001F (tab excepted), U+007F, U+0085, U+2028 and U+2029 as "\u" and four
// lower-case hex digits ("\u001b", "\u2028"). Everything else stays as it is,
// backslashes and invalid UTF-8 bytes included, so ordinary lines read unchanged.
std::string escapeLogText(std::string_view text);

// One whole log line (with its trailing "\n"), in the process's local time zone.
std::string formatLogLine(std::chrono::system_clock::time_point when, LogLevel level,
                          std::string_view message, const std::exception* error);

// An append-only file; each record is written whole under its own lock.
class LogFile {
 public:
  // Opens `path` for appending, creating it and its missing parent directories
  // (mode 0700); throws IoError "<path> (<reason>)" on failure.
  explicit LogFile(const std::string& path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  void write(std::string_view line);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::mutex mu_;
};

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void log(LogLevel level, std::string_view message, const std::exception* error = nullptr);
  void log(LogLevel level, std::string_view message, const std::exception_ptr& error);
  void severe(std::string_view m) { log(LogLevel::SEVERE, m); }
  void severe(std::string_view m, const std::exception& e) { log(LogLevel::SEVERE, m, &e); }
  void warning(std::string_view m) { log(LogLevel::WARNING, m); }
  void warning(std::string_view m, const std::exception& e) { log(LogLevel::WARNING, m, &e); }
  void info(std::string_view m) { log(LogLevel::INFO, m); }
  void info(std::string_view m, const std::exception& e) { log(LogLevel::INFO, m, &e); }
  void fine(std::string_view m) { log(LogLevel::FINE, m); }

  // Used by the factories; attaching null detaches the file.
  void attach(std::shared_ptr<LogFile> file);
  bool hasFile() const;

 private:
  std::string name_;
  mutable std::mutex mu_;
  std::shared_ptr<LogFile> file_;
};

// The framework's factory.
class LoggerUtil {
 public:
  static Logger& getLogger(std::string_view className);
  // "<root>/log/yyyy-MM-dd.log"; creates the log directory (one level, mode 0700).
  static std::string getLogFilePath();
  // Flushes nothing (writes are unbuffered); kept so callers that end the process
  // can say what they need.
  static void flush();
  // Tests only: forget the shared file so the next getLogger opens it again.
  static void resetForTests();
};

// The small web-server library's paths.
class PathUtil {
 public:
  // "kvqt.root.path" when set (any value); otherwise the working directory.
  static std::string getRootPath();
  // "kvqt.log.path" when set (any value); otherwise getRootPath() + "/log/".
  static std::string getLogPath();
};

// The small web-server library's factory: the same contract, its own file.
class WebLoggerUtil {
 public:
  static Logger& getLogger(std::string_view className);
  // getLogPath() + "/" + yyyy-MM-dd + ".log"; creates the directory (one level,
  // mode 0700).
  static std::string getLogFilePath();
  static void resetForTests();
};

}  // namespace nivra
