/*
 * Translates between browser HTTP and the program's packet protocol, without any network code or
 * changing state. On the way in, programCall picks the action and uri, and toRequestInfo adds the
 * parameters, headers and body. On the way out, toBrowserResponse turns the recorded answer, or
 * its absence, into a status, a content type and a body or file path.
 */
#include "testhost/devhost/browser_bridge.h"

#include <cctype>
#include <map>

#include "session/base/text.h"

namespace nivra::testhost::devhost {
namespace {

// An error answer whose body contains this is shown as 404 instead of 500.
constexpr char kNotFoundMark[] = "<h1>Not Found</h1>";

std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<HttpMethod> methodOf(const std::string& name) {
  return json::enumFromName<HttpMethod>(text::toUpperAscii(name));
}

// Gives the name in two forms: a plain one with "_" for each byte that is not printable ASCII or
// would break the quotes, and a percent-encoded UTF-8 one for the full name. "a b" becomes "a b"
// and a%20b.
std::string attachmentHeader(const std::string& name) {
  std::string ascii;
  std::string encoded;
  // Unsigned, because bytes of UTF-8 text would be negative as char, which isalnum and the hex
  // index cannot take.
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

ProgramCall programCall(const std::string& pathBelowPrefix, const std::string& indexPage) {
  std::string path = pathBelowPrefix;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") {
    std::string index = indexPage.empty() ? "index" : indexPage;
    while (!index.empty() && index.front() == '/') index.erase(index.begin());
    return {"HTTP_METHOD", endsWith(index, ".action") ? index : index + ".action"};
  }
  if (path.front() != '/') path = "/" + path;
  // Tested before the file name, so that a static file without an extension is still asked for as
  // a file.
  if (path.rfind("/static/", 0) == 0) return {"HTTP_FILE", path};
  std::string last = lastSegment(path);
  // Must come before the search for a dot, which would match ".action" too and make the call a
  // file request.
  if (endsWith(last, ".action")) return {"HTTP_METHOD", path};
  if (last.find('.') != std::string::npos) return {"HTTP_FILE", path};
  // The search starts after the leading slash: "/json" has no second one and gets ".action",
  // "/sort/travel" stays as it is.
  if (path.find('/', 1) == std::string::npos) return {"HTTP_METHOD", path + ".action"};
  return {"HTTP_METHOD", path};
}

std::string urlDecode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

json::StringMap<std::vector<std::string>> parseUrlEncoded(const std::string& text) {
  json::StringMap<std::vector<std::string>> out;
  for (const std::string& pair : text::split(text, "&")) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Without "=" eq is npos and substr takes the whole pair, so "flag" becomes a name with one
    // empty value.
    std::string name = urlDecode(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
    out[name].push_back(value);
  }
  return out;
}

HttpRequestInfo toRequestInfo(const ProgramCall& call, const BrowserRequest& request) {
  HttpRequestInfo info;
  info.uri = call.uri;
  info.httpMethod = methodOf(request.method).value_or(HttpMethod::GET);
  json::StringMap<std::string> headers;
  std::string contentType;
  for (const auto& [name, value] : request.headers) {
    auto it = headers.find(name);
    if (it == headers.end()) {
      headers[name] = value;
    } else {
      it->second += ", " + value;
    }
    // Lower-cased so that the prefix test below accepts any spelling; testing a prefix also lets a
    // "; charset=..." follow.
    if (text::equalsIgnoreCaseAscii(name, "Content-Type")) contentType = text::toLowerAscii(value);
  }
  info.header = headers;
  json::StringMap<std::vector<std::string>> params = parseUrlEncoded(request.query);
  if (contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
    for (auto& [name, values] : parseUrlEncoded(request.body)) {
      auto& into = params[name];
      // Appended after the query's values: type=3 in the query and type=4 in the body give [3, 4].
      into.insert(into.end(), values.begin(), values.end());
    }
  }
  for (const auto& [name, value] : request.formFields) params[name].push_back(value);
  info.param = params;
  if (!request.body.empty()) info.requestBody = Bytes(request.body.begin(), request.body.end());
  info.userId = 1;
  info.userName = "admin";
  info.version = "HTTP/1.1";
  info.fullUrl = request.fullUrl;
  return info;
}

std::string contentTypeForPath(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
      {"js", "application/javascript"},       {"mjs", "application/javascript"},
      {"css", "text/css"},                    {"json", "application/json"},
      {"map", "application/json"},            {"svg", "image/svg+xml"},
      {"png", "image/png"},                   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                 {"gif", "image/gif"},
      {"webp", "image/webp"},                 {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"},   {"xml", "application/xml"},
      {"woff", "font/woff"},                  {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},                    {"zip", "application/zip"},
      {"sql", "application/sql"},             {"base64", "text/plain; charset=utf-8"}};
  std::string last = lastSegment(path);
  // The last dot counts, so "main.1158058a.js" is looked up as "js".
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  auto it = kTypes.find(text::toLowerAscii(last.substr(dot + 1)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

BrowserResponse toBrowserResponse(const ProgramCall& call, const std::optional<RecordedPacket>& answer,
                                  int timeoutSeconds) {
  BrowserResponse out;
  if (!answer) {
    out.status = 504;
    out.body = "The program did not answer " + call.action + " " + call.uri + " within " +
               std::to_string(timeoutSeconds) + " s.\n";
    return out;
  }
  if (answer->contentType == ContentType::FILE) {
    std::string name = answer->fileName.value_or("download");
    // The browser gets the host's copy of the file, so without one there is nothing to send and
    // the answer is 502.
    out.status = answer->fileCopy && !answer->fileCopy->empty() ? 200 : 502;
    if (out.status != 200) {
      out.body = "The program's file could not be kept.\n";
      return out;
    }
    out.contentType = contentTypeForPath(name);
    out.filePath = *answer->fileCopy;
    out.headers.emplace_back("Content-Disposition", attachmentHeader(name));
    return out;
  }
  out.body = answer->text();
  switch (answer->contentType) {
    case ContentType::JSON:
      out.contentType = "application/json; charset=utf-8";
      break;
    case ContentType::HTML:
      out.contentType = "text/html; charset=utf-8";
      break;
    case ContentType::XML:
      out.contentType = "application/xml; charset=utf-8";
      break;
    case ContentType::IMAGE_SVG_XML:
      out.contentType = "image/svg+xml";
      break;
    default:
      // Other types say nothing precise about the content, so the extension in the uri decides:
      // "/static/app.js" gives application/javascript.
      out.contentType = contentTypeForPath(call.uri);
      break;
  }
  if (answer->status == MsgPacketStatus::RESPONSE_ERROR) {
    // The packet status just says that something failed. A file request, an empty body or the mark
    // counts as a missing page; "Render widget error boom" from HTTP_METHOD gives 500.
    bool notFound = call.action == "HTTP_FILE" || out.body.empty() ||
                    out.body.find(kNotFoundMark) != std::string::npos;
    out.status = notFound ? 404 : 500;
  }
  return out;
}

}  // namespace nivra::testhost::devhost
