#include "vaultkeep/export/upload_origin.h"

#include <uriparser/Uri.h>

#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return "";
  return std::string(r.first, r.afterLast);
}

bool present(const UriTextRangeA& r) { return r.first != nullptr; }

class ParsedUri {
 public:
  ~ParsedUri() {
    if (parsed) uriFreeUriMembersA(&uri);
  }
  bool parse(const std::string& text) {
    const char* errorPos = nullptr;
    parsed = uriParseSingleUriA(&uri, text.c_str(), &errorPos) == URI_SUCCESS;
    return parsed;
  }
  UriUriA uri{};
  bool parsed = false;
};

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

bool plainText(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

// The origin of an absolute http(s) URL with a host and without user information.
std::optional<Origin> originOf(const std::string& url) {
  if (!plainText(url)) return std::nullopt;
  ParsedUri p;
  if (!p.parse(url)) return std::nullopt;
  Origin o;
  o.scheme = text::toLowerAscii(range(p.uri.scheme));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  if (present(p.uri.userInfo)) return std::nullopt;
  o.host = text::toLowerAscii(range(p.uri.hostText));
  if (o.host.empty()) return std::nullopt;
  std::string port = range(p.uri.portText);
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : 80;
  } else {
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    std::optional<int64_t> n = port.size() <= 5 ? text::parseInt64(port) : std::nullopt;
    if (!n || *n > 65535) return std::nullopt;
    o.port = static_cast<int>(*n);
  }
  return o;
}

}  // namespace

bool isOwnUploadLocation(const std::string& source, const std::optional<std::string>& ownUrl) {
  if (source.empty() || !plainText(source)) return false;
  if (source[0] == '/') {
    if (source.size() > 1 && source[1] == '/') return false;
    ParsedUri p;
    return p.parse(source) && !present(p.uri.scheme) && !present(p.uri.hostText) &&
           !present(p.uri.userInfo);
  }
  if (!ownUrl) return false;
  std::optional<Origin> wanted = originOf(source);
  std::optional<Origin> own = originOf(*ownUrl);
  return wanted && own && *wanted == *own;
}

}  // namespace nivra::vaultkeep
