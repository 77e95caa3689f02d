// The framework's logger factory: "<working dir>/log/yyyy-MM-dd.log".
#include "session/base/log.h"
#include "session/base/log_factory.h"
#include "session/base/system_properties.h"

namespace nivra {

namespace {

std::shared_ptr<LogFile> openFrameworkFile();

log_internal::LoggerFactory& factory() {
  static auto* f = new log_internal::LoggerFactory(&openFrameworkFile);  // never freed
  return *f;
}

// A failure is reported through the factory's own logger, which has no file at that
// point (so the report goes to stderr) and is fetched without opening again.
std::shared_ptr<LogFile> openFrameworkFile() {
  try {
    return std::make_shared<LogFile>(LoggerUtil::getLogFilePath());
  } catch (const std::exception& e) {
    factory().existingOrNew("LoggerUtil").severe("Init logger error " + std::string(e.what()), e);
    return nullptr;
  }
}

}  // namespace

Logger& LoggerUtil::getLogger(std::string_view className) { return factory().getLogger(className); }

std::string LoggerUtil::getLogFilePath() {
  std::string root = SystemProperties::get("user.dir").value_or("null");
  std::string dir = root + "/log";
  log_internal::makeDirectory(dir);
  return dir + "/" + log_internal::localDate(std::chrono::system_clock::now()) + ".log";
}

void LoggerUtil::flush() {}

void LoggerUtil::resetForTests() { factory().reset(); }

}  // namespace nivra
