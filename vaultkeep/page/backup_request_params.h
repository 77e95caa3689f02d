// The parameters of the admin page's requests. A parameter that is missing, or
// present without values, is absent; given once its value is used trimmed; given
// several times its first value is used as sent. Absent texts read "".
//
// The channel lists (successChannels, failedChannels) keep the raw values: several
// values are the list as sent; one value is split at every "," (parts untrimmed,
// empty parts at the end dropped); an absent parameter is a list of one empty part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/records/http_records.h"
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

  static BackupRequestParams fromParams(const HttpRequestInfo& request);
  // backupPassword and backupFilePath; empty backupCron and cycle.
  BackupConfig toConfig() const;

  // The reading rule above for one parameter.
  static std::optional<std::string> value(const HttpRequestInfo& request, const std::string& name);
  // The raw values of one parameter split into a channel list, as above.
  static std::vector<std::string> channelList(const HttpRequestInfo& request, const std::string& name);
};

}  // namespace nivra::vaultkeep
