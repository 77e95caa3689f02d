// The scheduled database backup, run by the host's scheduler as "vaultKeep.backup".
#pragma once

#include <memory>

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

class BackupCapabilityService : public IPluginService {
 public:
  static constexpr const char* SERVICE_NAME = "vaultKeep.backup";
  static constexpr const char* CAPABILITY_KEY = "vaultKeep.backup";
  static constexpr const char* DEFAULT_CRON = "0 2 * * *";
  static constexpr int32_t TIMEOUT_SECONDS = 600;

  // The class with its service, capability and scheduled-capability declarations.
  static ServiceClass serviceClass();

  void handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) override;
};

}  // namespace nivra::vaultkeep
