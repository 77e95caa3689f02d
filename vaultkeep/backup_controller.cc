#include "vaultkeep/backup_controller.h"

#include "session/base/fd_util.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/path_kit.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "session/http_client.h"
#include "session/io_session.h"
#include "vaultkeep/backup/backup_job.h"
#include "vaultkeep/export/private_work_dir.h"
#include "vaultkeep/export/site_export_service.h"
#include "vaultkeep/export/site_import_precheck_service.h"
#include "vaultkeep/export/upload_origin.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::BackupController"); }

constexpr const char* kImportFileName = "site-export.zip";

}  // namespace

ControllerClass BackupController::controllerClass() {
  return ControllerClass::of<BackupController>(
      "BackupController", {{"backupNow", &BackupController::backupNow},
                           {"siteExportPreview", &BackupController::siteExportPreview},
                           {"siteExportDownload", &BackupController::siteExportDownload},
                           {"siteImportPreview", &BackupController::siteImportPreview}});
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

void BackupController::siteExportPreview() {
  std::optional<SiteExportPreviewResponse> preview;
  try {
    SiteExportOptions options = params().toSiteExportOptions();
    preview = SiteExportService(session_).preview(&options);
  } catch (const std::exception& e) {
    logger().severe("Site export preview failed", e);
    answer(BackupApiResponse::error(kSiteExportPreviewFailed + std::string(e.what())));
    return;
  }
  answer(BackupApiResponse::ok(json::toJson(*preview)));
}

void BackupController::siteExportDownload() {
  try {
    SiteExportOptions options = params().toSiteExportOptions();
    SiteExportPackage package = SiteExportService(session_).createPackage(&options);
    session_.sendFileMsg(package.file, packet_->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
    // The package's directory goes with `package`, now that the file is sent.
  } catch (const std::exception& e) {
    logger().severe("Site export download failed", e);
    answer(BackupApiResponse::error(kSiteExportFailed + std::string(e.what())));
  }
}

void BackupController::siteImportPreview() {
  const std::string source = params().source;
  if (text::isBlank(source) || !isOwnUploadLocation(source, request_.fullUrl)) {
    answer(BackupApiResponse::error(kUploadSiteExportFirst));
    return;
  }
  std::optional<SiteImportPrecheckResponse> report;
  try {
    const std::string tmp = PathKit::getTmpPath();
    PrivateWorkDir::sweepAbandoned(tmp, isUuidText);
    PrivateWorkDir dir =
        PrivateWorkDir::create(tmp + "/" + IdUtil::randomUuid(), "create temp import directory failed: ");
    std::optional<HttpHeaders> headers;
    if (std::optional<std::string> cookie = request_.getHeaderValue("Cookie", {})) {
      headers = HttpHeaders{};
      (*headers)["Cookie"] = *cookie;
    }
    Bytes body = HttpClientUtils::sendGetRequest<Bytes>(source, headers, session_,
                                                       std::chrono::seconds(kImportFetchSeconds));
    const std::string target = dir.path() + "/" + kImportFileName;
    {
      ScopedFd out(TempFiles::createExclusive(target));
      writeFully(out.get(), std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                 target);
    }
    body.clear();
    body.shrink_to_fit();
    report = SiteImportPrecheckService(session_).precheck(target);
    // The fetched package goes with `dir`, whatever the precheck said.
  } catch (const std::exception& e) {
    logger().severe("Site import precheck failed", e);
    answer(BackupApiResponse::error(kSiteImportPrecheckFailed + std::string(e.what())));
    return;
  }
  answer(BackupApiResponse::ok(json::toJson(*report)));
}

}  // namespace nivra::vaultkeep
