// Records of the actions the protocol declares but no program sends or answers yet
// (comments, CREATE_ARTICLE, CURRENT_TEMPLATE, the article extensions) and of the
// storage bucket and upload answer. They only fix the member names for the host.
// Dates travel as the host's text; maps are raw JSON, absent (left out) until set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra {

// Every member is optional, so a fresh record is written as {}.
struct Comment {
  std::optional<std::string> home;
  std::optional<std::string> mail;
  std::optional<std::string> ip;
  std::optional<std::string> name;
  std::optional<int64_t> logId;
  std::optional<std::string> createdTime;
  std::optional<std::string> content;
  std::optional<int64_t> postId;
  std::optional<std::string> headPortrait;
};
// Members are written in the order of this list, under their own names. A new member has to be
// added here as well as in the struct to reach the JSON.
NIVRA_RECORD(Comment, home, mail, ip, name, logId, createdTime, content, postId, headPortrait)

struct CreateArticleRequest {
  std::optional<std::string> content;
  std::optional<std::string> thumbnail;
  std::optional<std::string> title;
  // A plain number has no absent state, so a fresh request still carries "typeId":0; the same goes
  // for userId and the four flags.
  int32_t typeId = 0;
  std::optional<std::string> alias;
  std::optional<std::string> markdown;
  bool canComment = false;
  bool isPrivate = false;  // "_private"
  bool recommended = false;
  bool rubbish = false;
  std::optional<std::string> keywords;
  std::optional<std::string> digest;
  std::optional<std::string> editorType;
  std::optional<std::string> type;
  std::optional<std::string> releaseDate;
  int32_t userId = 0;
};
// The pair gives isPrivate the JSON name "_private". An incoming "isPrivate" is not read:
// {"_private":true,"isPrivate":false} yields true.
NIVRA_RECORD(CreateArticleRequest, content, thumbnail, title, typeId, alias, markdown, canComment,
             (isPrivate, "_private"), recommended, rubbish, keywords, digest, editorType, type,
             releaseDate, userId)

struct TemplatePath {
  std::optional<std::string> value;
};
NIVRA_RECORD(TemplatePath, value)

struct ArticleExtensionGetRequest {
  std::optional<int64_t> articleId;
};
NIVRA_RECORD(ArticleExtensionGetRequest, articleId)

struct ArticleExtensionSetRequest {
  std::optional<int64_t> articleId;
  // Starts as null and is therefore left out, whereas the empty list below is written: a fresh
  // request is {"indexedPaths":[]}.
  json::Json values;
  std::vector<std::string> indexedPaths;
};
NIVRA_RECORD(ArticleExtensionSetRequest, articleId, values, indexedPaths)

struct ArticleExtensionFilter {
  std::optional<std::string> path;
  std::vector<std::string> values;
};
NIVRA_RECORD(ArticleExtensionFilter, path, values)

struct ArticleExtensionQueryRequest {
  std::vector<ArticleExtensionFilter> filters;
  std::optional<int64_t> page;
  std::optional<int64_t> size;
};
NIVRA_RECORD(ArticleExtensionQueryRequest, filters, page, size)

struct ArticleExtensionResult {
  // False until set, so an answer without this member reads as a failure.
  bool success = false;
  std::optional<std::string> errorMessage;
  std::optional<int64_t> articleId;
  // namespace is a C++ keyword and cannot name a member; the pair in the record list below
  // restores it in the JSON.
  std::optional<std::string> extensionNamespace;  // "namespace"
  json::Json values;
};
NIVRA_RECORD(ArticleExtensionResult, success, errorMessage, articleId,
             (extensionNamespace, "namespace"), values)

struct ArticleExtensionArticle {
  std::optional<int64_t> id;
  std::optional<std::string> title;
  std::optional<std::string> alias;
  // Raw JSON, so the extension values keep whatever shape they arrive in.
  json::Json extensions;
};
NIVRA_RECORD(ArticleExtensionArticle, id, title, alias, extensions)

struct ArticleExtensionQueryResult {
  // Written even when false, as is the empty row list: a fresh result is
  // {"success":false,"rows":[]}, with the paging figures left out until set.
  bool success = false;
  std::optional<std::string> errorMessage;
  std::optional<int64_t> page;
  std::optional<int64_t> size;
  std::optional<int64_t> total;
  std::vector<ArticleExtensionArticle> rows;
};
NIVRA_RECORD(ArticleExtensionQueryResult, success, errorMessage, page, size, total, rows)

struct BucketVO {
  // All four members are optional, so an unset bucket is {} rather than a set of empty strings.
  std::optional<std::string> bucketName;
  std::optional<std::string> accessKey;
  std::optional<std::string> secretKey;
  std::optional<std::string> host;
};
NIVRA_RECORD(BucketVO, bucketName, accessKey, secretKey, host)

struct UploadFileResponseEntry {
  std::optional<std::string> url;
};
NIVRA_RECORD(UploadFileResponseEntry, url)

}  // namespace nivra
