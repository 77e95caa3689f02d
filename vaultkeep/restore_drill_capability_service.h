// The scheduled restore drill, run by the host's scheduler as "vaultKeep.restoreDrill".
#pragma once

#include <memory>

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

class RestoreDrillCapabilityService : public IPluginService {
 public:
  static constexpr const char* SERVICE_NAME = "vaultKeep.restoreDrill";
  static constexpr const char* CAPABILITY_KEY = "vaultKeep.restoreDrill";
  static constexpr const char* DEFAULT_CRON = "0 3 * * 0";
  static constexpr int32_t TIMEOUT_SECONDS = 1800;

  // The class with its service, capability and scheduled-capability declarations.
  static ServiceClass serviceClass();

  void handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) override;
};

}  // namespace nivra::vaultkeep
