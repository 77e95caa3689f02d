/*
 * Pins how request parameters are read, from the single-value rule and the channel lists up to the
 * filled struct and the records made from it. Most checks are tables of parameter lists beside the
 * expected reading, with requestWith building the request for each row. The later tests go through
 * fromParams, so they also show that the fields are wired to the right parameter names.
 */
#include "vaultkeep/page/backup_request_params.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

using Values = std::vector<std::string>;

// The map is assigned even when `params` is empty, so a row of {} tests a present map without the
// name. A name listed twice keeps its last values.
HttpRequestInfo requestWith(std::vector<std::pair<std::string, Values>> params) {
  HttpRequestInfo request;
  json::StringMap<Values> map;
  for (auto& [name, values] : params) map[name] = values;
  request.param = map;
  return request;
}

// A missing name and a name with an empty value list both read as absent, while one empty value
// reads as a present "".
TEST(BackupRequestParamsTest, OneValueIsTrimmedSeveralGiveTheFirstAsSent) {
  const struct {
    std::vector<std::pair<std::string, Values>> params;
    std::optional<std::string> value;
  } cases[] = {
      {{}, std::nullopt},
      {{{"file", {}}}, std::nullopt},
      {{{"file", {"  a.sql \t"}}}, "a.sql"},
      {{{"file", {""}}}, ""},
      {{{"file", {" a.sql ", "b.sql"}}}, " a.sql "},
      {{{"other", {"x"}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackupRequestParams::value(requestWith(c.params), "file"), c.value);
  }
  // Here no map was ever assigned to the request, the case requestWith cannot build.
  EXPECT_EQ(BackupRequestParams::value(HttpRequestInfo{}, "file"), std::nullopt);
}

// The last row shows that several values switch splitting off: "email,sms" stays one entry and "
// webhook " keeps its spaces. {""} and {} are distinct results, for an absent or empty value and
// for a text of separators alone.
TEST(BackupRequestParamsTest, ChannelLists) {
  const struct {
    std::vector<std::pair<std::string, Values>> params;
    Values list;
  } cases[] = {
      {{}, {""}},
      {{{"successChannels", {}}}, {""}},
      {{{"successChannels", {"email,sms"}}}, {"email", "sms"}},
      {{{"successChannels", {"email, sms,,"}}}, {"email", " sms"}},
      {{{"successChannels", {",,"}}}, {}},
      {{{"successChannels", {""}}}, {""}},
      {{{"successChannels", {",email"}}}, {"", "email"}},
      {{{"successChannels", {"email,sms", " webhook "}}}, {"email,sms", " webhook "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackupRequestParams::channelList(requestWith(c.params), "successChannels"), c.list);
  }
}

// backupPassword reads "" both when it is missing and when it is sent empty, so hasBackupPassword
// is what these first two requests differ in.
TEST(BackupRequestParamsTest, ThePasswordIsKnownToBeGivenOrNot) {
  BackupRequestParams none = BackupRequestParams::fromParams(requestWith({{"backupFilePath", {" /b "}}}));
  EXPECT_FALSE(none.hasBackupPassword);
  EXPECT_EQ(none.backupPassword, "");
  EXPECT_EQ(none.backupFilePath, "/b");
  EXPECT_EQ(none.file, "");
  EXPECT_EQ(none.source, "");
  EXPECT_EQ(none.failedChannels, Values{""});

  BackupRequestParams removal = BackupRequestParams::fromParams(requestWith({{"backupPassword", {""}}}));
  EXPECT_TRUE(removal.hasBackupPassword);
  EXPECT_EQ(removal.backupPassword, "");

  // The typed password loses its outer spaces on the way in, so the trimmed text is what reaches
  // the config.
  BackupRequestParams typed =
      BackupRequestParams::fromParams(requestWith({{"backupPassword", {" s3cret "}}, {"backupFilePath", {"x"}}}));
  EXPECT_TRUE(typed.hasBackupPassword);
  BackupConfig config = typed.toConfig();
  EXPECT_EQ(config.backupPassword, "s3cret");
  EXPECT_EQ(config.backupFilePath, "x");
  EXPECT_EQ(config.backupCron, "");
  EXPECT_EQ(config.cycle, "");
  // toConfig does not set this flag, even when the request carries a password.
  EXPECT_FALSE(config.backupPasswordSet);
}

TEST(BackupRequestParamsTest, IncludeOptionsOverTheExportDefaults) {
  struct Case {
    std::vector<std::string> values;
    std::optional<bool> option;
  };
  // "yes" and "1" are given but are not "true", so they override with false instead of leaving the
  // default. {"true", "false"} is decided by its first value; {" true", "x"} is false because that
  // first value keeps its space.
  const Case cases[] = {
      {{"true"}, true},     {{"TRUE"}, true},   {{" True "}, true}, {{"false"}, false},
      {{"yes"}, false},     {{"1"}, false},     {{""}, std::nullopt}, {{"  "}, std::nullopt},
      {{}, std::nullopt},   {{"true", "false"}, true}, {{" true", "x"}, false},
  };
  for (const Case& c : cases) {
    BackupRequestParams p = BackupRequestParams::fromParams(requestWith({{"includeComments", c.values}}));
    // The label checks for the row without values, where values[0] would read past the end.
    EXPECT_EQ(p.includeComments, c.option) << (c.values.empty() ? "(none)" : c.values[0]);
  }

  // Two options are overridden and includePluginRuntimeState is sent as "true" to show that the
  // request cannot switch it on.
  BackupRequestParams p = BackupRequestParams::fromParams(requestWith({{"includeDrafts", {"false"}},
                                                                       {"includeAiMessages", {"true"}},
                                                                       {"includePluginRuntimeState", {"true"}}}));
  SiteExportOptions o = p.toSiteExportOptions();
  EXPECT_FALSE(o.includeDrafts);
  EXPECT_TRUE(o.includeAiMessages);
  // This and the next four options are not in the request, so they show the export's own defaults
  // coming through.
  EXPECT_TRUE(o.includePrivateArticles);
  EXPECT_TRUE(o.includeComments);
  EXPECT_TRUE(o.includeMediaFiles);
  EXPECT_TRUE(o.includeThemeFiles);
  EXPECT_TRUE(o.includePluginConfigs);
  EXPECT_FALSE(o.includePluginRuntimeState);
}

}  // namespace
}  // namespace nivra::vaultkeep
