// JSON text: the writers, and parse() over the grammar of json_cursor.h, all our
// own, so escaping, number forms and the leniencies are exactly the host's.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "protocol/json/json_cursor.h"
#include "protocol/json/json_record.h"
#include "session/base/text.h"

namespace nivra::json {

namespace {

using detail::Path;

// ---- Writing -----------------------------------------------------------------------

// How a byte inside a string is written.
enum : uint8_t {
  // Must stay zero: the table starts zero-filled, so every byte it does not set, such as 0x7F or
  // 0xC3, is copied as is.
  kRaw = 0,       // as is
  kEscape = 1,    // always escaped
  kHtml = 2,      // escaped by the HTML-safe writer only
  kLead0xE2 = 3,  // may start U+2028 / U+2029
};

// Indexed by the unsigned byte value and built at compile time, so the escaping loop needs one
// lookup per byte.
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
  // Only a guess: escapes are not counted and a long number exceeds its 5 or 12, in which case the
  // output string simply grows.
  switch (j.type()) {
    case Json::value_t::string:
      return j.get_ref<const std::string&>().size() + 2;
    case Json::value_t::array: {
      size_t n = 2;
      // Each element adds a comma and, when pretty, a line break plus 2 * (depth + 1) spaces,
      // which is 2 * depth + 3.
      for (const Json& e : j) n += estimateSize(e, pretty, depth + 1) + 1 + (pretty ? 2 * depth + 3 : 0);
      return n;
    }
    case Json::value_t::object: {
      size_t n = 2;
      for (const auto& [k, v] : j.get_ref<const Json::object_t&>()) {
        // The 4 covers the key's two quotes, the colon and the comma; pretty output has one more
        // space after the colon than an array element.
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

// A valid UTF-8 string, quoted and escaped as the writers escape.
void appendEscaped(std::string& out_, std::string_view s, bool htmlSafe_) {
  out_ += '"';
  const char* data = s.data();
  const size_t n = s.size();
  // Start of the bytes not yet copied. Unescaped bytes are appended as whole runs: for a"b the
  // quote at i = 1 flushes "a", sets runStart to 2 and adds its escape, and the append after the
  // loop brings "b".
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
        // Skips the other two bytes of the character; the loop's own ++i then lands on runStart.
        i += 2;
        runStart = i + 1;
      }
      // Any other character starting with 0xE2, such as the euro sign (E2 82 AC), stays in the
      // current run, so runStart must not move here.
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

template <class I>
void appendInteger(std::string& out, I v) {
  // The longest results, the int64 minimum and the uint64 maximum, take 20 characters, so to_chars
  // cannot run out of room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Any string: invalid UTF-8 becomes U+FFFD first.
void appendString(std::string& out, std::string_view s, bool htmlSafe) {
  // The check comes first so that valid text, the usual case, is escaped without making a repaired
  // copy.
  if (!text::isValidUtf8(s)) {
    appendEscaped(out, text::sanitizeUtf8(s), htmlSafe);
  } else {
    appendEscaped(out, s, htmlSafe);
  }
}

// Appends one tree to a string owned by the caller, calling itself for each nested value. The
// depth serves only the indentation; the path serves only the error messages.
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
      // Kept apart from the signed case because values above the int64 maximum would change if
      // fetched as int64_t.
      case Json::value_t::number_unsigned:
        integer(j.get<uint64_t>());
        return;
      case Json::value_t::number_float: {
        double d = j.get<double>();
        // JSON has no form for NaN or infinity, so this raises JsonError before any of the number
        // is appended.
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
        // Skipped for an empty array, so that pretty output shows [] on one line; objects do the
        // same with {}.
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
    appendInteger(out_, v);
  }

  void newline(size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  void string(std::string_view s) { appendString(out_, s, htmlSafe_); }

  std::string& out_;
  const bool htmlSafe_;
  const bool pretty_;
};

// The text is built in a local string, so when a value cannot be written the exception leaves the
// caller with no partial text.
std::string write(const Json& value, bool htmlSafe, bool pretty) {
  std::string out;
  out.reserve(estimateSize(value, pretty, 0) + 16);
  TextWriter(out, htmlSafe, pretty).value(value, Path{}, 0);
  return out;
}

}  // namespace

std::string writeHtmlSafe(const Json& value) { return write(value, true, false); }
std::string writePlain(const Json& value) { return write(value, false, false); }
std::string writePretty(const Json& value) { return write(value, false, true); }

namespace detail {

// The sink shares its helpers with TextWriter, so text written through it has the same escapes and
// number forms as text written from a tree.
void TextSink::string(std::string_view s) { appendString(out_, s, htmlSafe_); }

void TextSink::integer(int64_t v) { appendInteger(out_, v); }

void TextSink::unsignedInteger(uint64_t v) { appendInteger(out_, v); }

void TextSink::number(double v, const Path& path) {
  checkFinite(v, path);
  out_ += text::javaDouble(v);
}

// Writes the bytes as an array of signed numbers: 0, 255, 128 become [0,-1,-128]. The output is
// sized for the worst case, filled through a raw pointer and then cut to length.
void TextSink::bytes(const uint8_t* data, size_t size) {
  // The text of each byte value with its comma, made once: "0,", "-1,", "-128,".
  struct Table {
    char text[256][5];
    uint8_t length[256];
    Table() {
      for (int b = 0; b < 256; ++b) {
        // The limit of 4 leaves the fifth place for the comma; the longest entry, "-128,", fills
        // all five.
        auto [end, ec] = std::to_chars(text[b], text[b] + 4, static_cast<int8_t>(b));
        *end = ',';
        length[b] = static_cast<uint8_t>(end - text[b] + 1);
      }
    }
  };
  static const Table table;
  size_t start = out_.size();
  // Room for both brackets and five characters per byte. The fixed five-byte copies below rely on
  // it, even for the last element.
  out_.resize(start + 1 + size * 5 + 1);
  char* p = out_.data() + start;
  *p++ = '[';
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    // Copies five bytes whatever the entry's length, then advances by the real length, so the next
    // entry or the final resize disposes of the excess.
    std::memcpy(p, table.text[b], 5);
    p += table.length[b];
  }
  // Without the size check an empty array would step back over its opening bracket.
  if (size > 0) --p;  // the last comma
  *p++ = ']';
  out_.resize(static_cast<size_t>(p - out_.data()));
}

void TextSink::json(const Json& j, const Path& path) {
  TextWriter(out_, htmlSafe_, false).value(j, path, 0);
}

}  // namespace detail

Json parse(std::string_view text) {
  detail::Cursor cursor(text);
  const Path root;
  Json tree;
  // Reads exactly one value; expectEnd then refuses anything but blanks after it, so "{} x" raises
  // JsonError instead of returning the object.
  cursor.tree(tree, root, 0);
  cursor.expectEnd(root);
  return tree;
}

}  // namespace nivra::json
