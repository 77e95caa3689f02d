/*
 * Decides which loggers the data-access code writes to and, for the library's own source, attaches
 * them to one dated file. The first call to daoLoggerSource() settles the source for the process.
 * The default source passes requests to DaoLoggerUtil, which keeps one logger per name and tries
 * to open the shared file on the first request, guided by system properties and environment
 * variables. Separate locks guard the source choice and the logger table, while the label for
 * timing lines is kept per thread.
 */
#include "dataaccess/dao_log.h"

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "session/base/errors.h"
#include "session/base/system_properties.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

// ---- DaoLoggerUtil state ---------------------------------------------------------

struct DaoLogState {
  std::mutex mu;
  // Entries are never erased, so a reference handed out by getLogger stays valid. std::less<>
  // allows lookup by string_view without building a string.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
  std::shared_ptr<LogFile> file;
  // Tells "not tried yet" from "tried, and file stayed null".
  bool fileSetUp = false;
};

DaoLogState& state() {
  static auto* s = new DaoLogState();  // never freed: loggers outlive static destructors
  return *s;
}

// The caller must hold s.mu.
Logger& loggerLocked(DaoLogState& s, std::string_view name) {
  auto it = s.loggers.find(name);
  if (it == s.loggers.end()) {
    it = s.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
  }
  return *it->second;
}

std::string today() {
  std::time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  // A yyyy-MM-dd date takes ten characters and a terminating zero, so it fits.
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// ---- sources ---------------------------------------------------------------------

class DaoUtilSource : public DaoLoggerSource {
 public:
  Logger& getLogger(std::string_view className) override { return DaoLoggerUtil::getLogger(className); }
  std::string formatTiming(std::string_view message) override { return DaoLogContext::format(message); }
};

class WebUtilSource : public DaoLoggerSource {
 public:
  Logger& getLogger(std::string_view className) override { return WebLoggerUtil::getLogger(className); }
};

struct SourceChoice {
  std::mutex mu;
  std::shared_ptr<DaoLoggerSource> source;
  bool fixed = false;
};

SourceChoice& choice() {
  static auto* c = new SourceChoice();
  return *c;
}

thread_local std::optional<std::string> tLabel;

}  // namespace

void useDaoLoggerSource(std::shared_ptr<DaoLoggerSource> source) {
  SourceChoice& c = choice();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.fixed) throw StateError("The data-access logger source is already in use");
  c.source = std::move(source);
}

DaoLoggerSource& daoLoggerSource() {
  SourceChoice& c = choice();
  std::lock_guard<std::mutex> lock(c.mu);
  // A null given to useDaoLoggerSource also ends up here and means the default.
  if (!c.source) c.source = daoLoggerUtilSource();
  // From now on the pointer is not replaced, which keeps the returned reference valid after the
  // lock is released.
  c.fixed = true;
  return *c.source;
}

std::shared_ptr<DaoLoggerSource> daoLoggerUtilSource() { return std::make_shared<DaoUtilSource>(); }
std::shared_ptr<DaoLoggerSource> webLoggerUtilSource() { return std::make_shared<WebUtilSource>(); }

Logger& DaoLoggerUtil::getLogger(std::string_view className) {
  DaoLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  Logger& logger = loggerLocked(s, className);
  if (!s.fileSetUp) {
    s.fileSetUp = true;  // whatever the outcome: there is never a second attempt
    s.file = buildFileHandle();
  }
  // Loggers created after the file was opened receive it here; hasFile() keeps a repeated request
  // for the same name from attaching it again. Without a file the logger is still returned.
  if (s.file && !logger.hasFile()) logger.attach(s.file);
  return logger;
}

std::optional<std::string> DaoLoggerUtil::firstNonBlank(
    std::initializer_list<std::optional<std::string>> values) {
  for (const auto& v : values) {
    if (v && !text::isBlank(*v)) return text::trim(*v);
  }
  return std::nullopt;
}

std::string DaoLoggerUtil::getLogDir() {
  // The order of the list is the precedence. A blank entry counts as absent, so "   " in the first
  // property falls through to the environment variable.
  auto dir = firstNonBlank({SystemProperties::get("common.dao.log.dir"),
                            environmentVariable("COMMON_DAO_LOG_DIR"),
                            SystemProperties::get("kvqt.log.path")});
  if (dir) return *dir;
  return SystemProperties::get("user.dir").value_or(".") + "/log";
}

// The date is worked out on each call, so after midnight this names a different file from the one
// already open.
std::string DaoLoggerUtil::getLogFilePath() { return getLogDir() + "/" + today() + ".log"; }

bool DaoLoggerUtil::isLoggingToFileEnabled() {
  auto v = firstNonBlank({SystemProperties::get("common.dao.log.file"),
                          environmentVariable("COMMON_DAO_LOG_FILE")});
  // With the property at "TRUE" and the variable at "false", v is "TRUE" and the file stays on.
  return !v || text::equalsIgnoreCaseAscii(*v, "true");
}

// Called under the state lock (from getLogger) or by tests.
std::shared_ptr<LogFile> DaoLoggerUtil::buildFileHandle() {
  if (!isLoggingToFileEnabled()) return nullptr;
  std::string path = getLogFilePath();
  try {
    return std::make_shared<LogFile>(path);  // creates the missing directories
  } catch (const std::exception& e) {
    // The reporting logger is made directly: it must not try to open the file again.
    static auto* reporter = new Logger("com.tavorix.common.dao.DaoLoggerUtil");
    // Calling getLogger here would also lock the state mutex a second time on the same thread,
    // which std::mutex does not allow.
    reporter->severe("Init dao logger error", e);
    return nullptr;
  }
}

void DaoLoggerUtil::resetForTests() {
  DaoLogState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.file.reset();
  s.fileSetUp = false;
  // The loggers themselves stay, since callers may hold references to them; dropping their file
  // lets getLogger attach the next one.
  for (auto& entry : s.loggers) entry.second->attach(nullptr);
}

std::optional<std::string> DaoLogContext::currentLabel() { return tLabel; }

void DaoLogContext::setLabel(std::optional<std::string> label) { tLabel = std::move(label); }

std::string DaoLogContext::format(std::string_view message) {
  if (!tLabel) return std::string(message);
  return "[" + *tLabel + "] " + std::string(message);
}

}  // namespace nivra::dao
