#include "protocol/secret_mask.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "session/base/text.h"

namespace nivra {

namespace {

constexpr std::string_view kMask = "******";

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The keys below are decoded and lower-cased (see decodedKey).
bool isSecretKey(std::string_view k) {
  return contains(k, "password") || contains(k, "passwd") || contains(k, "secret") ||
         contains(k, "token") || k == "cookie" || k == "set-cookie" || k == "authorization" ||
         k == "proxy-authorization";
}

bool isSecretHeader(std::string_view k) {
  for (std::string_view word : {"key", "token", "secret", "password", "passwd", "auth", "cookie",
                                "session", "credential", "signature"}) {
    if (contains(k, word)) return true;
  }
  return false;
}

// One character of a JSON string's content: its raw text and, when it is an ASCII
// character (written as it is or as an escape), that character; 0x80 otherwise.
struct Unit {
  size_t begin;
  size_t end;
  unsigned char decoded;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The units of `content` (a string's text between its quotes; it may be cut anywhere).
std::vector<Unit> unitsOf(std::string_view content) {
  std::vector<Unit> units;
  size_t i = 0;
  while (i < content.size()) {
    size_t begin = i;
    unsigned char c = static_cast<unsigned char>(content[i]);
    if (c != '\\') {
      units.push_back({begin, ++i, c < 0x80 ? c : static_cast<unsigned char>(0x80)});
      continue;
    }
    if (i + 1 >= content.size()) {  // cut after the backslash
      units.push_back({begin, content.size(), 0x80});
      break;
    }
    char e = content[i + 1];
    i += 2;
    unsigned char decoded = 0x80;
    switch (e) {
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'u': {
        unsigned code = 0;
        int digits = 0;
        for (; digits < 4 && i < content.size(); ++digits, ++i) {
          int v = hexValue(content[i]);
          if (v < 0) break;
          code = code * 16 + static_cast<unsigned>(v);
        }
        if (digits == 4 && code < 0x80) decoded = static_cast<unsigned char>(code);
        break;
      }
      default:
        if (static_cast<unsigned char>(e) < 0x80) decoded = static_cast<unsigned char>(e);
    }
    units.push_back({begin, i, decoded});
  }
  return units;
}

// The key's text with escapes decoded and ASCII lower-cased; `token` is the key's
// string with its quotes.
std::string decodedKey(std::string_view token) {
  std::string_view content = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
  std::string key;
  for (const Unit& u : unitsOf(content)) key += static_cast<char>(u.decoded);
  return text::toLowerAscii(key);
}

// A URL string's content with the values of its query and fragment parts and its
// user part's password replaced by the mask; names and everything else keep their
// raw text (escapes included).
std::string maskUrlContent(std::string_view content) {
  std::vector<Unit> units = unitsOf(content);
  std::string d;  // one decoded character per unit
  for (const Unit& u : units) d += static_cast<char>(u.decoded);
  std::vector<bool> hidden(units.size(), false);
  auto hide = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) hidden[k] = true;
  };

  size_t query = d.find('?');
  size_t fragment = d.find('#');
  if (query != std::string::npos && fragment != std::string::npos && fragment < query) {
    query = std::string::npos;  // a "?" inside the fragment is part of it
  }
  size_t pathEnd = std::min(query, fragment);
  pathEnd = pathEnd == std::string::npos ? d.size() : pathEnd;
  // The user part: "scheme://user:password@host".
  size_t scheme = d.find("://");
  if (scheme != std::string::npos && scheme < pathEnd) {
    size_t authority = scheme + 3;
    size_t authorityEnd = std::min(d.find('/', authority), pathEnd);
    size_t at = d.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authority && at < authorityEnd) {
      size_t colon = d.find(':', authority);
      hide(colon != std::string::npos && colon < at ? colon + 1 : authority, at);
    }
  }
  // "name=value" parts separated by "&": the query up to the fragment, then the
  // fragment to the end.
  auto hideValues = [&](size_t from, size_t to) {
    size_t part = from;
    while (part < to) {
      size_t partEnd = std::min(d.find('&', part), to);
      size_t eq = d.find('=', part);
      if (eq != std::string::npos && eq < partEnd) hide(eq + 1, partEnd);
      part = partEnd + 1;
    }
  };
  if (query != std::string::npos) {
    hideValues(query + 1, fragment != std::string::npos && fragment > query ? fragment : d.size());
  }
  if (fragment != std::string::npos) hideValues(fragment + 1, d.size());

  std::string out;
  for (size_t k = 0; k < units.size(); ++k) {
    if (!hidden[k]) {
      out += content.substr(units[k].begin, units[k].end - units[k].begin);
    } else if (k == 0 || !hidden[k - 1]) {
      out += kMask;
    }
  }
  return out;
}

// What becomes of one value.
enum class Treat { Keep, Hide, Url, Bytes };

// What the members of a container are.
enum class Scope { Plain, Headers, Params, Hidden };

class Masker {
 public:
  explicit Masker(std::string_view s) : s_(s) { out_.reserve(s.size()); }

