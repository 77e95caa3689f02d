// The admin page's data: one document built anew for every index, files and json
// request, delivered in the envelope {success: true, data: <page data>}. Built in
// this order, with these host calls:
//   1. the settings backupPassword, backupFilePath (GET_WEBSITE); the password is
//      never put into the data, only whether a non-blank one is stored;
//   2. the schedule (ScheduleView, at most 15 s; it never fails the page), whose
//      cron ("0 2 * * *" when it has none) gives backupCron and cycle;
//   3. the backup files of the folder (BackupFileList);
//   4. the history (GET_WEBSITE syncHistory, PageValues::historyList);
//   5. the notification choice (BackupNotificationSettingRepository);
//   6. the whole-site export preview with the default options; when it fails the
//      failure is logged (warning), siteExport is the empty preview and
//      siteExportError the error's text.
// A failing settings read ends the build with its error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"
#include "session/records/plugin.h"
#include "vaultkeep/backup_api_response.h"
#include "vaultkeep/notify/backup_notification_channels.h"
#include "vaultkeep/page/backup_file_list.h"
#include "vaultkeep/records/backup_config.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

struct BackupPageData {
  bool dark = false;
  std::string colorPrimary;
  std::optional<Plugin> plugin;
  BackupConfig config;
  std::vector<BackupFileRecord> files;
  json::Json history = json::Json::array();
  int32_t maxKeepSize = 20;
  std::string schedulerTimezone;
  json::Json schedule = json::Json::object();
  BackupNotificationChannels notificationChannels;
  json::Json siteExport = json::Json::object();
  std::optional<std::string> siteExportError;
};
NIVRA_RECORD(BackupPageData, dark, colorPrimary, plugin, config, files, history, maxKeepSize,
             schedulerTimezone, schedule, notificationChannels, siteExport, siteExportError)

// Where the page's export preview comes from: `preview` gives the preview of the
// default options as JSON (raising on failure), `empty` the empty preview shown in
// its place.
struct SiteExportPreviewSource {
  std::function<json::Json(IOSession&)> preview;
  std::function<json::Json()> empty;
};

class BackupPageService {
 public:
  static BackupApiResponse pageData(IOSession& session, const HttpRequestInfo& request,
                                    const SiteExportPreviewSource& siteExport);
  static BackupPageData buildPageData(IOSession& session, const HttpRequestInfo& request,
                                      const SiteExportPreviewSource& siteExport);
  // The backup folder from the stored backupFilePath (PageValues::backupFolder).
  static std::string getBackupFilePath(IOSession& session);
};

}  // namespace nivra::vaultkeep
