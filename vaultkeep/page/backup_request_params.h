// The parameters of the admin page's requests. A parameter that is missing, or
// present without values, is absent; given once its value is used trimmed; given
// several times its first value is used as sent. Absent texts read "".
//
// The channel lists (successChannels, failedChannels) keep the raw values: several
// values are the list as sent; one value is split at every "," (parts untrimmed,
// empty parts at the end dropped); an absent parameter is a list of one empty part.
//
// An include option of the site export stays absent (no override) when it is absent
// or empty, else it is true exactly when it says "true" in any case. The page's
// includePluginRuntimeState is not read: the export forces it off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/records/http_records.h"
#include "vaultkeep/export/site_export_records.h"
#include "vaultkeep/records/backup_config.h"

namespace nivra::vaultkeep {

struct BackupRequestParams {
  std::string backupPassword;
  std::string backupFilePath;
  std::string source;
  std::string file;
  // Whether the request carries backupPassword at all (an empty value removes the
  // stored password; no parameter leaves it).
  bool hasBackupPassword = false;
  std::vector<std::string> successChannels;
  std::vector<std::string> failedChannels;
  std::optional<bool> includeDrafts;
  std::optional<bool> includePrivateArticles;
  std::optional<bool> includeComments;
  std::optional<bool> includeMediaFiles;
  std::optional<bool> includeThemeFiles;
  std::optional<bool> includePluginConfigs;
  std::optional<bool> includeAiMessages;

  static BackupRequestParams fromParams(const HttpRequestInfo& request);
  // backupPassword and backupFilePath; empty backupCron and cycle.
  BackupConfig toConfig() const;
  // The export's defaults with each given option put over them.
  SiteExportOptions toSiteExportOptions() const;

  // The reading rule above for one parameter.
  static std::optional<std::string> value(const HttpRequestInfo& request, const std::string& name);
  // The raw values of one parameter split into a channel list, as above.
  static std::vector<std::string> channelList(const HttpRequestInfo& request, const std::string& name);
};

}  // namespace nivra::vaultkeep
