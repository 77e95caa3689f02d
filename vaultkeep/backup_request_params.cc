/*
 * Turns an HTTP request's parameter map into typed fields and lays the given include flags over
 * the export's defaults. Each lookup goes through value(), so texts and flags share one rule for
 * absent, single and repeated parameters. The flags stay optional until toSiteExportOptions(),
 * where "not given" and "false" have different effects.
 */
#include "vaultkeep/backup_request_params.h"

#include "session/base/text.h"

namespace nivra::vaultkeep {

std::optional<std::string> BackupRequestParams::value(const HttpRequestInfo& request,
                                                      const std::string& name) {
  if (!request.param) return std::nullopt;
  auto it = request.param->find(name);
  if (it == request.param->end() || it->second.empty()) return std::nullopt;
  // Only a lone value is trimmed: " a " alone gives "a", but " a " followed by "b" stays " a ".
  if (it->second.size() == 1) return text::trim(it->second.front());
  return it->second.front();
}

BackupRequestParams BackupRequestParams::fromParams(const HttpRequestInfo& request) {
  BackupRequestParams p;
  auto textOf = [&](const char* name) { return value(request, name).value_or(""); };
  auto option = [&](const char* name) -> std::optional<bool> {
    std::optional<std::string> v = value(request, name);
    // A lone "  " is trimmed to "" and so counts as not given; as the first of several it stays "
    // " and gives false.
    if (!v || v->empty()) return std::nullopt;
    return text::equalsIgnoreCaseAscii(*v, "true");
  };
  p.backupPassword = textOf("backupPassword");
  p.backupFilePath = textOf("backupFilePath");
  p.source = textOf("source");
  p.file = textOf("file");
  p.includeDrafts = option("includeDrafts");
  p.includePrivateArticles = option("includePrivateArticles");
  p.includeComments = option("includeComments");
  p.includeMediaFiles = option("includeMediaFiles");
  p.includeThemeFiles = option("includeThemeFiles");
  p.includePluginConfigs = option("includePluginConfigs");
  p.includeAiMessages = option("includeAiMessages");
  return p;
}

SiteExportOptions BackupRequestParams::toSiteExportOptions() const {
  SiteExportOptions o;
  auto put = [](const std::optional<bool>& given, bool& into) {
    // An absent option leaves the default alone, even when that default is true.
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
