/*
 * Pins the fallbacks for stored values through tables of input and expected reading, then checks
 * blank texts and the folder choice directly.
 */
#include "vaultkeep/page/page_values.h"

#include <gtest/gtest.h>

#include "vaultkeep/backup/backup_files.h"

namespace nivra::vaultkeep {
namespace {

// Trimming depends on the shape: the plain text loses its outer spaces, while the first list
// element " a " keeps them. The empty list is not treated as absent.
TEST(PageValuesTest, StringValue) {
  const struct {
    json::Json value;
    const char* text;
  } cases[] = {
      {json::Json(), ""},
      {json::Json(" 0 2 * * * "), "0 2 * * *"},
      {json::Json::array({" a ", "b"}), " a "},
      {json::Json::array(), "[]"},
      {json::Json(12), "12"},
      {json::Json(true), "true"},
      {json::Json{{"k", 1}}, R"({"k":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageValues::stringValue(c.value), c.text) << c.value.dump();
}

// "null" and the object parse without error and still give no history. In the last row the unknown
// key "extra" and the bare 3 survive, since elements are not checked.
TEST(PageValuesTest, HistoryList) {
  const struct {
    std::optional<std::string> stored;
    json::Json list;
  } cases[] = {
      {std::nullopt, json::Json::array()},
      {" \t", json::Json::array()},
      {"not json", json::Json::array()},
      {R"({"time":"x"})", json::Json::array()},
      {"null", json::Json::array()},
      {R"([{"message":"ok","success":true,"extra":[1]}, 3])",
       json::Json::array({json::Json{{"message", "ok"}, {"success", true}, {"extra", {1}}}, 3})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageValues::historyList(c.stored), c.list) << c.stored.value_or("(absent)");
  }
}

TEST(PageValuesTest, BlankAndTheBackupFolder) {
  EXPECT_FALSE(PageValues::notBlank(std::nullopt));
  EXPECT_FALSE(PageValues::notBlank(std::string(" \t\n")));
  EXPECT_TRUE(PageValues::notBlank(std::string(" x ")));
  // The default depends on the working directory, so it is asked for rather than written out.
  EXPECT_EQ(PageValues::backupFolder(std::nullopt), BackupFiles::defaultBackupDir());
  EXPECT_EQ(PageValues::backupFolder(std::string("  ")), BackupFiles::defaultBackupDir());
  EXPECT_EQ(PageValues::backupFolder(std::string(" /data/b ")), " /data/b ");
}

}  // namespace
}  // namespace nivra::vaultkeep
