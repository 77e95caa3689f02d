/*
 * Checks the name rule on single names and the redaction list as a whole. The lists are compared
 * entry by entry in order, so a changed order fails just as a missing entry does. The option sets
 * run from the defaults through AI messages switched on to everything switched off.
 */
#include "vaultkeep/export/redactions.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

TEST(Redactions, SensitiveNames) {
  struct Case {
    const char* name;
    bool sensitive;
  };
  // "keyword" is harmless because "key" alone is no fragment. "-_." folds to nothing and counts as
  // not sensitive, like the empty name.
  const Case cases[] = {
      {"smtp_password", true}, {"Api-Key", true},          {"mail.proxy.port", true},
      {"mail.smtpPassword", true}, {"github_TOKEN", true}, {"client-secret", true},
      {"db.credentials", true}, {"oss.access_key", true},  {"PRIVATE KEY", true},
      {"keyword", false},      {"title", false},           {"", false},
      {"-_.", false},          {"pass word", true},        {"ai_chat_message_1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSensitiveName(c.name), c.sensitive) << c.name;
}

TEST(Redactions, DefaultOptionsWithoutAiMessages) {
  std::vector<RedactionEntry> expected = {
      {"website", "mail.smtpPassword", "sensitiveFieldName"},
      {"options", "includeAiMessages", "defaultFalse"},
      {"ai", "article-ai-messages", "notPresent"},
      {"plugins", "runtime-state", "defaultFalseWithoutPluginExportCapability"}};
  // "title" leaves no entry, and by default only the AI messages are off, so no "excludedByOption"
  // appears.
  EXPECT_EQ(buildRedactions({"mail.smtpPassword", "title"}, 0, SiteExportOptions{}), expected);
}

TEST(Redactions, AiMessagesThatArePresent) {
  SiteExportOptions o;
  // Without settings the entry for the option itself is at index 0, so index 1 is the one that
  // depends on the count of 3.
  EXPECT_EQ(buildRedactions({}, 3, o)[1], (RedactionEntry{"ai", "article-ai-messages", "excludedByDefault"}));
  o.includeAiMessages = true;
  // Switched on with 3 articles, the AI messages are really exported and so leave no entry; with
  // 0, below, they are reported as not present.
  EXPECT_EQ(buildRedactions({"token"}, 3, o),
            (std::vector<RedactionEntry>{
                {"website", "token", "sensitiveFieldName"},
                {"plugins", "runtime-state", "defaultFalseWithoutPluginExportCapability"}}));
  EXPECT_EQ(buildRedactions({}, 0, o),
            (std::vector<RedactionEntry>{
                {"ai", "article-ai-messages", "notPresent"},
                {"plugins", "runtime-state", "defaultFalseWithoutPluginExportCapability"}}));
}

TEST(Redactions, EveryOptionFalse) {
  // Every field is set by position, so a field added to or moved within the options changes what
  // this line means.
  SiteExportOptions o{false, false, false, false, false, false, false, false};
  std::vector<RedactionEntry> expected = {
      {"content", "draft-articles", "excludedByOption"},
      {"content", "private-articles", "excludedByOption"},
      {"content", "comments", "excludedByOption"},
      {"media", "media/files", "excludedByOption"},
      {"themes", "config", "excludedByOption"},
      {"plugins", "config", "excludedByOption"},
      {"options", "includeAiMessages", "defaultFalse"},
      {"ai", "article-ai-messages", "notPresent"},
      {"plugins", "runtime-state", "defaultFalseWithoutPluginExportCapability"}};
  // Neither "" nor "rows" is sensitive, so the list starts directly with the excluded options.
  EXPECT_EQ(buildRedactions({"", "rows"}, 0, o), expected);
}

}  // namespace
}  // namespace nivra::vaultkeep
