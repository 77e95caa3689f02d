// JSON text: the writers and the reader, both our own, so escaping, number forms
// and the leniencies are exactly the host's.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "protocol/json/json_record.h"
#include "session/base/text.h"

namespace nivra::json {

namespace {

using detail::Path;

// ---- Writing -----------------------------------------------------------------------

// How a byte inside a string is written.
enum : uint8_t {
  kRaw = 0,       // as is
  kEscape = 1,    // always escaped
  kHtml = 2,      // escaped by the HTML-safe writer only
  kLead0xE2 = 3,  // may start U+2028 / U+2029
};

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kEscape;
  t['"'] = kEscape;
  t['\\'] = kEscape;
  for (char c : {'<', '>', '&', '=', '\''}) t[static_cast<uint8_t>(c)] = kHtml;
  t[0xE2] = kLead0xE2;
  return t;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

// A rough size of the text, so the output is allocated once in the common case.
size_t estimateSize(const Json& j, bool pretty, size_t depth) {
  switch (j.type()) {
    case Json::value_t::string:
      return j.get_ref<const std::string&>().size() + 2;
    case Json::value_t::array: {
      size_t n = 2;
      for (const Json& e : j) n += estimateSize(e, pretty, depth + 1) + 1 + (pretty ? 2 * depth + 3 : 0);
      return n;
    }
    case Json::value_t::object: {
      size_t n = 2;
      for (const auto& [k, v] : j.get_ref<const Json::object_t&>()) {
        n += k.size() + 4 + estimateSize(v, pretty, depth + 1) + (pretty ? 2 * depth + 4 : 0);
      }
      return n;
    }
    case Json::value_t::number_float:
      return 12;
    default:
      return 5;
  }
}

class TextWriter {
 public:
  TextWriter(std::string& out, bool htmlSafe, bool pretty)
      : out_(out), htmlSafe_(htmlSafe), pretty_(pretty) {}

  void value(const Json& j, const Path& path, size_t depth) {
    switch (j.type()) {
      case Json::value_t::null:
        out_ += "null";
        return;
      case Json::value_t::boolean:
        out_ += j.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        integer(j.get<int64_t>());
        return;
      case Json::value_t::number_unsigned:
        integer(j.get<uint64_t>());
        return;
      case Json::value_t::number_float: {
        double d = j.get<double>();
        detail::checkFinite(d, path);
        out_ += text::javaDouble(d);
        return;
      }
      case Json::value_t::string:
        string(j.get_ref<const std::string&>());
        return;
      case Json::value_t::array: {
        const auto& items = j.get_ref<const Json::array_t&>();
        out_ += '[';
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0) out_ += ',';
          newline(depth + 1);
          value(items[i], path.element(i), depth + 1);
        }
        if (!items.empty()) newline(depth);
        out_ += ']';
        return;
      }
      case Json::value_t::object: {
        const auto& members = j.get_ref<const Json::object_t&>();
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
          if (!first) out_ += ',';
          first = false;
          newline(depth + 1);
          string(key);
          out_ += ':';
          if (pretty_) out_ += ' ';
          value(member, path.member(key), depth + 1);
        }
        if (!members.empty()) newline(depth);
        out_ += '}';
        return;
      }
      default:
        detail::throwWrite("A binary or discarded value has no JSON text", path);
    }
  }

 private:
  template <class I>
  void integer(I v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }

  void newline(size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  void string(std::string_view s) {
    if (!text::isValidUtf8(s)) {
      escaped(text::sanitizeUtf8(s));
    } else {
      escaped(s);
    }
  }

  void escaped(std::string_view s) {
    out_ += '"';
    const char* data = s.data();
    const size_t n = s.size();
    size_t runStart = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = static_cast<uint8_t>(data[i]);
      const uint8_t cls = kByteClass[c];
      if (cls == kRaw || (cls == kHtml && !htmlSafe_)) continue;
      if (cls == kLead0xE2) {
        // U+2028 and U+2029 end a line in JavaScript; they are always escaped.
        if (i + 2 < n && static_cast<uint8_t>(data[i + 1]) == 0x80 &&
            (static_cast<uint8_t>(data[i + 2]) == 0xA8 || static_cast<uint8_t>(data[i + 2]) == 0xA9)) {
          out_.append(data + runStart, i - runStart);
          out_ += static_cast<uint8_t>(data[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
          runStart = i + 1;
        }
        continue;
      }
      out_.append(data + runStart, i - runStart);
      runStart = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          const char u[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
          out_.append(u, sizeof u);
        }
      }
    }
    out_.append(data + runStart, n - runStart);
    out_ += '"';
  }

  std::string& out_;
  const bool htmlSafe_;
  const bool pretty_;
};

