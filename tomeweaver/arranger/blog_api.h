// Addresses of the blog's public HTTP API and the fetch through the host.
//
// Every fetch is a GET through the host (HttpClientUtils) with no extra headers and
// a 30 s wait. A 200 answer with an empty body reads as no record; no answer raises
// IoError "Response is null" and another status IoError "Error send http request,
// status code:..." (fetchAnswerError() tells those two from other I/O failures);
// malformed JSON raises JsonError.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json/json_record.h"
#include "session/base/errors.h"
#include "session/http_client.h"

namespace nivra::tomeweaver {

class BlogApi {
 public:
  static constexpr std::chrono::milliseconds kFetchTimeout{30000};

  // apiHomeUrl + "/api/article?size=50000": all articles in one request.
  static std::string articleListUrl(std::string_view apiHomeUrl);
  // apiHomeUrl + "/api/cache": the categories.
  static std::string publicCacheUrl(std::string_view apiHomeUrl);
  // apiHomeUrl + "/api/article/detail?id=" + the id, percent-encoded as one query
  // value, so an id taken from a visitor's path stays one value.
  static std::string articleDetailUrl(std::string_view apiHomeUrl, std::string_view id);

  // The answer at `url` read as T; nothing for an empty (or blank) body or JSON null.
  template <class T>
  static std::optional<T> fetch(IOSession& session, const std::string& url) {
    Bytes body =
        HttpClientUtils::sendGetRequest<Bytes>(url, std::nullopt, session, kFetchTimeout);
    return json::readRecord<T>(asText(body));
  }

  // Whether a fetch failure is the host's own outcome of the fetch (no answer, or an
  // HTTP status other than 200) rather than a failure of the I/O underneath.
  static bool fetchAnswerError(const IoError& error);
};

}  // namespace nivra::tomeweaver
