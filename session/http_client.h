// URL fetches carried out by the host: the program sends an HTTP_METHOD request
// describing a GET (a BaseHttpRequestInfo) and waits for the host's HttpResponseInfo.
// Opens no connection of its own; blocks the calling thread (never the selector
// thread) for up to the timeout, below 1 ms meaning the session's 600 s.
//
//   std::string page = HttpClientUtils::sendGetRequest<std::string>(url, std::nullopt, session, 30s);
//   Bytes zip = HttpClientUtils::sendGetRequest<Bytes>(url, headers, session, 5min);
//   PublicPage info = HttpClientUtils::sendGetRequest<PublicPage>(url, std::nullopt, session, 30s);
//
// sendGetRequest raises IoError "Response is null" when no answer came, IoError
// "Error send http request, the host answered RESPONSE_ERROR: <its message>" for an
// error answer that is no fetch result but the host's {"message": ...}, and IoError
// "Error send http request, status code:<code> body => <body>" for any other status
// than 200; a body that does not read as the record type raises the reader's
// JsonError. The text form decodes the body as UTF-8 (invalid bytes become U+FFFD);
// the byte form returns the bytes unchanged; an absent body counts as empty.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>

#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"
#include "session/base/hex.h"

namespace nivra {

class IOSession;

using HttpHeaders = json::StringMap<std::string>;

class HttpClientUtils {
 public:
  // Sends the record under HTTP_METHOD with a fresh message id and reads the answer's
  // body as an HttpResponseInfo (its status and content type are not looked at).
  // Nothing when no answer came (time-out, refused send, closed session).
  static std::optional<HttpResponseInfo> sendHttpRequest(const BaseHttpRequestInfo& request,
                                                         IOSession& session,
                                                         std::chrono::milliseconds timeout);

  // The GET request record: method GET, a copy of the headers (an empty map when
  // none are given), the URL.
  static BaseHttpRequestInfo getRequest(const std::string& url,
                                        const std::optional<HttpHeaders>& headers);

  // T is std::string (the body as text), Bytes (the body's bytes) or a record (the
  // body read as JSON; also raw json::Json).
  template <class T>
  static T sendGetRequest(const std::string& url, const std::optional<HttpHeaders>& headers,
                          IOSession& session, std::chrono::milliseconds timeout) {
    Bytes body = fetchBody(url, headers, session, timeout);
    if constexpr (std::is_same_v<T, Bytes>) {
      return body;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return bodyText(body);
    } else {
      return json::fromText<T>(asText(body));
    }
  }

  // The fetched body of a 200 answer; the errors of sendGetRequest otherwise.
  static Bytes fetchBody(const std::string& url, const std::optional<HttpHeaders>& headers,
                         IOSession& session, std::chrono::milliseconds timeout);
  // The body decoded as UTF-8.
  static std::string bodyText(const Bytes& body);
};

}  // namespace nivra
