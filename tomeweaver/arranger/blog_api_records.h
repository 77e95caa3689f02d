// Answers of the blog's public HTTP API, read only. Every field may be missing from
// the blog's answer and is then absent.
//
//   /api/article?size=50000      ArticleListResponse    {"data":{"rows":[ArticleInfo...]}}
//   /api/cache                   PublicCacheResponse    {"data":{"types":[ArticleTypeInfo...]}}
//   /api/article/detail?id=<id>  ArticleDetailResponse  {"data":ArticleDetailInfo}
//
// `arrange_plugin` names the plug-in that has taken the article or category over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

struct ArticleInfo {
  std::optional<std::string> title;
  std::optional<std::string> alias;
  std::optional<std::string> typeAlias;
  std::optional<std::string> typeName;
  std::optional<int64_t> typeId;
  std::optional<std::string> url;
  std::optional<std::string> typeUrl;
  std::optional<std::string> arrange_plugin;
  std::optional<int32_t> id;
};
NIVRA_RECORD(ArticleInfo, title, alias, typeAlias, typeName, typeId, url, typeUrl, arrange_plugin,
             id)

struct ArticleListData {
  std::vector<ArticleInfo> rows;
};
NIVRA_RECORD(ArticleListData, rows)

struct ArticleTypeInfo {
  std::optional<int32_t> id;
  std::optional<std::string> alias;
  std::optional<std::string> typeName;
  std::optional<std::string> url;
  std::optional<std::string> arrange_plugin;
};
NIVRA_RECORD(ArticleTypeInfo, id, alias, typeName, url, arrange_plugin)

struct PublicCacheData {
  std::vector<ArticleTypeInfo> types;
};
NIVRA_RECORD(PublicCacheData, types)

struct ArticleDetailInfo {
  std::optional<std::string> title;
  // The article's HTML.
  std::optional<std::string> content;
  std::optional<std::string> typeAlias;
};
NIVRA_RECORD(ArticleDetailInfo, title, content, typeAlias)

// The API's envelope; its kind fixes the payload's type.
template <class T>
struct ApiResponse {
  std::optional<T> data;
};
template <class Visit, json::InstanceOf<ApiResponse> R>
void nivraRecordFields(Visit&& visit, R& response) {
  visit("data", response.data);
}

using ArticleListResponse = ApiResponse<ArticleListData>;
using PublicCacheResponse = ApiResponse<PublicCacheData>;
using ArticleDetailResponse = ApiResponse<ArticleDetailInfo>;

}  // namespace nivra::tomeweaver
