/*
 * Runs one backup per scheduled request and reports how it went. The handler reads the channel
 * choice, runs the backup and passes both to summarize, which publishes the matching notification
 * and folds its outcome into the answer. Publishing therefore comes before the reply, and the
 * reply's packet status follows the answer's final success flag.
 */
#include "vaultkeep/backup_capability_service.h"

#include "session/io_session.h"
#include "session/records/host_records.h"
#include "vaultkeep/backup/backup_job.h"
#include "vaultkeep/capability_defaults.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"
#include "vaultkeep/notify/backup_notification_utils.h"

namespace nivra::vaultkeep {

ServiceClass BackupCapabilityService::serviceClass() {
  return ServiceClass::of<BackupCapabilityService>(
      "nivra::vaultkeep::BackupCapabilityService", ServiceDecl{SERVICE_NAME, true},
      capabilityDecl(CAPABILITY_KEY, "medium"),
      scheduledDecl(CAPABILITY_KEY, "执行数据库备份",
                    "导出 MySQL 备份文件；产生新文件时同步到私有存储。",
                    DEFAULT_CRON, TIMEOUT_SECONDS));
}

void BackupCapabilityService::handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) {
  // Read before the backup starts, so an exception here ends the request with no dump made.
  BackupNotificationChannels channels = BackupNotificationSettingRepository::instance().get(session);
  BackupRunResult run = BackupJob(session).runBackup(true, BackupJob::kScheduledSuccess,
                                                     BackupJob::kScheduledFailure);
  CapabilityInvokeResult answer = summarize(session, run, channels);
  session.sendJsonMsg(BodyValue::record(answer), packet->methodStr, packet->msgId,
                      answer.success ? MsgPacketStatus::RESPONSE_SUCCESS
                                     : MsgPacketStatus::RESPONSE_ERROR);
}

CapabilityInvokeResult BackupCapabilityService::summarize(IOSession& session,
                                                          const BackupRunResult& run,
                                                          const BackupNotificationChannels& channels) {
  CapabilityInvokeResult answer;
  answer.success = run.success;
  if (!run.success) answer.errorMessage = run.message;
  json::Json& data = answer.data;
  data["filesCount"] = run.filesCount;
  if (run.fileName) data["fileName"] = *run.fileName;
  data["newFile"] = run.newFile;
  if (run.message) data["message"] = *run.message;
  // Keys in the order the host shows them: outcome, channels, error.
  const char* prefix = run.success ? "notification" : "failureNotification";
  // A publishing error is kept here instead of leaving the method, so the scheduler still gets an
  // answer describing the backup.
  std::optional<std::string> error;
  try {
    if (run.success) {
      BackupNotificationUtils::publishBackupSuccess(session, run, channels);
    } else {
      BackupNotificationUtils::publishBackupFailure(session, run, channels);
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A good run yields notificationSuccess and notificationChannels, a failed one
  // failureNotificationSuccess and failureNotificationChannels.
  data[std::string(prefix) + "Success"] = !error.has_value();
  data[std::string(prefix) + "Channels"] =
      run.success ? channels.normalizedSuccessChannels() : channels.normalizedFailedChannels();
  if (error) {
    data[std::string(prefix) + "Error"] = *error;
    // A good backup whose notification failed counts as a failed invocation, while data still
    // describes the backup. After a failed run errorMessage keeps the backup's own reason, and the
    // notification error appears in data alone.
    if (run.success) {
      answer.success = false;
      answer.errorMessage = "数据库备份通知发布失败：" + *error;
    }
  }
  return answer;
}

}  // namespace nivra::vaultkeep
