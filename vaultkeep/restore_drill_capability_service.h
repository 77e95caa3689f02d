// The scheduled restore drill, run by the host's scheduler as "vaultKeep.restoreDrill":
// one drill (restore/restore_drill_service.h), then the pass or failure notification
// on the chosen channels, answered with the drill's figures. The answer is
// RESPONSE_SUCCESS exactly when the drill passed and its evidence was stored; a
// notification that could not be published shows in the answer's data only.
#pragma once

#include <memory>

#include "session/plugin_parts.h"
#include "session/records/host_records.h"
#include "vaultkeep/notify/backup_notification_channels.h"
#include "vaultkeep/records/restore_drill_result.h"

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

  // Publishes the drill's notification and builds the answer: data keys startedAt,
  // completedAt, fileName, fileSha256, restoredTableCount, restoredCoreRowCount,
  // message (absent values left out), notificationSuccess, notificationError (only
  // when publishing failed), notificationChannels.
  static CapabilityInvokeResult summarize(IOSession& session, const RestoreDrillResult& drill,
                                          const BackupNotificationChannels& channels);
};

}  // namespace nivra::vaultkeep
