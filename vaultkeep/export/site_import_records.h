// The records of the import precheck: the report the admin page shows, its checks,
// and the one member of an article line and of an AI message line it reads. JSON
// keys are the field names, in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "vaultkeep/export/site_export_records.h"

namespace nivra::vaultkeep {

// `status` is "ok", "warning", "error" or "skipped"; `detail` a code word.
struct PrecheckEntry {
  std::string scope;
  std::string key;
  std::string status;
  std::string detail;
  bool operator==(const PrecheckEntry&) const = default;
};
NIVRA_RECORD(PrecheckEntry, scope, key, status, detail)

struct SiteImportPrecheckResponse {
  bool validPackage = false;
  std::optional<std::string> packageName;
  int32_t schemaVersion = 0;
  std::optional<std::string> exportId;
  int64_t generatedAt = 0;
  std::optional<SiteExportOptions> options = SiteExportOptions{};
  SiteExportCounts counts;
  std::vector<std::string> packagePaths;
  int64_t articleRows = 0;
  int64_t articleAliasConflicts = 0;
  int64_t aiMessageRows = 0;
  int64_t aiMessageIncludedRows = 0;
  int64_t aiMessageExcludedRows = 0;
  std::vector<PrecheckEntry> checks;
};
NIVRA_RECORD(SiteImportPrecheckResponse, validPackage, packageName, schemaVersion, exportId,
             generatedAt, options, counts, packagePaths, articleRows, articleAliasConflicts,
             aiMessageRows, aiMessageIncludedRows, aiMessageExcludedRows, checks)

struct SiteImportArticleRow {
  std::optional<std::string> alias;
};
NIVRA_RECORD(SiteImportArticleRow, alias)

struct SiteImportAiMessageRow {
  json::Json message;  // null: no message
};
NIVRA_RECORD(SiteImportAiMessageRow, message)

}  // namespace nivra::vaultkeep
