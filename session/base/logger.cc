/*
 * Writes log lines to an attached file, or lets only severe ones through to stderr when there is
 * none. The file pointer is the shared state: the Logger methods hold `mu_` just long enough to
 * read or swap it, so formatting and writing run unlocked.
 */
#include <unistd.h>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/log_factory.h"

namespace nivra {

namespace {

void emit(const std::shared_ptr<LogFile>& file, LogLevel level, const std::string& line) {
  if (file) {
    file->write(line);
  } else if (level == LogLevel::SEVERE) {
    // Without a file, only the serious lines are worth the console.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
}

}  // namespace

void Logger::log(LogLevel level, std::string_view message, const std::exception* error) {
  std::shared_ptr<LogFile> file;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The copied shared_ptr keeps the file alive through the write even if attach() replaces it
    // meanwhile.
    file = file_;
  }
  // Drops the line before the cost of formatting; emit() would discard it anyway.
  if (!file && level != LogLevel::SEVERE) return;
  emit(file, level, formatLogLine(std::chrono::system_clock::now(), level, message, error));
}

void Logger::log(LogLevel level, std::string_view message, const std::exception_ptr& error) {
  std::shared_ptr<LogFile> file;
  {
    std::lock_guard<std::mutex> lock(mu_);
    file = file_;
  }
  if (!file && level != LogLevel::SEVERE) return;
  emit(file, level,
       log_internal::formatLine(std::chrono::system_clock::now(), level, message,
                                describeLines(error)));
}

void Logger::attach(std::shared_ptr<LogFile> file) {
  std::lock_guard<std::mutex> lock(mu_);
  file_ = std::move(file);
}

bool Logger::hasFile() const {
  std::lock_guard<std::mutex> lock(mu_);
  return file_ != nullptr;
}

}  // namespace nivra
