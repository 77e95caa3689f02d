// The request parameters of the admin page's actions, read from the request's
// parameter map: a parameter missing or given without values is absent; given once
// its value is used trimmed; given several times its first value is used as sent.
// The texts become "" when absent. An include option stays absent (no override)
// when it is absent or empty, else it is true exactly when it says "true" in any
// case. The page's includePluginRuntimeState is not read: the export forces it off.
#pragma once

#include <optional>
#include <string>

#include "protocol/records/http_records.h"
#include "vaultkeep/export/site_export_records.h"

namespace nivra::vaultkeep {

struct BackupRequestParams {
  std::string backupPassword;
  std::string backupFilePath;
  std::string source;
  std::string file;
  std::optional<bool> includeDrafts;
  std::optional<bool> includePrivateArticles;
  std::optional<bool> includeComments;
  std::optional<bool> includeMediaFiles;
  std::optional<bool> includeThemeFiles;
  std::optional<bool> includePluginConfigs;
  std::optional<bool> includeAiMessages;

  static BackupRequestParams fromParams(const HttpRequestInfo& request);
  // The value of one parameter by the rule above; nothing when absent.
  static std::optional<std::string> value(const HttpRequestInfo& request, const std::string& name);

  // The export's defaults with each given option put over them.
  SiteExportOptions toSiteExportOptions() const;
};

}  // namespace nivra::vaultkeep
