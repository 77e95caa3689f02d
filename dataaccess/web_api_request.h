// The wire form of one web-API statement, without any I/O.
//
// Address: every "jdbc:" is removed from the URL, the rest read as
// scheme://host:port/path?query; the base address is "https://" + host + ":" + port
// + path (the query dropped; a missing port is written as -1, a missing host as
// "null", so such an address is refused when used). HTTP/2 when the query contains
// "supportHttp2=true" (case-sensitive).
// Request: POST, header "Authorization: Bearer <user>:<password>", body
// {"sql":...,"params":[...]} in UTF-8 with the HTML-sensitive characters escaped;
// instants and local date/times go as "yyyy-MM-dd HH:mm:ss Z" in the process's zone,
// bytes as base64, decimals as JSON numbers, every other value as its JSON form.
// Answer: status 200 and {"success":true,"results":[{...},...]}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/row.h"
#include "dataaccess/value.h"

namespace nivra::dao {

struct WebApiAddress {
  std::string baseAddress;  // "" when the URL cannot be read as an address
  bool http2 = false;
};

WebApiAddress parseWebApiAddress(std::string_view jdbcUrl);

std::string buildWebApiBody(const std::string& sql, const std::vector<Value>& params);

// DbError with the body as its text for a status other than 200 or a "success"
// other than JSON true; DbError describing the fault (not wrapping a cause) for a
// body that is empty, not a JSON object, or without a "results" list of objects.
// Integral JSON numbers stay exact integers.
std::vector<Row> parseWebApiAnswer(long status, const std::string& body);

}  // namespace nivra::dao
