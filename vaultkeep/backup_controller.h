// The web controller of the admin page: one instance per web request. Every JSON
// answer is a BackupApiResponse sent as RESPONSE_SUCCESS under the request's method
// and message id.
#pragma once

#include "session/plugin_parts.h"
#include "vaultkeep/backup_api_response.h"
#include "vaultkeep/backup_request_params.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"

namespace nivra::vaultkeep {

class BackupController : public Controller {
 public:
  static constexpr const char* kManualBackupFailed = "手动备份失败: ";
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

  // A manual backup (no upload, no notification): data = the BackupRunResult, or
  // the error "手动备份失败: <message>".
  void backupNow();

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

  BackupNotificationSettingRepository& notificationSettingRepository_;
};

}  // namespace nivra::vaultkeep
