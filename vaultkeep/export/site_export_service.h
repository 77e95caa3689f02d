// The whole-site export: describes a package in advance (preview) and writes it
// (createPackage) from the blog's database (SiteExportDatabase) and its media files
// under the blog's "attached" directory (the host's BLOG_RUN_TIME path).
//
// The package, a standard zip, holds in this order: "nivra-export.json" (the
// description, pretty JSON), "content/articles.jsonl", "content/types.json",
// "content/tags.json", ["content/comments.jsonl"], "content/navs.json",
// "content/links.json", "site/website.json", "site/redactions.json",
// "media/index.jsonl", ["media/files/attached/..."], ["themes/config.json"],
// "plugins/manifest.json", "ai/article-ai-messages.jsonl" and
// "checksums/sha256.txt", which lists "<sha256>  <path>" for every entry before it,
// in writing order (`sha256sum -c` accepts it inside the unpacked package). The
// bracketed entries follow includeComments, includeMediaFiles and
// includeThemeFiles. Entries are written in the package's own JSON form: no HTML
// escapes, ".json" pretty with one line feed after the value, ".jsonl" one compact
// record a line, NULL columns left out.
//
// What leaves the blog: settings with sensitive names are listed without values;
// with includeAiMessages false the AI message settings reach the package neither
// through "ai/article-ai-messages.jsonl" (one line per setting without its content)
// nor through "site/website.json" (listed without value, reason
// "includeAiMessagesDefaultFalse"). The package is built in a private directory
// "nivra-site-export-<exportId>" (0700) of the system's temporary directory; a
// failed package removes that directory with its partial zip, and a finished one
// is removed when the returned package is dropped. Leftovers of a killed process
// are swept at the next package.
//
// The package reads each article once: its manifest's article counters are those of
// the preview's statement (articles of an existing user and category, by state),
// counted while the articles are read, and so is each category's "typeamount".
//
// Memory stays bounded whatever the blog's size: articles, comments and the AI
// messages are read in pages, the large entries go to private files in the package
// directory, and media files stream from disk into the zip (read twice: for the
// index's hash, then for the copy, checked against that hash).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vaultkeep/export/private_work_dir.h"
#include "vaultkeep/export/site_export_records.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

struct SiteExportPackage {
  std::string file;      // the zip
  std::string fileName;  // its name, the description's packageName
  PrivateWorkDir directory;  // removed, with the zip, when the package is dropped
};

class SiteExportService {
 public:
  static constexpr const char* kManifest = "nivra-export.json";
  static constexpr const char* kDirectoryPrefix = "nivra-site-export-";
  static constexpr const char* kCreateDirectoryFailed = "create temp export directory failed: ";
  static constexpr int32_t kSchemaVersion = 1;

  explicit SiteExportService(IOSession& session) : session_(session) {}

  // `options` may be null (the defaults); a caller's object gets its
  // includePluginRuntimeState set to false.
  SiteExportPreviewResponse preview(SiteExportOptions* options);
  SiteExportPackage createPackage(SiteExportOptions* options);

  // ---- the steps, for the two above and the tests
  static SiteExportOptions normalizeOptions(SiteExportOptions* options);
  static std::vector<std::string> buildPackagePaths(const SiteExportOptions& options);
  static std::vector<std::string> buildNotes(const SiteExportOptions& options);
  // What the blog holds; the article counters only when `articles` is true (a
  // package counts them while it reads the articles).
  SiteExportCounts buildCounts(bool articles = true);
  // The host's blog directory + "/attached", or "/attached" when it names none.
  std::filesystem::path attachedRoot();

 private:
  // The description of the forced options (counting the articles or not).
  SiteExportPreviewResponse describe(const SiteExportOptions& forced, bool countArticles);

  IOSession& session_;
};

}  // namespace nivra::vaultkeep
