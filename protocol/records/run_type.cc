#include "protocol/records/run_type.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace nivra {

namespace {

std::atomic<RunType>& current() {
  static std::atomic<RunType> type{[] {
    const char* env = std::getenv("PLUGIN_RUN_TYPE");
    return env != nullptr && std::string_view(env) == "DEV" ? RunType::DEV : RunType::BLOG;
  }()};
  return type;
}

}  // namespace

RunType RunConstants::runType() { return current().load(); }

void RunConstants::setRunType(RunType type) { current().store(type); }

bool RunConstants::isDev() { return runType() == RunType::DEV; }

}  // namespace nivra
