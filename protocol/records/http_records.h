// The page request and response records exchanged with the host, and the user a
// request is made for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/json_record.h"
#include "protocol/records/http_method.h"
#include "session/base/hex.h"

namespace nivra {

struct BaseHttpRequestInfo {
  static constexpr std::string_view DARK_MODE_HEADER = "Dark-Mode";
  static constexpr std::string_view ADMIN_COLOR_PRIMARY_HEADER = "Admin-Color-Primary";
  static constexpr std::string_view DEFAULT_ADMIN_COLOR_PRIMARY = "#1677ff";

  std::optional<std::string> accessUrl;
  std::optional<json::StringMap<std::string>> header;
  std::optional<Bytes> requestBody;
  std::optional<HttpMethod> httpMethod;
  std::optional<bool> darkMode;
  std::optional<std::string> adminColorPrimary;

  // The value of header `name`, looked up in this order: the exact name, then each
  // alias exactly (each only when its value is not blank), then the first entry
  // whose key equals the name or an alias ignoring ASCII case (its value as it is,
  // blank or not). Nothing when there are no headers or none matches.
  std::optional<std::string> getHeaderValue(std::string_view name,
                                            std::initializer_list<std::string_view> aliases) const;
  // The admin theme colour: the field, else the Admin-Color-Primary header (each
  // only when not blank), else DEFAULT_ADMIN_COLOR_PRIMARY.
  std::string getAdminColorPrimary() const;
  // The field when present, else whether the Dark-Mode header says "true" (any case).
  bool getDarkMode() const;
  bool isDarkMode() const { return getDarkMode(); }
};
NIVRA_RECORD(BaseHttpRequestInfo, accessUrl, header, requestBody, httpMethod, darkMode,
             adminColorPrimary)

struct HttpRequestInfo : BaseHttpRequestInfo {
  std::optional<std::string> uri;
  std::optional<std::string> userName;
  std::optional<int32_t> userId;
  std::optional<std::string> version;
  std::optional<std::string> fullUrl;
  std::optional<json::StringMap<std::vector<std::string>>> param;
};
NIVRA_RECORD_EXTENDS(HttpRequestInfo, BaseHttpRequestInfo, uri, userName, userId, version,
                     fullUrl, param)

struct HttpResponseInfo {
  std::optional<Bytes> responseBody;
  // Whatever the host sends; nothing here reads it. Null is left out.
  json::Json header;
  int32_t statusCode = 0;
};
NIVRA_RECORD(HttpResponseInfo, responseBody, header, statusCode)

struct User {
  std::optional<std::string> userId;  // the host's id, as text
  std::optional<std::string> userName;
};
NIVRA_RECORD(User, userId, userName)

}  // namespace nivra
