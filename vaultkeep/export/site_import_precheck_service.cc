#include "vaultkeep/export/site_import_precheck_service.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "session/base/text.h"
#include "vaultkeep/export/site_export_database.h"

namespace nivra::vaultkeep {
namespace {

constexpr const char* kManifest = "nivra-export.json";
constexpr const char* kArticles = "content/articles.jsonl";
constexpr const char* kAiMessages = "ai/article-ai-messages.jsonl";
constexpr int32_t kSupportedSchema = 1;

constexpr const char* kRequired[][2] = {
    {"content", "content/articles.jsonl"}, {"content", "content/types.json"},
    {"content", "content/tags.json"},      {"content", "content/navs.json"},
    {"content", "content/links.json"},     {"site", "site/website.json"},
    {"site", "site/redactions.json"},      {"media", "media/index.jsonl"},
    {"plugins", "plugins/manifest.json"},  {"checksums", "checksums/sha256.txt"}};

// A line as UTF-8 text, as the entry reader gives it.
std::string utf8Line(std::string_view line) {
  return text::isValidUtf8(line) ? std::string(line) : text::sanitizeUtf8(line);
}

class Report {
 public:
  explicit Report(SiteImportPrecheckResponse& r) : r_(r) {}
  void add(const char* scope, const std::string& key, const char* status, const char* detail) {
    r_.checks.push_back(PrecheckEntry{scope, key, status, detail});
  }
  void finish() {
    r_.validPackage = std::none_of(r_.checks.begin(), r_.checks.end(),
                                   [](const PrecheckEntry& c) { return c.status == "error"; });
  }

 private:
  SiteImportPrecheckResponse& r_;
};

// The manifest entry (read whole, within its bound), each line ended by a line feed.
std::string manifestText(ZipPackageReader& zip) {
  std::string raw = zip.readWhole(kManifest);
  std::string out;
  out.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace

SiteImportPrecheckResponse SiteImportPrecheckService::precheck(const std::string& file) {
  SiteExportDatabase::ensureConfigured(session_);
  return examine(file, [this] {
    std::unordered_set<std::string> aliases;
    for (const dao::Row& row : SiteExportDatabase::queryList(session_, kAliasQuery)) {
      const dao::Value* v = row.find("alias");
      if (v != nullptr && !v->isNull()) aliases.insert(v->toString());
    }
    return aliases;
  }, {});
}

SiteImportPrecheckResponse SiteImportPrecheckService::examine(const std::string& file,
                                                              const AliasLoader& loadAliases,
                                                              ZipPackageReader::Limits limits) {
  SiteImportPrecheckResponse r;
  Report report(r);
  r.packageName = std::filesystem::path(file).filename().string();
  ZipPackageReader zip(file, limits);

  for (const std::string& name : zip.names()) {
    if (name.empty() || name.back() != '/') r.packagePaths.push_back(name);
  }
  std::sort(r.packagePaths.begin(), r.packagePaths.end(),
            [](const std::string& a, const std::string& b) { return text::lessInUtf16Order(a, b); });

  // The manifest.
  std::optional<SiteExportPreviewResponse> manifest;
  if (!zip.contains(kManifest)) {
    report.add("manifest", kManifest, "error", "missingManifest");
  } else {
    std::string text = manifestText(zip);
    try {
      manifest = json::readRecord<SiteExportPreviewResponse>(text);
    } catch (const json::JsonError&) {
      manifest.reset();
    }
    report.add("manifest", kManifest, manifest ? "ok" : "error",
               manifest ? "manifestPresent" : "invalidManifest");
  }
  if (!manifest) {
    report.finish();
    return r;
  }
  r.schemaVersion = manifest->schemaVersion;
  r.exportId = manifest->exportId;
  r.generatedAt = manifest->generatedAt;
  r.options = manifest->options;
  r.counts = manifest->counts;

  bool supported = manifest->schemaVersion == kSupportedSchema;
  report.add("manifest", "schemaVersion", supported ? "ok" : "error",
             supported ? "schemaSupported" : "unsupportedSchema");
  for (const auto& [scope, name] : kRequired) {
    bool present = zip.contains(name);
    report.add(scope, name, present ? "ok" : "error", present ? "requiredEntryPresent" : "missingRequiredEntry");
  }
  if (manifest->options) {
    auto optional = [&](bool wanted, const char* scope, const char* name) {
      if (!wanted) {
        report.add(scope, name, "skipped", "optionalEntrySkipped");
      } else if (zip.contains(name)) {
        report.add(scope, name, "ok", "optionalEntryPresent");
      } else {
        report.add(scope, name, "warning", "missingOptionalEntry");
      }
    };
    optional(manifest->options->includeComments, "content", "content/comments.jsonl");
    optional(manifest->options->includeThemeFiles, "themes", "themes/config.json");
  }

  // The articles' aliases.
  if (zip.contains(kArticles)) {
    std::unordered_set<std::string> existing = loadAliases();
    std::unordered_set<std::string> conflicts;
    zip.forEachLine(kArticles, [&](std::string_view raw) {
      if (text::isBlank(raw)) return;
      ++r.articleRows;
      std::string alias;
      try {
        std::optional<SiteImportArticleRow> row = json::readRecord<SiteImportArticleRow>(utf8Line(raw));
        if (row && row->alias) alias = *row->alias;
      } catch (const json::JsonError&) {
      }
      if (existing.count(alias) != 0) conflicts.insert(alias);
    });
    r.articleAliasConflicts = static_cast<int64_t>(conflicts.size());
    report.add("content", "article-alias", conflicts.empty() ? "ok" : "warning",
               conflicts.empty() ? "noArticleAliasConflicts" : "articleAliasConflicts");
  }

  // The AI messages.
  bool included = manifest->options && manifest->options->includeAiMessages;
  if (!zip.contains(kAiMessages)) {
    report.add("ai", kAiMessages, included ? "error" : "skipped",
               included ? "aiMessagesMissing" : "aiMessagesExcluded");
  } else {
    zip.forEachLine(kAiMessages, [&](std::string_view raw) {
      if (text::isBlank(raw)) return;
      ++r.aiMessageRows;
      bool carries = false;
      try {
        std::optional<SiteImportAiMessageRow> row = json::readRecord<SiteImportAiMessageRow>(utf8Line(raw));
        carries = row && !row->message.is_null();
      } catch (const json::JsonError&) {
      }
      ++(carries ? r.aiMessageIncludedRows : r.aiMessageExcludedRows);
    });
    report.add("ai", kAiMessages, included ? "ok" : "skipped",
               included ? "aiMessagesIncluded" : "aiMessagesExcluded");
  }
  report.finish();
  return r;
}

}  // namespace nivra::vaultkeep
