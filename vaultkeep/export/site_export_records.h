// The records of the whole-site export: the options a package is made with, what the
// blog holds, what is withheld, and the description that is both the preview the
// admin page shows and the manifest "nivra-export.json" inside the package (the
// import precheck reads it back). JSON keys are the field names, in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct SiteExportOptions {
  bool includeDrafts = true;
  bool includePrivateArticles = true;
  bool includeComments = true;
  bool includeMediaFiles = true;
  bool includeThemeFiles = true;
  // Recorded in the plug-in manifest; no plug-in data is exported either way.
  bool includePluginConfigs = true;
  // Always forced to false before use.
  bool includePluginRuntimeState = false;
  bool includeAiMessages = false;
};
NIVRA_RECORD(SiteExportOptions, includeDrafts, includePrivateArticles, includeComments,
             includeMediaFiles, includeThemeFiles, includePluginConfigs,
             includePluginRuntimeState, includeAiMessages)

// What the blog holds, whatever the options say.
struct SiteExportCounts {
  int64_t articles = 0;
  int64_t publishedArticles = 0;
  int64_t draftArticles = 0;
  int64_t privateArticles = 0;
  int64_t articleVersions = 0;
  int64_t comments = 0;
  int64_t types = 0;
  int64_t tags = 0;
  int64_t navs = 0;
  int64_t links = 0;
  int64_t websiteKeys = 0;
  int64_t mediaFiles = 0;
  int64_t mediaBytes = 0;
  int64_t aiMessageArticles = 0;
  int64_t aiMessageBytes = 0;
};
NIVRA_RECORD(SiteExportCounts, articles, publishedArticles, draftArticles, privateArticles,
             articleVersions, comments, types, tags, navs, links, websiteKeys, mediaFiles,
             mediaBytes, aiMessageArticles, aiMessageBytes)

struct RedactionEntry {
  std::string scope;
  std::string key;
  std::string reason;
  bool operator==(const RedactionEntry&) const = default;
};
NIVRA_RECORD(RedactionEntry, scope, key, reason)

// A member absent from a manifest that is read back keeps the default below; one
// given as null becomes absent (options) or keeps its default (the others).
struct SiteExportPreviewResponse {
  int32_t schemaVersion = 1;
  std::optional<std::string> exportId;
  int64_t generatedAt = 0;
  std::string packageName = "nivra-export.zip";
  std::optional<SiteExportOptions> options = SiteExportOptions{};
  SiteExportCounts counts;
  std::vector<std::string> packagePaths;
  std::vector<RedactionEntry> redactions;
  std::vector<std::string> notes;
};
NIVRA_RECORD(SiteExportPreviewResponse, schemaVersion, exportId, generatedAt, packageName,
             options, counts, packagePaths, redactions, notes)

}  // namespace nivra::vaultkeep
