// The web-server library's paths and logger factory.
#include "session/base/log.h"
#include "session/base/log_factory.h"
#include "session/base/system_properties.h"

namespace nivra {

namespace {

// Throws when the file cannot be opened; the factory reports it on the logger.
std::shared_ptr<LogFile> openWebFile() {
  return std::make_shared<LogFile>(WebLoggerUtil::getLogFilePath());
}

log_internal::LoggerFactory& factory() {
  static auto* f = new log_internal::LoggerFactory(&openWebFile);  // never freed
  return *f;
}

}  // namespace

std::string PathUtil::getRootPath() {
  if (auto root = SystemProperties::get("kvqt.root.path")) return *root;
  return SystemProperties::get("user.dir").value_or("null");
}

std::string PathUtil::getLogPath() {
  if (auto dir = SystemProperties::get("kvqt.log.path")) return *dir;
  return getRootPath() + "/log/";
}

Logger& WebLoggerUtil::getLogger(std::string_view className) {
  return factory().getLogger(className);
}

std::string WebLoggerUtil::getLogFilePath() {
  std::string dir = PathUtil::getLogPath();
  log_internal::makeDirectory(dir);
  return dir + "/" + log_internal::localDate(std::chrono::system_clock::now()) + ".log";
}

void WebLoggerUtil::resetForTests() { factory().reset(); }

}  // namespace nivra
