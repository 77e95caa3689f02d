// The import precheck: examines an uploaded site export package before anything is
// imported and reports what it holds and whether it can be imported. It reads the
// zip's directory and three entries (the manifest, the articles, the AI messages),
// compares the articles' aliases with those the blog already uses, and lists its
// checks in order; the package is valid when no check is an "error". It extracts,
// writes, imports and verifies nothing, and reads the upload as hostile input
// (zip_package_reader.h: bounded entries, names, lines and inflated bytes).
//
// precheck() raises, and gives no report, when the database access cannot be
// configured, the file is not a readable zip, an entry cannot be read (damaged, or
// beyond the bounds) or the alias query fails.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "vaultkeep/export/site_import_records.h"
#include "vaultkeep/export/zip_package_reader.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

class SiteImportPrecheckService {
 public:
  static constexpr const char* kAliasQuery =
      "select alias from log where alias is not null and alias <> ''";
  using AliasLoader = std::function<std::unordered_set<std::string>()>;

  explicit SiteImportPrecheckService(IOSession& session) : session_(session) {}

  SiteImportPrecheckResponse precheck(const std::string& file);

  // The examination itself, once the database is reachable: `loadAliases` gives
  // the blog's aliases and is asked only when the package has an articles entry.
  static SiteImportPrecheckResponse examine(const std::string& file, const AliasLoader& loadAliases,
                                            ZipPackageReader::Limits limits = {});

 private:
  IOSession& session_;
};

}  // namespace nivra::vaultkeep
