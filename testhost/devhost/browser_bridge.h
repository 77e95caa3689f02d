// How the development host turns a browser's request for a program's pages into the
// request the program expects from the host, and the program's answer back into an
// HTTP response. Pure functions; the HTTP server glue is in dev_host.cc.
//
// Paths below a program's prefix ("/<shortName>"):
//   "" or "/"                   HTTP_METHOD, uri = the index page + ".action" ("index.action")
//   "/static/..."               HTTP_FILE, uri as it is
//   a last segment with a "."   HTTP_FILE, uri as it is ("/app.js", "/12.html"), except
//                               names ending ".action", which are HTTP_METHOD as they are
//   one segment ("/json")       HTTP_METHOD, uri + ".action" ("/json.action"): the admin
//                               page's calls
//   more segments ("/sort/a")   HTTP_METHOD, uri as it is: public pages
// The name-based dispatch of the programs drops every "/" and ".action", so
// "/json.action" reaches the action json, and it keeps the admin console's spelling
// of the index page ("index.action") and of calls ("/update.action") that a program
// may match exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/records/http_records.h"
#include "testhost/recorded_packet.h"

namespace nivra::testhost::devhost {

struct ProgramCall {
  std::string action;  // "HTTP_METHOD" or "HTTP_FILE"
  std::string uri;
};

ProgramCall programCall(const std::string& pathBelowPrefix, const std::string& indexPage);

// What the browser sent, as far as the program is told.
struct BrowserRequest {
  std::string method;  // "GET", "POST", ...
  std::string query;   // the raw query text after "?" (may be empty)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Text fields of a multipart form (files are not passed on).
  std::vector<std::pair<std::string, std::string>> formFields;
  std::string fullUrl;
};

// Decodes "a=1&b=%E4%B8%AD&a=2" into a -> [1, 2], b -> [中]; "+" is a blank.
json::StringMap<std::vector<std::string>> parseUrlEncoded(const std::string& text);
std::string urlDecode(const std::string& text);

// The request record: uri, param (query, then form fields of an url-encoded or
// multipart body), header (repeated names joined with ", "), httpMethod, the raw
// body, the fake admin (userId 1, userName "admin"), version and fullUrl.
HttpRequestInfo toRequestInfo(const ProgramCall& call, const BrowserRequest& request);

struct BrowserResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::string filePath;  // send this file instead of `body`
  std::vector<std::pair<std::string, std::string>> headers;
};

// The program's answer (nothing when it did not answer within `timeoutSeconds`).
BrowserResponse toBrowserResponse(const ProgramCall& call, const std::optional<RecordedPacket>& answer,
                                  int timeoutSeconds);
// A content type by the path's file extension ("application/octet-stream" when unknown).
std::string contentTypeForPath(const std::string& path);

}  // namespace nivra::testhost::devhost
