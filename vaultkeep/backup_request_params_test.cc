/*
 * Checks the parameter rules on hand-built requests, then follows the flags into the export
 * options. The first test covers texts and absence, the second the flag spellings and their merge
 * with the defaults.
 */
#include "vaultkeep/backup_request_params.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

// Setting param even for an empty list keeps "no values" apart from "no map at all". A name listed
// twice would keep its last list.
HttpRequestInfo requestWith(std::vector<std::pair<std::string, std::vector<std::string>>> params) {
  HttpRequestInfo r;
  json::StringMap<std::vector<std::string>> map;
  for (auto& [k, v] : params) map[k] = v;
  r.param = map;
  return r;
}

TEST(BackupRequestParams, OneValueTrimmedTheFirstOfSeveralAsSent) {
  HttpRequestInfo r = requestWith({{"source", {"  /upload/a.zip \t"}},
                                   {"file", {" a.sql ", "b.sql"}},
                                   {"backupPassword", {}}});
  BackupRequestParams p = BackupRequestParams::fromParams(r);
  EXPECT_EQ(p.source, "/upload/a.zip");
  EXPECT_EQ(p.file, " a.sql ");
  EXPECT_EQ(p.backupPassword, "");
  EXPECT_EQ(p.backupFilePath, "");
  // The name is in the map with an empty list, which counts as absent just as a missing name does.
  EXPECT_FALSE(BackupRequestParams::value(r, "backupPassword"));
  // A default request has no parameter map, the case value() must catch before its lookup.
  EXPECT_FALSE(BackupRequestParams::value(HttpRequestInfo{}, "source"));
}

TEST(BackupRequestParams, IncludeOptionsOverTheExportDefaults) {
  struct Case {
    std::vector<std::string> values;
    std::optional<bool> option;
  };
  // The pair {" true", "x"} gives false because the first of several values keeps its leading
  // blank, while " True " alone is trimmed and matches.
  const Case cases[] = {
      {{"true"}, true},     {{"TRUE"}, true},   {{" True "}, true}, {{"false"}, false},
      {{"yes"}, false},     {{"1"}, false},     {{""}, std::nullopt}, {{"  "}, std::nullopt},
      {{}, std::nullopt},   {{"true", "false"}, true}, {{" true", "x"}, false},
  };
  for (const Case& c : cases) {
    BackupRequestParams p = BackupRequestParams::fromParams(requestWith({{"includeComments", c.values}}));
    EXPECT_EQ(p.includeComments, c.option) << (c.values.empty() ? "(none)" : c.values[0]);
  }

  BackupRequestParams p = BackupRequestParams::fromParams(requestWith({{"includeDrafts", {"false"}},
                                                                       {"includeAiMessages", {"true"}},
                                                                       {"includePluginRuntimeState", {"true"}}}));
  // Both given flags must win, the five not given must stay true, and the runtime state must stay
  // false although the request says "true".
  SiteExportOptions o = p.toSiteExportOptions();
  EXPECT_FALSE(o.includeDrafts);
  EXPECT_TRUE(o.includeAiMessages);
  EXPECT_TRUE(o.includePrivateArticles);
  EXPECT_TRUE(o.includeComments);
  EXPECT_TRUE(o.includeMediaFiles);
  EXPECT_TRUE(o.includeThemeFiles);
  EXPECT_TRUE(o.includePluginConfigs);
  EXPECT_FALSE(o.includePluginRuntimeState);
}

}  // namespace
}  // namespace nivra::vaultkeep
