#include "vaultkeep/backup_controller.h"

#include "session/io_session.h"
#include "vaultkeep/backup/backup_job.h"

namespace nivra::vaultkeep {

ControllerClass BackupController::controllerClass() {
  return ControllerClass::of<BackupController>("BackupController",
                                               {{"backupNow", &BackupController::backupNow}});
}

void BackupController::answer(const BackupApiResponse& response) {
  session_.sendJsonMsg(BodyValue::record(response), packet_->methodStr, packet_->msgId,
                       MsgPacketStatus::RESPONSE_SUCCESS);
}

void BackupController::backupNow() {
  BackupRunResult result =
      BackupJob(session_).runBackup(false, BackupJob::kManualSuccess, BackupJob::kManualFailure);
  if (result.success) {
    answer(BackupApiResponse::ok(json::toJson(result)));
  } else {
    answer(BackupApiResponse::error(kManualBackupFailed + result.message.value_or("")));
  }
}

}  // namespace nivra::vaultkeep
