// Publishes vaultkeep's outcome notifications through the host (NOTIFICATION_PUBLISH).
//
//   kind                 channels  eventType                          level
//   backup success       success   "vaultKeep.backup.completed"       "info"
//   backup failure       failure   "vaultKeep.backup.failed"          "warning"
//   restore-drill pass   success   "vaultKeep.restoreDrill.completed" "info"
//   restore-drill fail   failure   "vaultKeep.restoreDrill.failed"    "warning"
//
// Each request carries the session's plug-in id and shortName, notificationType
// "backup", a fresh random UUID as requestId and no traceId; its content is the
// kind's embedded template ("/notification/<kind>.html") filled with HTML-escaped
// values, its payload the same values unescaped. A blank text shows as "-".
//
// A publisher sends one request and waits for the answer (60 s unless told
// otherwise): no answer raises StateError "notification publish response timeout",
// an answer other than RESPONSE_SUCCESS StateError "notification publish failed
// <STATUS>". A refused send, a missing template and a session without a plug-in
// description raise too. Nothing is retried. The calling thread is blocked while it
// waits, so never call from the selector thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "protocol/json/json_record.h"
#include "session/io_session.h"
#include "session/records/notification_records.h"
#include "session/render.h"
#include "vaultkeep/notify/backup_notification_channels.h"
#include "vaultkeep/records/backup_run_result.h"
#include "vaultkeep/records/restore_drill_result.h"

namespace nivra::vaultkeep {

class BackupNotificationUtils {
 public:
  static constexpr std::chrono::milliseconds kResponseTimeout{60000};
  static constexpr const char* kTimeoutMessage = "notification publish response timeout";
  static constexpr const char* kFailedMessage = "notification publish failed ";

  // ---- the publishers; `responseTimeout` below 1 ms counts as 1 ms
  static void publishBackupSuccess(IOSession& session, const BackupRunResult& result,
                                   const BackupNotificationChannels& channels,
                                   std::chrono::milliseconds responseTimeout = kResponseTimeout);
  static void publishBackupFailure(IOSession& session, const BackupRunResult& result,
                                   const BackupNotificationChannels& channels,
                                   std::chrono::milliseconds responseTimeout = kResponseTimeout);
  static void publishRestoreDrillSuccess(
      IOSession& session, const RestoreDrillResult& result,
      const BackupNotificationChannels& channels,
      std::chrono::milliseconds responseTimeout = kResponseTimeout);
  static void publishRestoreDrillFailure(
      IOSession& session, const RestoreDrillResult& result,
      const BackupNotificationChannels& channels,
      std::chrono::milliseconds responseTimeout = kResponseTimeout);

  // ---- building blocks of the publishers
  // The request of a backup kind (source capability "vaultKeep.backup") or of a
  // drill kind ("vaultKeep.restoreDrill"); StateError without a plug-in description.
  static NotificationRequest createRequest(IOSession& session, const BackupRunResult& result,
                                           ChannelList channels, std::string eventType,
                                           std::string title, std::string level,
                                           const std::string& templatePath);
  static NotificationRequest createRestoreDrillRequest(IOSession& session,
                                                       const RestoreDrillResult& result,
                                                       ChannelList channels, std::string eventType,
                                                       std::string title, std::string level,
                                                       const std::string& templatePath);
  // {"fileName", "filesCount", "newFile", "message"}.
  static json::Json payload(const BackupRunResult& result);
  // fileName, filesCount, newFileText, message.
  static TemplateModel templateData(const BackupRunResult& result);
  // {"fileName", "fileSha256", "restoredTableCount", "restoredCoreRowCount",
  // "success", "message"}.
  static json::Json restorePayload(const RestoreDrillResult& result);
  // fileName, fileSha256, restoredTableCount, restoredCoreRowCount, message.
  static TemplateModel restoreTemplateData(const RestoreDrillResult& result);
  // The result's message when not blank (untrimmed), else "执行完成".
  static std::string titleMessage(const BackupRunResult& result);
  // "-" for an absent or blank text, else the text unchanged.
  static std::string emptyText(const std::optional<std::string>& text);
  // "&" -> "&amp;" first, then "<", ">" and "\"" (the apostrophe stays).
  static std::string escape(std::string_view text);
  // Sends the request and checks the host's answer, as described above.
  static void publish(IOSession& session, const NotificationRequest& request,
                      std::chrono::milliseconds responseTimeout = kResponseTimeout);
};

}  // namespace nivra::vaultkeep
