/*
 * Decides which setting names count as sensitive and builds the list of what an export leaves out.
 * The list is made in one pass from the setting names, the options and the number of articles with
 * AI messages, and its order is simply the order of the appends, so moving a statement changes the
 * exported document.
 */
#include "vaultkeep/export/redactions.h"

namespace nivra::vaultkeep {
namespace {

// Matched against folded names, so a fragment may hold only a-z and 0-9; "api-key" written here
// would never be found.
constexpr std::string_view kFragments[] = {"password",   "token",     "secret",     "credential",
                                           "apikey",     "accesskey", "privatekey", "proxy"};

}  // namespace

bool isSensitiveName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Dropping separators lets a fragment match across them: "PRIVATE KEY" folds to "privatekey"
    // and "pass word" to "password".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folded += c;
  }
  if (folded.empty()) return false;
  for (std::string_view fragment : kFragments) {
    if (folded.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::vector<RedactionEntry> buildRedactions(const std::vector<std::string>& settingNames,
                                            int64_t aiMessageArticles,
                                            const SiteExportOptions& options) {
  std::vector<RedactionEntry> out;
  for (const std::string& name : settingNames) {
    if (isSensitiveName(name)) out.push_back({"website", name, "sensitiveFieldName"});
  }
  // Appends only when the option is off; an included part leaves no entry.
  auto excluded = [&](bool included, const char* scope, const char* key) {
    if (!included) out.push_back({scope, key, "excludedByOption"});
  };
  excluded(options.includeDrafts, "content", "draft-articles");
  excluded(options.includePrivateArticles, "content", "private-articles");
  excluded(options.includeComments, "content", "comments");
  excluded(options.includeMediaFiles, "media", "media/files");
  excluded(options.includeThemeFiles, "themes", "config");
  excluded(options.includePluginConfigs, "plugins", "config");
  // Off gives two entries, the second telling whether there was anything to withhold. On gives one
  // when the count is 0 and none otherwise.
  if (!options.includeAiMessages) {
    out.push_back({"options", "includeAiMessages", "defaultFalse"});
    out.push_back({"ai", "article-ai-messages", aiMessageArticles == 0 ? "notPresent" : "excludedByDefault"});
  } else if (aiMessageArticles == 0) {
    out.push_back({"ai", "article-ai-messages", "notPresent"});
  }
  out.push_back({"plugins", "runtime-state", "defaultFalseWithoutPluginExportCapability"});
  return out;
}

}  // namespace nivra::vaultkeep
