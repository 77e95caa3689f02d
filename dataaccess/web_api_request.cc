/*
 * Converts one statement into request text and its reply into rows, leaving the sending to the
 * caller. parseWebApiAddress splits a URL into a base address and an HTTP/2 flag, buildWebApiBody
 * renders the parameters in order through paramJson, and parseWebApiAnswer checks a reply from the
 * outside in before it builds rows. The three share no state and can be called in any order. They
 * report trouble differently: an unreadable URL gives an empty baseAddress, while a bad reply
 * throws DbError.
 */
#include "dataaccess/web_api_request.h"

#include <cmath>

#include "dataaccess/db_error.h"
#include "protocol/json/json_record.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

// Packs three bytes into 24 bits and emits them as four 6-bit indexes; one or two leftover bytes
// are padded with '='. Bytes 1,2,3,4 give indexes 0,16,8,3 ("AQID"), then 1,0 and two pads:
// "AQIDBA==".
std::string base64(const Bytes& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Adding to i, rather than subtracting from size(), keeps the test right for inputs under two
  // bytes, where size() - 2 would wrap.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint32_t(in[i]) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A JSON number text: -?digits[.digits][(e|E)[+-]digits], no leading "+".
bool isJsonNumber(std::string_view s) {
  size_t i = 0;
  // Advances p past a run of digits and fails on an empty run, which is what refuses "-", "5." and
  // "1e".
  auto digitsFrom = [&](size_t& p) {
    size_t start = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    return p > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digitsFrom(i)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digitsFrom(i)) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digitsFrom(i)) return false;
  }
  return i == s.size();
}

std::string paramJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::NUL:
      return "null";
    case Value::Kind::BOOL:
      return *v.get<bool>() ? "true" : "false";
    case Value::Kind::INT:
      return std::to_string(*v.get<int64_t>());
    case Value::Kind::UINT:
      return std::to_string(*v.get<uint64_t>());
    case Value::Kind::DOUBLE: {
      double d = *v.get<double>();
      // JSON has no number form for NaN or infinity, so these go as quoted text.
      if (!std::isfinite(d)) return json::writeHtmlSafe(json::Json(text::javaDouble(d)));
      return json::writeHtmlSafe(json::Json(d));
    }
    case Value::Kind::DECIMAL: {
      const std::string& t = v.get<Decimal>()->text;
      // A decimal's text is copied unparsed, so 12.50 keeps its last zero and long values lose no
      // digits; text that does not pass the number check is quoted.
      return isJsonNumber(t) ? t : json::writeHtmlSafe(json::Json(t));
    }
    case Value::Kind::TEXT:
      return json::writeHtmlSafe(json::Json(*v.get<std::string>()));
    case Value::Kind::BYTES:
      return json::writeHtmlSafe(json::Json(base64(*v.get<Bytes>())));
    case Value::Kind::LOCAL_DATE_TIME:
      // A local date/time carries no offset, so it is resolved to an instant before formatting.
      return json::writeHtmlSafe(json::Json(formatLocalWithOffset(fromLocal(*v.get<LocalDateTime>()))));
    case Value::Kind::INSTANT:
      return json::writeHtmlSafe(json::Json(formatLocalWithOffset(*v.get<Instant>())));
    case Value::Kind::JSON:
      return json::writeHtmlSafe(*v.get<json::Json>());
  }
  return "null";
}

}  // namespace

WebApiAddress parseWebApiAddress(std::string_view jdbcUrl) {
  WebApiAddress out;
  std::string rest = text::replaceAll(jdbcUrl, "jdbc:", "");
  auto schemeEnd = rest.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return out;
  std::string_view afterScheme = std::string_view(rest).substr(schemeEnd + 3);
  size_t fragment = afterScheme.find('#');
  if (fragment != std::string_view::npos) afterScheme = afterScheme.substr(0, fragment);
  std::string_view query;
  size_t q = afterScheme.find('?');
  if (q != std::string_view::npos) {
    query = afterScheme.substr(q + 1);
    afterScheme = afterScheme.substr(0, q);
  }
  size_t slash = afterScheme.find('/');
  std::string_view authority = afterScheme.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : afterScheme.substr(slash);
  // Credentials before the last '@' are dropped; cutting at the last one keeps a password that
  // contains '@' out of the host.
  if (authority.find('@') != std::string_view::npos) authority = authority.substr(authority.rfind('@') + 1);
  std::string host;
  std::string port = "-1";
  size_t colon = authority.rfind(':');
  bool bracketed = !authority.empty() && authority.front() == '[';
  // Colons inside a bracketed IPv6 host do not start a port: "[::1]" stays whole with port -1,
  // while "[::1]:8443" splits at the colon after the bracket.
  if (colon != std::string_view::npos && (!bracketed || colon > authority.find(']'))) {
    host = std::string(authority.substr(0, colon));
    std::string_view p = authority.substr(colon + 1);
    if (!p.empty()) {
      for (char c : p) {
        // out is still untouched here, so a port such as "80a" makes the entire address
        // unreadable.
        if (c < '0' || c > '9') return out;
      }
      port = std::string(p);
    }
  } else {
    host = std::string(authority);
  }
  if (host.empty()) host = "null";
  out.baseAddress = "https://" + host + ":" + port + std::string(path);
  out.http2 = query.find("supportHttp2=true") != std::string_view::npos;
  return out;
}

std::string buildWebApiBody(const std::string& sql, const std::vector<Value>& params) {
  std::string body = "{\"sql\":" + json::writeHtmlSafe(json::Json(sql)) + ",\"params\":[";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) body += ',';
    body += paramJson(params[i]);
  }
  body += "]}";
  return body;
}

std::vector<Row> parseWebApiAnswer(long status, const std::string& body) {
  if (status != 200) throw DbError(body);
  if (text::isBlank(body)) throw DbError("Web API answer is empty");
  json::Json answer;
  try {
    answer = json::parse(body);
  } catch (const std::exception& e) {
    throw DbError(std::string("Web API answer is not JSON: ") + e.what(), std::current_exception());
  }
  if (!answer.is_object()) throw DbError("Web API answer is not a JSON object");
  auto success = answer.find("success");
  // The type test must come before get<bool>(), which would throw a JSON error instead of DbError
  // for a string or number.
  if (success == answer.end() || !success->is_boolean() || !success->get<bool>()) throw DbError(body);
  auto results = answer.find("results");
  if (results == answer.end() || !results->is_array()) {
    throw DbError("Web API answer has no \"results\" list");
  }
  std::vector<Row> rows;
  rows.reserve(results->size());
  for (const auto& item : *results) {
    if (!item.is_object()) throw DbError("Web API result row is not a JSON object");
    std::vector<std::string> labels;
    std::vector<Value> values;
    labels.reserve(item.size());
    values.reserve(item.size());
    for (auto it = item.begin(); it != item.end(); ++it) {
      labels.push_back(it.key());
      values.push_back(Value::fromJson(it.value()));
    }
    auto columns = std::make_shared<const Columns>(std::move(labels));
    std::vector<Value> slots(columns->size());
    // Columns decides which slot belongs to a label, so values go through slotOf. This has to
    // happen before columns is moved into the row below.
    for (size_t i = 0; i < values.size(); ++i) slots[columns->slotOf(i)] = std::move(values[i]);
    rows.emplace_back(std::move(columns), std::move(slots));
  }
  return rows;
}

}  // namespace nivra::dao
