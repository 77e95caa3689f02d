// The web controller of the admin page: one instance per web request. Every JSON
// answer is a BackupApiResponse sent as RESPONSE_SUCCESS under the request's method
// and message id.
#pragma once

#include "session/plugin_parts.h"
#include "vaultkeep/backup_api_response.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"

namespace nivra::vaultkeep {

class BackupController : public Controller {
 public:
  static constexpr const char* kManualBackupFailed = "手动备份失败: ";

  BackupController(IOSession& session, std::shared_ptr<MsgPacket> packet, HttpRequestInfo request)
      : Controller(session, std::move(packet), std::move(request)),
        notificationSettingRepository_(BackupNotificationSettingRepository::instance()) {}

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();

  // A manual backup (no upload, no notification): data = the BackupRunResult, or
  // the error "手动备份失败: <message>".
  void backupNow();

 private:
  void answer(const BackupApiResponse& response);

  BackupNotificationSettingRepository& notificationSettingRepository_;
};

}  // namespace nivra::vaultkeep
