/*
 * Answers an invocation with the outcome of one restore drill. The notification channels are read
 * first, then the drill runs, and its result is published and turned into the answer that goes
 * back under the request's method and message id. The drill's own success sets the response
 * status, so the steps after it may add to the answer's data but don't change the verdict.
 */
#include "vaultkeep/restore_drill_capability_service.h"

#include "session/io_session.h"
#include "session/records/host_records.h"
#include "vaultkeep/capability_defaults.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"
#include "vaultkeep/notify/backup_notification_utils.h"
#include "vaultkeep/restore/restore_drill_service.h"

namespace nivra::vaultkeep {

ServiceClass RestoreDrillCapabilityService::serviceClass() {
  return ServiceClass::of<RestoreDrillCapabilityService>(
      "nivra::vaultkeep::RestoreDrillCapabilityService", ServiceDecl{SERVICE_NAME, true},
      capabilityDecl(CAPABILITY_KEY, "high"),
      scheduledDecl(CAPABILITY_KEY, "验证数据库备份可恢复性",
                    "把最新备份恢复到同一 MySQL 服务的随机临时数据库，验证核心表后立即删除。",
                    DEFAULT_CRON, TIMEOUT_SECONDS));
}

void RestoreDrillCapabilityService::handle(IOSession& session,
                                           const std::shared_ptr<MsgPacket>& packet) {
  // Read before the drill, so an error here ends the call before any database has been restored.
  BackupNotificationChannels channels = BackupNotificationSettingRepository::instance().get(session);
  RestoreDrillResult drill = RestoreDrillService().run(session);
  CapabilityInvokeResult answer = summarize(session, drill, channels);
  session.sendJsonMsg(BodyValue::record(answer), packet->methodStr, packet->msgId,
                      answer.success ? MsgPacketStatus::RESPONSE_SUCCESS
                                     : MsgPacketStatus::RESPONSE_ERROR);
}

CapabilityInvokeResult RestoreDrillCapabilityService::summarize(
    IOSession& session, const RestoreDrillResult& drill, const BackupNotificationChannels& channels) {
  CapabilityInvokeResult answer;
  answer.success = drill.success;
  // Only a failed drill sets the error, while the data below carries the message either way.
  if (!drill.success) answer.errorMessage = drill.message;
  json::Json& data = answer.data;
  data = json::Json::object();
  data["startedAt"] = drill.startedAt;
  data["completedAt"] = drill.completedAt;
  // A drill that failed before it chose a backup has no file name or hash to report.
  if (drill.fileName) data["fileName"] = *drill.fileName;
  if (drill.fileSha256) data["fileSha256"] = *drill.fileSha256;
  data["restoredTableCount"] = drill.restoredTableCount;
  data["restoredCoreRowCount"] = drill.restoredCoreRowCount;
  if (drill.message) data["message"] = *drill.message;
  std::optional<std::string> error;
  // An exception from publishing stops here; otherwise it would leave this method and the drill's
  // figures would never be sent.
  try {
    if (drill.success) {
      BackupNotificationUtils::publishRestoreDrillSuccess(session, drill, channels);
    } else {
      BackupNotificationUtils::publishRestoreDrillFailure(session, drill, channels);
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Success depends on whether an exception was caught, not on its text: one with an empty text
  // still gives false, but adds no notificationError.
  data["notificationSuccess"] = !error.has_value();
  if (error && !error->empty()) data["notificationError"] = *error;
  // These are the channels chosen for this outcome, listed even when publishing to them failed.
  data["notificationChannels"] = drill.success ? channels.normalizedSuccessChannels()
                                               : channels.normalizedFailedChannels();
  return answer;
}

}  // namespace nivra::vaultkeep
