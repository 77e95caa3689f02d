// The scheduled database backup, run by the host's scheduler as "vaultKeep.backup":
// a backup with upload, then the success or failure notification on the chosen
// channels, answered with a summary (RESPONSE_SUCCESS only when both went well).
#pragma once

#include <memory>

#include "session/plugin_parts.h"
#include "session/records/host_records.h"
#include "vaultkeep/notify/backup_notification_channels.h"
#include "vaultkeep/records/backup_run_result.h"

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

  // Publishes the run's notification and builds the answer.
  static CapabilityInvokeResult summarize(IOSession& session, const BackupRunResult& run,
                                          const BackupNotificationChannels& channels);
};

}  // namespace nivra::vaultkeep
