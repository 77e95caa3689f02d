/*
 * Keeps one logger per name and attaches a shared file that is opened on first need. A failed open
 * leaves file_ null, so a later getLogger tries again.
 */
#include "session/base/log_factory.h"

namespace nivra::log_internal {

Logger& LoggerFactory::findLocked(std::string_view name) {
  auto it = loggers_.find(name);
  if (it == loggers_.end()) {
    // The map holds pointers and entries are not erased, so references handed out earlier stay
    // valid, also after reset().
    it = loggers_.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
  }
  return *it->second;
}

Logger& LoggerFactory::existingOrNew(std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return findLocked(name);
}

Logger& LoggerFactory::getLogger(std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Logger& logger = findLocked(name);
  // Loggers of this factory only ever carry its file.
  if (file_ && logger.hasFile()) return logger;
  try {
    // open_ may ask for a logger on this same thread: the recursive mutex lets it in, and opening_
    // stops it from opening again.
    if (!file_ && !opening_) {
      opening_ = true;
      struct Done {
        bool& flag;
        // Clears the flag on a throw too; otherwise no later call could retry.
        ~Done() { flag = false; }
      } done{opening_};
      file_ = open_();
    }
    if (file_) logger.attach(file_);
  } catch (const std::exception& e) {
    logger.log(LogLevel::SEVERE, "Init logger error " + std::string(e.what()), &e);
  }
  return logger;
}

void LoggerFactory::reset() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  file_.reset();
  for (auto& entry : loggers_) entry.second->attach(nullptr);
}

}  // namespace nivra::log_internal
