/*
 * Gathers what the admin page shows into one BackupPageData: stored settings, schedule, backup
 * files, sync history, theme, plug-in description, notification channels and the site export
 * preview. buildPageData reads them from the session and the request, and pageData wraps the
 * result as a JSON response. Only the preview may fail without failing the page; an exception from
 * another step reaches the caller.
 */
#include "vaultkeep/page/backup_page_data.h"

#include <exception>

#include "session/base/log.h"
#include "session/io_session.h"
#include "session/kv_repository.h"
#include "vaultkeep/notify/backup_notification_setting_repository.h"
#include "vaultkeep/page/page_values.h"
#include "vaultkeep/page/schedule_view.h"
#include "vaultkeep/records/backup_config_values.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra.vaultkeep.BackupPageService"); }

}  // namespace

BackupPageData BackupPageService::buildPageData(IOSession& session, const HttpRequestInfo& request,
                                                const SiteExportPreviewSource& siteExport) {
  SessionKvRepository settings = SessionKvRepository::of(session);
  BackupConfigValues values =
      json::fromJson<BackupConfigValues>(settings.readByKeyExpression("backupPassword,backupFilePath"));
  json::Json schedule = ScheduleView::queryScheduleInfo(session);
  std::string cron = schedule.contains("cron") ? PageValues::stringValue(schedule["cron"]) : "";
  // A missing or blank cron falls back to the default, and both backupCron and cycle are derived
  // from that value. The schedule object itself is passed on without the default.
  if (!PageValues::notBlank(cron)) cron = ScheduleView::kDefaultCron;

  BackupPageData data;
  // The stored password is not put into the page data; the flag below only tells whether one is
  // set.
  data.config.backupPassword = "";
  data.config.backupPasswordSet = PageValues::notBlank(values.backupPassword);
  data.config.backupFilePath = PageValues::notBlank(values.backupFilePath) ? *values.backupFilePath : "";
  data.config.backupCron = cron;
  data.config.cycle = ScheduleView::cronToLegacyCycle(cron);
  // The config keeps a blank path as "", while the listing uses the folder that backupFolder makes
  // of it.
  data.files = BackupFileList::list(PageValues::backupFolder(data.config.backupFilePath));
  BackupConfigValues stored =
      json::fromJson<BackupConfigValues>(settings.readByKeyExpression("syncHistory"));
  data.history = PageValues::historyList(stored.syncHistory);
  data.dark = request.getDarkMode();
  data.colorPrimary = request.getAdminColorPrimary();
  if (auto plugin = session.getPlugin()) data.plugin = *plugin;
  data.maxKeepSize = 20;
  data.schedulerTimezone = ScheduleView::schedulerTimezone(schedule);
  // Moved only now, because the cron and the time zone above are still read from it.
  data.schedule = std::move(schedule);
  data.notificationChannels = BackupNotificationSettingRepository::instance().get(session);
  try {
    data.siteExport = siteExport.preview(session);
  } catch (const std::exception& e) {
    logger().warning(session.logPrefix("load site export preview error"), e);
    // The page then gets the source's empty preview together with the error text, and the cause is
    // logged.
    data.siteExport = siteExport.empty();
    data.siteExportError = e.what();
  }
  return data;
}

BackupApiResponse BackupPageService::pageData(IOSession& session, const HttpRequestInfo& request,
                                              const SiteExportPreviewSource& siteExport) {
  return BackupApiResponse::ok(json::toJson(buildPageData(session, request, siteExport)));
}

std::string BackupPageService::getBackupFilePath(IOSession& session) {
  BackupConfigValues values = json::fromJson<BackupConfigValues>(
      SessionKvRepository::of(session).readByKeyExpression("backupFilePath"));
  return PageValues::backupFolder(values.backupFilePath);
}

}  // namespace nivra::vaultkeep