std::string write(const Json& value, bool htmlSafe, bool pretty) {
  std::string out;
  out.reserve(estimateSize(value, pretty, 0) + 16);
  TextWriter(out, htmlSafe, pretty).value(value, Path{}, 0);
  return out;
}

// ---- Parsing -----------------------------------------------------------------------

// Repeated member names: the last value wins, at the place of the first.
void mergeRepeatedKeys(Json::object_t& members) {
  const size_t n = members.size();
  if (n < 2) return;
  bool repeated = false;
  if (n <= 16) {
    for (auto i = members.begin() + 1; i != members.end() && !repeated; ++i) {
      for (auto k = members.begin(); k != i; ++k) {
        if (k->first == i->first) {
          repeated = true;
          break;
        }
      }
    }
  } else {
    std::vector<std::string_view> keys;
    keys.reserve(n);
    for (const auto& m : members) keys.push_back(m.first);
    std::sort(keys.begin(), keys.end());
    repeated = std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }
  if (!repeated) return;
  Json::object_t merged;
  std::unordered_map<std::string_view, size_t> position;
  for (auto& m : members) {
    auto [it, fresh] = position.emplace(m.first, merged.size());
    if (fresh) {
      merged.emplace_back(m.first, std::move(m.second));
    } else {
      merged.begin()[static_cast<std::ptrdiff_t>(it->second)].second = std::move(m.second);
    }
  }
  members = std::move(merged);
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A strict JSON reader (RFC 8259 grammar) over valid UTF-8, with two allowances the
// host's own reader makes too: raw control characters inside strings, and lone
// surrogate escapes (read as U+FFFD).
class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
    if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;
  }

  Json document() {
    Json root;
    const Path path;
    value(root, path, 0);
    skipBlanks();
    if (p_ != end_) fail("the end of the text", path);
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& what, const Path& path) const {
    size_t line = 1;
    const char* lineStart = begin_;
    for (const char* c = begin_; c < p_; ++c) {
      if (*c == '\n') {
        ++line;
        lineStart = c + 1;
      }
    }
    std::string found;
    if (p_ >= end_) {
      found = "the end of the text";
    } else {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c >= 0x20 && c < 0x7F) {
        found = std::string("'") + *p_ + "'";
      } else {
        const char hex[] = {'0', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF], 0};
        found = std::string("byte ") + hex;
      }
    }
    throw JsonError("Malformed JSON (line " + std::to_string(line) + ", column " +
                        std::to_string(utf16Column(lineStart, p_)) + "): expected " + what +
                        " but found " + found,
                    path.text());
  }

  // Column in UTF-16 units, counting from 1.
  static size_t utf16Column(const char* from, const char* to) {
    size_t units = 1;
    for (const char* c = from; c < to; ++c) {
      const unsigned char b = static_cast<unsigned char>(*c);
      if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
  }

  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void value(Json& out, const Path& path, size_t depth) {
    skipBlanks();
    if (p_ >= end_) fail("a value", path);
    switch (*p_) {
      case '{':
        object(out, path, depth);
        return;
      case '[':
        array(out, path, depth);
        return;
      case '"': {
        std::string s;
        string(s, path);
        out = std::move(s);
        return;
      }
      case 't':
        literal("true", path);
        out = true;
        return;
      case 'f':
        literal("false", path);
        out = false;
        return;
      case 'n':
        literal("null", path);
        out = nullptr;
        return;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          number(out, path);
          return;
        }
        fail("a value", path);
    }
  }

  void enter(size_t depth, const Path& path) {
    if (depth >= kMaxDepth) {
      fail("at most " + std::to_string(kMaxDepth) + " levels of nesting", path);
    }
    ++p_;
  }

  void object(Json& out, const Path& path, size_t depth) {
    enter(depth, path);
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return;
    }
    while (true) {
      skipBlanks();
      if (p_ >= end_ || *p_ != '"') fail("a member name", path);
      std::string key;
      string(key, path);
      skipBlanks();
      members.emplace_back(std::move(key), Json());
      const Path at = path.member(members.back().first);
      if (p_ >= end_ || *p_ != ':') fail("':'", at);
      ++p_;
      value(members.back().second, at, depth + 1);
      skipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        break;
      }
      fail("',' or '}'", path);
    }
    mergeRepeatedKeys(members);
  }

  void array(Json& out, const Path& path, size_t depth) {
    enter(depth, path);
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return;
    }
    while (true) {
      items.emplace_back();
      value(items.back(), path.element(items.size() - 1), depth + 1);
      skipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return;
      }
      fail("',' or ']'", path);
    }
  }

  void literal(std::string_view word, const Path& path) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      fail("a value", path);
    }
    p_ += word.size();
  }

  bool hex4(const char* at, uint32_t& unit) const {
    if (end_ - at < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = at[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else return false;
      unit = unit * 16 + digit;
    }
    return true;
  }

  // At the opening quote.
  void string(std::string& out, const Path& path) {
    ++p_;
    while (true) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
      out.append(run, p_);
      if (p_ >= end_) fail("'\"'", path);
      if (*p_ == '"') {
        ++p_;
        return;
      }
      ++p_;  // the backslash
      if (p_ >= end_) fail("an escape", path);
      const char e = *p_++;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(p_, unit)) fail("four hexadecimal digits", path);
          p_ += 4;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && hex4(p_ + 2, low) &&
                low >= 0xDC00 && low <= 0xDFFF) {
              p_ += 6;
              appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else {
              appendUtf8(out, 0xFFFD);
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
          } else {
            appendUtf8(out, unit);
          }
          break;
        }
        default:
          --p_;
          fail("an escape", path);
      }
    }
  }

  void digits(const Path& path) {
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("a digit", path);
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }

  void number(Json& out, const Path& path) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else {
      digits(path);
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      digits(path);
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      digits(path);
    }
    if (integral) {
      if (negative) {
        int64_t v = 0;
        auto [end, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc() && end == p_) {
          out = v;
          return;
        }
      } else {
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc() && end == p_) {
          if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out = static_cast<int64_t>(v);
          } else {
            out = v;
          }
          return;
        }
      }
    }
    double d = 0;
    auto [end, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc::result_out_of_range) {
      if (tooLarge(start, p_)) {
        p_ = start;
        fail("a number within the range of a double", path);
      }
      d = negative ? -0.0 : 0.0;  // closer to zero than any double: it reads as zero
    } else if (ec != std::errc() || end != p_) {
      p_ = start;
      fail("a number", path);
    }
    out = d;
  }

  // For a number out of the double range: whether it is too large (rather than too
  // close to zero). Its decimal exponent is that of its first non-zero digit.
  static bool tooLarge(const char* s, const char* e) {
    if (*s == '-') ++s;
    int64_t scale = 0;  // position of the first non-zero digit relative to the point
    bool seenNonZero = false, afterPoint = false;
    const char* c = s;
    for (; c < e && *c != 'e' && *c != 'E'; ++c) {
      if (*c == '.') {
        afterPoint = true;
        continue;
      }
      if (!seenNonZero) {
        if (*c != '0') {
          seenNonZero = true;
          if (afterPoint) --scale;
        } else if (afterPoint) {
          --scale;
        }
      } else if (!afterPoint) {
        ++scale;
      }
    }
    int64_t exponent = 0;
    if (c < e) {
      ++c;
      bool minus = false;
      if (*c == '+' || *c == '-') minus = *c++ == '-';
      for (; c < e && exponent < 100000; ++c) exponent = exponent * 10 + (*c - '0');
      if (minus) exponent = -exponent;
    }
    return scale + exponent > 0;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
};

}  // namespace

std::string writeHtmlSafe(const Json& value) { return write(value, true, false); }
std::string writePlain(const Json& value) { return write(value, false, false); }
std::string writePretty(const Json& value) { return write(value, false, true); }

Json parse(std::string_view text) {
  if (text::isValidUtf8(text)) return Parser(text).document();
  const std::string clean = text::sanitizeUtf8(text);
  return Parser(clean).document();
}

}  // namespace nivra::json
