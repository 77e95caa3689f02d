/*
 * Tells the administrator, through the host, how a backup or a restore drill ended. Each of the
 * four publishers picks the success or failure channels, an event type, a title, a level and a
 * page template, and has a request built from them. The request carries the outcome twice: as
 * rendered content with escaped values, and as a JSON payload with the plain ones. publish() then
 * sends it and blocks until the host answers or the wait runs out. A return means the host
 * reported success; other endings raise StateError.
 */
#include "vaultkeep/notify/backup_notification_utils.h"

#include "session/base/html_escape.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/render.h"

namespace nivra::vaultkeep {
namespace {

constexpr const char* kTitlePrefix = "[数据库备份] ";
constexpr const char* kBackupCapability = "vaultKeep.backup";
constexpr const char* kRestoreDrillCapability = "vaultKeep.restoreDrill";
// Drills use this type too; the event type and the capability key tell the two kinds apart.
constexpr const char* kNotificationType = "backup";

// Stateless, so one serves every thread.
SimpleTemplateRender& renderer() {
  static SimpleTemplateRender instance;
  return instance;
}

// Returns shared ownership, so the description stays alive while the caller renders with a raw
// pointer to it. A session without one raises here, before anything is sent.
std::shared_ptr<const Plugin> requirePlugin(IOSession& session) {
  std::shared_ptr<const Plugin> plugin = session.getPlugin();
  if (!plugin) throw StateError("session has no plugin description");
  return plugin;
}

// The fields every kind fills alike.
NotificationRequest baseRequest(const Plugin& plugin, const char* capabilityKey,
                                ChannelList channels, std::string eventType, std::string title,
                                std::string level) {
  NotificationRequest request;
  request.sourcePluginId = plugin.id;
  request.sourcePluginName = plugin.shortName;
  request.sourceCapabilityKey = capabilityKey;
  request.eventType = std::move(eventType);
  request.notificationType = kNotificationType;
  request.channels = std::move(channels);
  request.title = std::move(title);
  request.level = std::move(level);
  // A new id for each request, so two notices about the same outcome still differ. The content and
  // payload are left for the caller to fill.
  request.requestId = IdUtil::randomUuid();
  return request;
}

}  // namespace

// ---- publishers ----------------------------------------------------------------------

void BackupNotificationUtils::publishBackupSuccess(IOSession& session,
                                                   const BackupRunResult& result,
                                                   const BackupNotificationChannels& channels,
                                                   std::chrono::milliseconds responseTimeout) {
  // The title ends with the run's own message, or with "执行完成" when that is blank, giving "[数据库备份]
  // 执行完成". The channels may arrive unnormalised, as the accessor normalises a copy.
  publish(session,
          createRequest(session, result, channels.normalizedSuccessChannels(),
                        "vaultKeep.backup.completed",
                        std::string(kTitlePrefix) + titleMessage(result), "info",
                        "/notification/backup-success"),
          responseTimeout);
}

void BackupNotificationUtils::publishBackupFailure(IOSession& session,
                                                   const BackupRunResult& result,
                                                   const BackupNotificationChannels& channels,
                                                   std::chrono::milliseconds responseTimeout) {
  // The title is fixed here, so the reason for the failure appears only in the content and the
  // payload. If no failure channels are chosen, the accessor gives the success list.
  publish(session,
          createRequest(session, result, channels.normalizedFailedChannels(),
                        "vaultKeep.backup.failed", std::string(kTitlePrefix) + "执行失败",
                        "warning", "/notification/backup-failure"),
          responseTimeout);
}

void BackupNotificationUtils::publishRestoreDrillSuccess(
    IOSession& session, const RestoreDrillResult& result,
    const BackupNotificationChannels& channels, std::chrono::milliseconds responseTimeout) {
  publish(session,
          createRestoreDrillRequest(session, result, channels.normalizedSuccessChannels(),
                                    "vaultKeep.restoreDrill.completed",
                                    std::string(kTitlePrefix) + "恢复验证通过", "info",
                                    "/notification/restore-drill-success"),
          responseTimeout);
}

void BackupNotificationUtils::publishRestoreDrillFailure(
    IOSession& session, const RestoreDrillResult& result,
    const BackupNotificationChannels& channels, std::chrono::milliseconds responseTimeout) {
  // A drill that found no backup ends here: its title is "[数据库备份] 恢复验证失败" and its file name is
  // shown as "-".
  publish(session,
          createRestoreDrillRequest(session, result, channels.normalizedFailedChannels(),
                                    "vaultKeep.restoreDrill.failed",
                                    std::string(kTitlePrefix) + "恢复验证失败", "warning",
                                    "/notification/restore-drill-failure"),
          responseTimeout);
}

// ---- requests ------------------------------------------------------------------------

NotificationRequest BackupNotificationUtils::createRequest(IOSession& session,
                                                           const BackupRunResult& result,
                                                           ChannelList channels,
                                                           std::string eventType,
                                                           std::string title, std::string level,
                                                           const std::string& templatePath) {
  // Held until the function returns, because render() below is given the raw pointer.
  std::shared_ptr<const Plugin> plugin = requirePlugin(session);
  NotificationRequest request = baseRequest(*plugin, kBackupCapability, std::move(channels),
                                            std::move(eventType), std::move(title),
                                            std::move(level));
  // The strings were moved into the request above, so only templatePath and result may still be
  // read here.
  request.content = renderer().render(templatePath, plugin.get(), templateData(result));
  request.payload = payload(result);
  return request;
}

NotificationRequest BackupNotificationUtils::createRestoreDrillRequest(
    IOSession& session, const RestoreDrillResult& result, ChannelList channels,
    std::string eventType, std::string title, std::string level,
    const std::string& templatePath) {
  std::shared_ptr<const Plugin> plugin = requirePlugin(session);
  NotificationRequest request = baseRequest(*plugin, kRestoreDrillCapability, std::move(channels),
                                            std::move(eventType), std::move(title),
                                            std::move(level));
  // The template values and the payload are built separately from the same result; a field added
  // to one does not appear in the other.
  request.content = renderer().render(templatePath, plugin.get(), restoreTemplateData(result));
  request.payload = restorePayload(result);
  return request;
}

// ---- values --------------------------------------------------------------------------

json::Json BackupNotificationUtils::payload(const BackupRunResult& result) {
  // Values go in unescaped, with counts and flags keeping their JSON types. A receiver that puts
  // them into HTML has to escape them itself.
  json::Json map = json::Json::object();
  map["fileName"] = emptyText(result.fileName);
  map["filesCount"] = result.filesCount;
  map["newFile"] = result.newFile;
  map["message"] = emptyText(result.message);
  return map;
}

TemplateModel BackupNotificationUtils::templateData(const BackupRunResult& result) {
  // Templates take text, so the count is written in digits and the flag becomes one of two
  // phrases. The file name and message come from outside this code and are escaped; digits and
  // fixed phrases need no escaping.
  return {
      {"fileName", escape(emptyText(result.fileName))},
      {"filesCount", std::to_string(result.filesCount)},
      {"newFileText", result.newFile ? "已生成新文件" : "未检测到数据库变更"},
      {"message", escape(emptyText(result.message))},
  };
}

json::Json BackupNotificationUtils::restorePayload(const RestoreDrillResult& result) {
  json::Json map = json::Json::object();
  map["fileName"] = emptyText(result.fileName);
  map["fileSha256"] = emptyText(result.fileSha256);
  map["restoredTableCount"] = result.restoredTableCount;
  map["restoredCoreRowCount"] = result.restoredCoreRowCount;
  // The template values have no such flag, since success and failure use different templates; a
  // reader of the payload gets it here.
  map["success"] = result.success;
  map["message"] = emptyText(result.message);
  return map;
}

TemplateModel BackupNotificationUtils::restoreTemplateData(const RestoreDrillResult& result) {
  // Blank values are replaced before escaping, so an absent hash or file name shows as "-" and not
  // as a gap.
  return {
      {"fileName", escape(emptyText(result.fileName))},
      {"fileSha256", escape(emptyText(result.fileSha256))},
      {"restoredTableCount", std::to_string(result.restoredTableCount)},
      {"restoredCoreRowCount", std::to_string(result.restoredCoreRowCount)},
      {"message", escape(emptyText(result.message))},
  };
}

// Differs from emptyText() in its substitute: a title ending in "-" would say nothing, so a blank
// message becomes "执行完成". The message is not HTML-escaped here, as it goes into the title field.
std::string BackupNotificationUtils::titleMessage(const BackupRunResult& result) {
  return text::isBlank(result.message) ? "执行完成" : *result.message;
}

std::string BackupNotificationUtils::emptyText(const std::optional<std::string>& text) {
  // Whitespace alone counts as blank, so "  " gives "-", while " a " is returned with its spaces.
  // The parameter does not hide the namespace of the same name, because a name before :: is not
  // looked up among variables.
  return text::isBlank(text) ? "-" : *text;
}

// For markup in a message: "<b>" becomes "&lt;b&gt;" and is shown as typed.
std::string BackupNotificationUtils::escape(std::string_view text) {
  return text::escapeHtml(text, text::HtmlQuotes::kDouble);
}

// ---- sending -------------------------------------------------------------------------

void BackupNotificationUtils::publish(IOSession& session, const NotificationRequest& request,
                                      std::chrono::milliseconds responseTimeout) {
  // The returned id ties the answer to this request; the wait below looks for that id.
  int32_t msgId = HostCalls(session).publishNotification(BodyValue::record(request), nullptr);
  // A zero or negative timeout becomes 1 ms: -5 gives 1, and 30000 stays 30000. The type is
  // spelled out because std::max needs both arguments to have the same one.
  int64_t waitMs = std::max<int64_t>(responseTimeout.count(), 1);
  std::shared_ptr<MsgPacket> answer = HostCalls(session).getResponseMsgPacketByMsgId(msgId, waitMs);
  // No answer came in time. This does not tell whether the host received or handled the request,
  // so a caller that repeats it may cause a second notice.
  if (!answer) throw StateError(kTimeoutMessage);
  if (answer->status == MsgPacketStatus::RESPONSE_SUCCESS) return;
  // The status name is added to the text so that the caller's log or record shows how the host
  // refused.
  throw StateError(kFailedMessage + std::string(statusName(answer->status)));
}

}  // namespace nivra::vaultkeep
