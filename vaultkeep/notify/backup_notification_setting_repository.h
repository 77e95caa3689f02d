// Reads and saves the notification-channel choice in the host's settings, under the
// keys "notificationSuccessChannels" and "notificationFailedChannels" (each a list
// joined by ",").
//
// get() never raises: any failure (an error answer, a closed session, an unreadable
// answer) is logged at SEVERE and gives BackupNotificationChannels::defaults(). No
// answer within the session's default wait reads as nothing stored. A blank success
// value gives ["email"], a blank failure value the success list.
//
// save() normalises the choice and writes both keys with one SET_WEBSITE; its errors
// reach the caller.
//
// The repository keeps no state; one instance serves the process. Both calls block
// the calling thread (never the selector thread) while the host answers.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "vaultkeep/notify/backup_notification_channels.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

// The GET_WEBSITE answer for the two channel keys, each a comma-separated list.
struct BackupNotificationSettingValues {
  std::optional<std::string> notificationSuccessChannels;
  std::optional<std::string> notificationFailedChannels;
};
NIVRA_RECORD(BackupNotificationSettingValues, notificationSuccessChannels,
             notificationFailedChannels)

class BackupNotificationSettingRepository {
 public:
  // The process's instance, made at first use.
  static BackupNotificationSettingRepository& instance();

  BackupNotificationChannels get(IOSession& session) const;
  void save(IOSession& session, const BackupNotificationChannels& channels) const;

 private:
  BackupNotificationSettingRepository() = default;
};

}  // namespace nivra::vaultkeep
