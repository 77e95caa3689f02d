// The notification choice and the channels the host offers, as the admin page's
// channel dialog gets them.
#pragma once

#include <optional>
#include <vector>

#include "protocol/json/json_record.h"
#include "session/records/notification_records.h"
#include "vaultkeep/notify/backup_notification_channels.h"

namespace nivra::vaultkeep {

struct BackupNotificationChannelInfo {
  BackupNotificationChannels settings;
  std::vector<std::optional<NotificationChannelProvider>> providers;
};
NIVRA_RECORD(BackupNotificationChannelInfo, settings, providers)

}  // namespace nivra::vaultkeep
