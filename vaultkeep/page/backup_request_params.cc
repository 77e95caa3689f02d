/*
 * Turns the parameter lists of one request into typed fields and then into the records that the
 * backup settings and the site export take. Every reading goes through one lookup, which folds the
 * ways a parameter can be absent into a null pointer; the single-value and channel-list rules
 * build on it. fromParams fills the whole struct from those two rules, and the two converters only
 * copy fields, so they need no request any more.
 */
#include "vaultkeep/page/backup_request_params.h"

#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

// The pointer leads into the request's own map, so it holds only while the request lives
// unchanged. A non-null result has at least one value, which is why callers use front() without a
// check.
const std::vector<std::string>* valuesOf(const HttpRequestInfo& request, const std::string& name) {
  if (!request.param) return nullptr;
  auto it = request.param->find(name);
  if (it == request.param->end() || it->second.empty()) return nullptr;
  return &it->second;
}

}  // namespace

std::optional<std::string> BackupRequestParams::value(const HttpRequestInfo& request,
                                                      const std::string& name) {
  const std::vector<std::string>* values = valuesOf(request, name);
  if (!values) return std::nullopt;
  // Trimming hangs on the count: {" a.sql "} gives "a.sql", but {" a.sql ", "b.sql"} gives " a.sql
  // " with its spaces.
  if (values->size() == 1) return text::trim(values->front());
  return values->front();
}

std::vector<std::string> BackupRequestParams::channelList(const HttpRequestInfo& request,
                                                          const std::string& name) {
  const std::vector<std::string>* values = valuesOf(request, name);
  if (!values) return {""};
  if (values->size() > 1) return *values;
  // "email, sms,," splits into "email", " sms", "", "" and loses the last two; ",email" keeps its
  // leading empty part. ",," ends as an empty list, which differs from the {""} of an absent
  // parameter.
  std::vector<std::string> parts = text::split(values->front(), ",");
  // Only a whole text of separators leaves nothing; "" itself stays one empty part.
  if (values->front().empty()) return parts;
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

BackupRequestParams BackupRequestParams::fromParams(const HttpRequestInfo& request) {
  BackupRequestParams p;
  std::optional<std::string> password = value(request, "backupPassword");
  // Must be read from the optional: the next line folds absent and empty into the same "".
  p.hasBackupPassword = password.has_value();
  p.backupPassword = password.value_or("");
  p.backupFilePath = value(request, "backupFilePath").value_or("");
  p.source = value(request, "source").value_or("");
  p.file = value(request, "file").value_or("");
  p.successChannels = channelList(request, "successChannels");
  p.failedChannels = channelList(request, "failedChannels");
  // value() has already trimmed a single "  " to "", so it counts as not given. With several
  // values nothing is trimmed, so {" true", "x"} compares " true" and gives false.
  auto option = [&](const char* name) -> std::optional<bool> {
    std::optional<std::string> v = value(request, name);
    if (!v || v->empty()) return std::nullopt;
    return text::equalsIgnoreCaseAscii(*v, "true");
  };
  p.includeDrafts = option("includeDrafts");
  p.includePrivateArticles = option("includePrivateArticles");
  p.includeComments = option("includeComments");
  p.includeMediaFiles = option("includeMediaFiles");
  p.includeThemeFiles = option("includeThemeFiles");
  p.includePluginConfigs = option("includePluginConfigs");
  p.includeAiMessages = option("includeAiMessages");
  return p;
}

BackupConfig BackupRequestParams::toConfig() const {
  BackupConfig config;
  // hasBackupPassword does not travel with the config; a caller that must tell removal from no
  // change has to read it here.
  config.backupPassword = backupPassword;
  config.backupFilePath = backupFilePath;
  return config;
}

SiteExportOptions BackupRequestParams::toSiteExportOptions() const {
  SiteExportOptions o;
  // An absent option leaves the target alone, so the default already in `o` survives; a given
  // false does overwrite it.
  auto put = [](const std::optional<bool>& given, bool& into) {
    if (given) into = *given;
  };
  put(includeDrafts, o.includeDrafts);
  put(includePrivateArticles, o.includePrivateArticles);
  put(includeComments, o.includeComments);
  put(includeMediaFiles, o.includeMediaFiles);
  put(includeThemeFiles, o.includeThemeFiles);
  put(includePluginConfigs, o.includePluginConfigs);
  put(includeAiMessages, o.includeAiMessages);
  o.includePluginRuntimeState = false;
  return o;
}

}  // namespace nivra::vaultkeep
