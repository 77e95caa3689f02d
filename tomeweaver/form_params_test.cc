/*
 * Checks both lookups against requests built in memory: absent fields, a name with an empty list,
 * single texts and repeated names.
 */
#include "tomeweaver/form_params.h"

#include <gtest/gtest.h>

namespace nivra::tomeweaver {
namespace {

HttpRequestInfo withParams(json::StringMap<std::vector<std::string>> params) {
  HttpRequestInfo info;
  info.param = std::move(params);
  return info;
}

TEST(FormParamsTest, NothingWithoutFieldsOrForAMissingOrEmptyName) {
  EXPECT_TRUE(paramObject(HttpRequestInfo{}, "type").is_null());
  EXPECT_FALSE(paramValue(HttpRequestInfo{}, "type"));
  // "type" is present with no texts, while "item" is not in the map at all; both must give null.
  HttpRequestInfo info = withParams({{"type", {}}, {"a", {"1"}}});
  EXPECT_TRUE(paramObject(info, "type").is_null());
  EXPECT_TRUE(paramObject(info, "item").is_null());
  EXPECT_FALSE(paramValue(info, "item"));
}

TEST(FormParamsTest, OneTextOrTheWholeList) {
  HttpRequestInfo info = withParams({{"item", {"3", "5"}}, {"type", {"7"}}, {"styleGlobal", {""}}});
  EXPECT_EQ(paramObject(info, "item"), (json::Json{"3", "5"}));
  EXPECT_EQ(paramObject(info, "type"), json::Json("7"));
  EXPECT_EQ(paramValue(info, "type"), "7");
  // A list holding one empty text is a present field, so the result is an empty string and not
  // nullopt.
  EXPECT_EQ(paramValue(info, "styleGlobal"), "");
}

TEST(FormParamsTest, ARepeatedTextFieldGivesItsFirstText) {
  HttpRequestInfo info = withParams({{"mainColor", {"#111111", "#222222"}}});
  EXPECT_EQ(paramValue(info, "mainColor"), "#111111");
}

}  // namespace
}  // namespace nivra::tomeweaver