  std::string run() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '"') {
        size_t end = skipString(i_);
        if (followedByColon(end)) {
          key_ = decodedKey(s_.substr(i_, end - i_));
          out_ += s_.substr(i_, end - i_);
          i_ = end;
        } else {
          value();
        }
      } else if (c == '}' || c == ']') {
        if (!stack_.empty()) stack_.pop_back();
        out_ += s_[i_++];
      } else if (isBlankChar(c) || c == ',' || c == ':') {
        out_ += s_[i_++];
      } else {
        value();
      }
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    bool object;
    Scope scope;
    std::optional<std::string> key;  // arrays: the key the array is the value of
  };

  // Index just past the JSON string starting at `i` (a quote), or the text's end;
  // `closed` tells which.
  size_t skipString(size_t i, bool* closed = nullptr) const {
    for (++i; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (s_[i] == '"') {
        if (closed) *closed = true;
        return i + 1;
      }
    }
    if (closed) *closed = false;
    return s_.size();
  }

  bool followedByColon(size_t j) const {
    while (j < s_.size() && isBlankChar(s_[j])) ++j;
    return j < s_.size() && s_[j] == ':';
  }

  // Index just past the list or object starting at `i`, or the text's end.
  size_t skipContainer(size_t i, size_t* elements, bool* whole) const {
    int depth = 0;
    bool pending = false;  // something of the current element was seen
    for (; i < s_.size(); ++i) {
      char c = s_[i];
      if (c == '"') {
        i = skipString(i) - 1;
        pending = true;
      } else if (c == '[' || c == '{') {
        if (depth++ > 0) pending = true;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) {
          if (pending) ++*elements;
          *whole = true;
          return i + 1;
        }
      } else if (c == ',' && depth == 1) {
        ++*elements;
        pending = false;
      } else if (!isBlankChar(c)) {
        pending = true;
      }
    }
    if (pending) ++*elements;
    *whole = false;
    return s_.size();
  }

  Treat classify(const std::optional<std::string>& key, Scope scope) const {
    if (scope == Scope::Hidden) return Treat::Hide;
    if (!key) return Treat::Keep;
    const std::string& k = *key;
    if (scope == Scope::Params || isSecretKey(k)) return Treat::Hide;
    if (scope == Scope::Headers && isSecretHeader(k)) return Treat::Hide;
    if (k == "requestbody" || k == "responsebody") return Treat::Bytes;
    if (endsWith(k, "url") || endsWith(k, "uri")) return Treat::Url;
    return Treat::Keep;
  }

  // The value starting at i_, under the pending key (or its list's key).
  void value() {
    std::optional<std::string> key;
    Scope scope = Scope::Plain;
    if (stack_.empty() || stack_.back().object) {
      key = std::move(key_);
    } else {
      key = stack_.back().key;
    }
    if (!stack_.empty()) scope = stack_.back().scope;
    key_.reset();
    Treat treat = classify(key, scope);
    char c = s_[i_];
    if (c == '"') {
      bool closed = false;
      size_t end = skipString(i_, &closed);
      if (treat == Treat::Hide || treat == Treat::Bytes) {
        out_ += '"';
        out_ += kMask;
        out_ += '"';
      } else if (treat == Treat::Url) {
        out_ += '"';
        out_ += maskUrlContent(s_.substr(i_ + 1, end - i_ - (closed ? 2 : 1)));
        if (closed) out_ += '"';
      } else {
        out_ += s_.substr(i_, end - i_);
      }
      i_ = end;
    } else if (c == '[' && (treat == Treat::Hide || treat == Treat::Bytes)) {
      size_t elements = 0;
      bool whole = false;
      i_ = skipContainer(i_, &elements, &whole);
      if (treat == Treat::Hide) {
        out_ += "[\"";
        out_ += kMask;
        out_ += "\"]";
      } else {
        out_ += "\"[" + std::to_string(elements) + (whole ? "" : "+") + " bytes]\"";
      }
    } else if (c == '[' || c == '{') {
      Scope inner = Scope::Plain;
      if (treat == Treat::Hide) {
        inner = Scope::Hidden;
      } else if (c == '[') {
        inner = scope;
      } else if (key && (endsWith(*key, "header") || endsWith(*key, "headers"))) {
        inner = Scope::Headers;
      } else if (key && (*key == "param" || *key == "params")) {
        inner = Scope::Params;
      }
      stack_.push_back({c == '{', inner, c == '[' ? key : std::nullopt});
      out_ += s_[i_++];
    } else {
      size_t end = i_;
      while (end < s_.size() && s_[end] != ',' && s_[end] != '}' && s_[end] != ']' &&
             s_[end] != '"' && s_[end] != '[' && s_[end] != '{') {
        ++end;
      }
      if (end == i_) ++end;  // a stray character: copy it and go on
      if (treat != Treat::Hide) {
        out_ += s_.substr(i_, end - i_);
      } else {
        out_ += '"';
        out_ += kMask;
        out_ += '"';
      }
      i_ = end;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string out_;
  std::vector<Frame> stack_;
  std::optional<std::string> key_;
};

}  // namespace

std::string maskSecretsInJson(std::string_view text) { return Masker(text).run(); }

}  // namespace nivra
