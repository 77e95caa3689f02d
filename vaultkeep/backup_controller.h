// The web controller of the admin page: one instance per web request. Every JSON
// answer is a BackupApiResponse sent as RESPONSE_SUCCESS under the request's method
// and message id; downloads are FILE answers (HTTP_ATTACHMENT_FILE).
//
//   index, files              the page (templates/index) with the page data
//   json                      the page data envelope (page/backup_page_data.h)
//   history                   data = the history list
//   backupNow                 data = the BackupRunResult of a manual backup
//   exportSqlFile             download of a fresh plain dump (or its stored twin)
//   downfile                  download of one stored backup (page/download_path.h)
//   update                    saves backupFilePath and, when given, backupPassword
//   notificationChannels      data = the channel choice and the host's channels
//   saveNotificationChannels  saves the choice, filtered to the host's channels
//   siteExportPreview         data = the export description for the include options
//   siteExportDownload        download of the export package (export/)
//   siteImportPreview         data = the precheck of an uploaded package
//
// No request stays unanswered: the host calls of history and update, and the
// schedule and channel queries, wait at most 15 s; a failure answers the error
// envelope (or, for exportSqlFile, an error page; for the site export and the
// precheck, the error texts below with the reason). A refused downfile raises, and
// the dispatcher answers its not-found page. The stored backup password is never
// part of an answer.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "session/plugin_parts.h"
#include "session/records/notification_records.h"
#include "vaultkeep/backup_api_response.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"
#include "vaultkeep/page/backup_page_data.h"
#include "vaultkeep/page/backup_request_params.h"

namespace nivra::vaultkeep {

class BackupController : public Controller {
 public:
  static constexpr const char* kManualBackupFailed = "手动备份失败: ";
  static constexpr const char* kSaveFailed = "配置保存失败";
  static constexpr const char* kHistoryFailed = "备份历史读取失败";
  static constexpr const char* kChannelQueryFailed = "通知渠道查询失败";
  static constexpr const char* kNoUsableChannel = "请选择 plugin-core 中可用的通知渠道";
  static constexpr const char* kSqlExportFailed = "SQL 导出失败";
  // The longest wait for the host in history, update and the channel queries.
  static constexpr std::chrono::milliseconds kHostWait{15000};
  static constexpr const char* kSiteExportPreviewFailed = "全站导出预览失败: ";
  static constexpr const char* kSiteExportFailed = "全站导出失败: ";
  static constexpr const char* kSiteImportPrecheckFailed = "导入前预检失败: ";
  static constexpr const char* kUploadSiteExportFirst = "请先上传全站导出 zip 文件";
  // How long the host may take to fetch an uploaded package.
  static constexpr int kImportFetchSeconds = 360;

  BackupController(IOSession& session, std::shared_ptr<MsgPacket> packet, HttpRequestInfo request)
      : Controller(session, std::move(packet), std::move(request)),
        notificationSettingRepository_(BackupNotificationSettingRepository::instance()) {}

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();

  void index();
  void files();
  void json();
  void history();
  // A manual backup (no upload, no notification): data = the BackupRunResult, or
  // the error "手动备份失败: <message>".
  void backupNow();
  void exportSqlFile();
  void downfile();
  void update();
  void notificationChannels();
  void saveNotificationChannels();

  // The export preview for the page's include options: data = the description.
  void siteExportPreview();
  // The export package for the page's include options as a file download; its
  // directory is removed once it is sent. A failure answers "全站导出失败: <text>".
  void siteExportDownload();
  // The precheck of the package the page uploaded to the host (`source`: the blog's
  // own upload location only, vaultkeep/export/upload_origin.h): fetched through the
  // host into a private directory of tmp/, examined, and removed again on every path.
  void siteImportPreview();

 private:
  void answer(const BackupApiResponse& response);
  BackupRequestParams params() const { return BackupRequestParams::fromParams(request_); }
  void renderPage();
  // The channels the host offers (15 s); StateError with the host's message, else
  // "通知渠道查询失败".
  std::vector<std::optional<NotificationChannelProvider>> queryProviders();
  // Whether a non-blank backup password is stored; StateError when the host does not
  // tell within kHostWait.
  bool storedPasswordSet();
  // Where the page's whole-site export preview comes from.
  static SiteExportPreviewSource siteExportPreviewSource();

  BackupNotificationSettingRepository& notificationSettingRepository_;
};

}  // namespace nivra::vaultkeep
