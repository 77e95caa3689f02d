/*
 * Turns text into a Uri by way of uriparser's C structures, and back. Parsing encodes the bytes
 * outside ASCII, lets uriparser split the text, and copies each part into strings, so that a Uri
 * keeps no pointer into the parser's memory. Resolving parses the stored texts of both sides
 * again, combines them, writes the result out as text and sends that through the same parsing.
 */
#include "session/base/web/uri.h"

#include <uriparser/Uri.h>

#include <vector>

#include "session/base/text.h"

namespace nivra {

namespace {

// The range points into the text that was parsed, so that text must still be alive here. A part
// that is absent and one that is empty both give "".
std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return "";
  return std::string(r.first, r.afterLast);
}

// A parsed uriparser structure, freed at the end of its scope.
class Parsed {
 public:
  Parsed() = default;
  ~Parsed() { uriFreeUriMembersA(&uri); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  // Value-initialized, so that the destructor finds null pointers in a structure nothing was
  // parsed into, as when resolve() returns early.
  UriUriA uri{};
};

bool parseInto(Parsed& parsed, const std::string& text) {
  const char* errorPos = nullptr;
  return uriParseSingleUriExA(&parsed.uri, text.data(), text.data() + text.size(), &errorPos) ==
         URI_SUCCESS;
}

std::optional<std::string> recompose(const UriUriA& uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return std::nullopt;
  // The required length leaves out the terminating NUL, hence the extra char here and in the limit
  // passed below.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  if (uriToStringA(buffer.data(), &uri, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace

std::string Uri::encodeNonAscii(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      // The byte 0xE6 has the halves 14 and 6 and becomes "%E6".
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::optional<Uri> Uri::parse(std::string_view input) {
  const std::string text = encodeNonAscii(input);
  Parsed parsed;
  if (!parseInto(parsed, text)) return std::nullopt;
  const UriUriA& u = parsed.uri;
  Uri uri;
  std::optional<std::string> whole = recompose(u);
  if (!whole) return std::nullopt;
  uri.text_ = std::move(*whole);
  uri.scheme_ = range(u.scheme);
  uri.host_ = range(u.hostText);
  std::string port = range(u.portText);
  if (!port.empty()) {
    // A port beyond int32, such as 99999999999, makes the whole text no URI.
    std::optional<int32_t> value = text::parseInt32(port);
    if (!value || *value < 0) return std::nullopt;
    uri.port_ = *value;
  }
  std::string path;
  if (u.absolutePath || (u.hostText.first != nullptr && u.pathHead != nullptr)) path = "/";
  for (const UriPathSegmentA* s = u.pathHead; s != nullptr; s = s->next) {
    path += range(s->text);
    if (s->next) path += '/';
  }
  uri.rawPath_ = std::move(path);
  // Tests the pointer, not the length, so "a?" has an empty query while "a" has none.
  if (u.query.first != nullptr) uri.query_ = range(u.query);
  if (u.fragment.first != nullptr) uri.fragment_ = range(u.fragment);
  return uri;
}

std::string Uri::path() const {
  std::vector<char> buffer(rawPath_.begin(), rawPath_.end());
  buffer.push_back('\0');
  // Decoding never lengthens the text, so it fits in place. URI_FALSE keeps a "+" as it is, and
  // line breaks are left untouched.
  uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  return std::string(buffer.data());
}

std::optional<Uri> Uri::resolve(const Uri& reference) const {
  if (!isAbsolute()) return std::nullopt;
  Parsed base;
  Parsed relative;
  Parsed result;
  if (!parseInto(base, text_) || !parseInto(relative, reference.text_)) return std::nullopt;
  // Strict resolving keeps a reference's own scheme even when it equals the base's. The result may
  // point into both inputs, so it is turned into text while they are alive.
  if (uriAddBaseUriExA(&result.uri, &relative.uri, &base.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::string> text = recompose(result.uri);
  if (!text) return std::nullopt;
  return parse(*text);
}

}  // namespace nivra
