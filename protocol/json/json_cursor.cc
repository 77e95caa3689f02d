// The grammar of JSON text, shared by parse() and the records read from text.
#include "protocol/json/json_cursor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "session/base/text.h"

namespace nivra::json::detail {

namespace {

// Reads JSON by recursive descent over a byte range, sharing one moving pointer, p_, which parsing
// steps leave just past what they consumed and which fail() turns into a line and column.
// scalar(), skip() and tree() pick a branch from the byte peek() shows, then hand over to
// string(), number(), literal() or the container walkers, which call back for each value one level
// deeper. Because p_ doubles as the error position, a step that has read ahead moves it back
// before failing. takePlainBytes() works on a pointer of its own and commits it to p_ only on
// success.
constexpr char kHexDigits[] = "0123456789abcdef";

// Takes the text of a string that is only being checked.
struct NullSink {
  void append(const char*, const char*) {}
  void operator+=(char) {}
};

// Expects a code point that is not a surrogate; string() replaces lone halves before calling. For
// example 0x20AC takes the three-byte branch and gives E2 82 AC.
template <class Out>
void appendUtf8(Out& out, uint32_t cp) {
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

// Repeated member names: the last value wins, at the place of the first.
void mergeRepeatedKeys(Json::object_t& members) {
  // Looks for a repeat first, so that the usual object without one is left untouched and costs no
  // rebuild. Given a:1, b:2, a:3 the result is a:3, b:2.
  const size_t n = members.size();
  if (n < 2) return;
  bool repeated = false;
  // Small objects are compared pairwise, at most 120 comparisons for 16 members, which needs no
  // allocation; larger ones are sorted as views to avoid quadratic time.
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
    // The map's keys view the names inside `members`, so those names must stay in place until the
    // loop ends; that is why the name is copied into `merged` while the value is moved.
    auto [it, fresh] = position.emplace(m.first, merged.size());
    if (fresh) {
      merged.emplace_back(m.first, std::move(m.second));
    } else {
      merged.begin()[static_cast<std::ptrdiff_t>(it->second)].second = std::move(m.second);
    }
  }
  members = std::move(merged);
}

// Column in UTF-16 units, counting from 1.
size_t utf16Column(const char* from, const char* to) {
  // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up starts a character
  // that needs a surrogate pair, so it adds two. This relies on the constructor having made the
  // text valid UTF-8.
  size_t units = 1;
  for (const char* c = from; c < to; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

Json jsonOf(const Scalar& v) {
  switch (v.kind) {
    case Kind::Bool:
      return Json(v.boolean);
    case Kind::Int:
      return Json(v.integer);
    case Kind::Unsigned:
      return Json(v.unsignedInteger);
    case Kind::Float:
      return Json(v.number);
    // tree() handles strings and containers itself, so what arrives here from it is a null.
    default:
      return Json();
  }
}

}  // namespace

Cursor::Cursor(std::string_view text) {
  if (!text::isValidUtf8(text)) {
    repaired_ = text::sanitizeUtf8(text);
    // From here on the view refers to the member copy, so the pointers set below stay valid as
    // long as the cursor, whatever happens to the caller's text.
    text = repaired_;
  }
  begin_ = text.data();
  p_ = begin_;
  end_ = begin_ + text.size();
  // begin_ stays in front of the mark, so columns on the first line count it as one unit.
  if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;
}

void Cursor::fail(const std::string& what, const Path& path) const {
  size_t line = 1;
  const char* lineStart = begin_;
  // Lines are counted only here, by rescanning from the start, which keeps that bookkeeping out of
  // the parsing loops.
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
      // Control and non-ASCII bytes are shown in hexadecimal, so the message stays printable: a
      // newline reads as byte 0x0a.
      const char hex[] = {'0', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF], 0};
      found = std::string("byte ") + hex;
    }
  }
  throw MalformedJson("Malformed JSON (line " + std::to_string(line) + ", column " +
                          std::to_string(utf16Column(lineStart, p_)) + "): expected " + what +
                          " but found " + found,
                      path.text());
}

void Cursor::enter(size_t depth, const Path& path) {
  // Checked before the bracket is consumed, so the error points at it. The outermost container has
  // depth 0 and the deepest one allowed kMaxDepth - 1; this bounds the recursion of skip() and
  // tree().
  if (depth >= kMaxDepth) {
    fail("at most " + std::to_string(kMaxDepth) + " levels of nesting", path);
  }
  ++p_;
}

void Cursor::literal(std::string_view word, const Path& path) {
  // The length is compared first so that the view cannot reach past end_. On a mismatch p_ still
  // stands at the word's first letter. What follows the word is left to the caller, so in "nullx"
  // the x is refused by the next step.
  if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
    fail("a value", path);
  }
  p_ += word.size();
}

bool Cursor::takeNull(const Path& path) {
  // An 'n' commits to null: any other word starting with it raises an error instead of returning
  // false.
  if (peek() != 'n') return false;
  literal("null", path);
  return true;
}

void Cursor::expectEnd(const Path& path) {
  skipBlanks();
  if (p_ != end_) fail("the end of the text", path);
}

bool Cursor::hex4(const char* at, uint32_t& unit) const {
  // Reads without moving p_, so string() can look ahead at a possible low surrogate and still
  // decline it.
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

// Copies unescaped runs whole and handles one escape between runs. It appends to `out`, so callers
// that reuse a buffer must clear it first.
template <class Out>
void Cursor::string(Out& out, const Path& path) {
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
        // Steps back so that the error shows the character after the backslash.
        --p_;
        fail("an escape", path);
    }
  }
}

// The body is in this file, while the header's members() template calls it for std::string
// wherever it is instantiated, so that version has to be emitted here.
template void Cursor::string<std::string>(std::string&, const Path&);

void Cursor::digits(const Path& path) {
  if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("a digit", path);
  while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
}

Scalar Cursor::number(const Path& path) {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  // The integer part's value while it has at most 18 digits (then it fits int64).
  uint64_t magnitude = 0;
  const char* integerStart = p_;
  // A leading zero ends the integer part. In "01" the 1 is left over and the caller fails on it.
  if (p_ < end_ && *p_ == '0') {
    ++p_;
  } else {
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail("a digit", path);
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      // May wrap around on long numbers; the result is used only when shortInteger holds.
      magnitude = magnitude * 10 + static_cast<uint64_t>(*p_ - '0');
      ++p_;
    }
  }
  const bool shortInteger = p_ - integerStart <= 18;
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
  Scalar v;
  if (integral && shortInteger) {
    v.kind = Kind::Int;
    v.integer = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return v;
  }
  // Integers of 19 or more digits go through from_chars, which reports overflow.
  // 9223372036854775808 is one above the int64 maximum and becomes Unsigned; 18446744073709551616
  // fits neither type and falls through to the double below.
  if (integral) {
    if (negative) {
      auto [end, ec] = std::from_chars(start, p_, v.integer);
      if (ec == std::errc() && end == p_) {
        v.kind = Kind::Int;
        return v;
      }
    } else {
      uint64_t u = 0;
      auto [end, ec] = std::from_chars(start, p_, u);
      if (ec == std::errc() && end == p_) {
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          v.kind = Kind::Int;
          v.integer = static_cast<int64_t>(u);
        } else {
          v.kind = Kind::Unsigned;
          v.unsignedInteger = u;
        }
        return v;
      }
    }
  }
  double d = 0;
  auto [end, ec] = std::from_chars(start, p_, d);
  // from_chars gives this same code for overflow and underflow and leaves d unset, so tooLarge()
  // has to tell 1e400 from 1e-400.
  if (ec == std::errc::result_out_of_range) {
    if (tooLarge(start, p_)) {
      // Back to the first character, so the error names where the number starts rather than where
      // it ends.
      p_ = start;
      fail("a number within the range of a double", path);
    }
    d = negative ? -0.0 : 0.0;  // closer to zero than any double: it reads as zero
  } else if (ec != std::errc() || end != p_) {
    p_ = start;
    fail("a number", path);
  }
  v.kind = Kind::Float;
  v.number = d;
  return v;
}

// For a number out of the double range: whether it is too large (rather than too
// close to zero). Its decimal exponent is that of its first non-zero digit.
bool Cursor::tooLarge(const char* s, const char* e) {
  if (*s == '-') ++s;
  int64_t scale = 0;  // position of the first non-zero digit relative to the point
  bool seenNonZero = false, afterPoint = false;
  const char* c = s;
  for (; c < e && *c != 'e' && *c != 'E'; ++c) {
    if (*c == '.') {
      afterPoint = true;
      continue;
    }
    // Leading zeros before the point do not count. 123 gives scale 2 and 0.001 gives -3, the
    // powers of ten of their first non-zero digits.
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
    // Stops growing once the exponent reaches 100000, so a very long exponent cannot overflow.
    for (; c < e && exponent < 100000; ++c) exponent = exponent * 10 + (*c - '0');
    if (minus) exponent = -exponent;
  }
  return scale + exponent > 0;
}

Scalar Cursor::scalar(const Path& path, size_t depth, std::string& text) {
  Scalar v;
  switch (peek()) {
    case '{':
      skip(path, depth);
      v.kind = Kind::Object;
      return v;
    case '[':
      skip(path, depth);
      v.kind = Kind::Array;
      return v;
    case '"':
      text.clear();
      string(text, path);
      v.kind = Kind::String;
      // The view is good only until the caller changes or destroys `text`.
      v.text = text;
      return v;
    case 't':
      literal("true", path);
      v.kind = Kind::Bool;
      v.boolean = true;
      return v;
    case 'f':
      literal("false", path);
      v.kind = Kind::Bool;
      return v;
    case 'n':
      literal("null", path);
      return v;
    default:
      // peek() returns 0 at the end of the text, so that case also lands here and the bound is
      // tested before p_ is read.
      if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) return number(path);
      fail("a value", path);
  }
}

void Cursor::skip(const Path& path, size_t depth) {
  switch (peek()) {
    case '{':
      members(path, depth, [&](std::string&, const Path& at) { skip(at, depth + 1); });
      return;
    case '[':
      elements(path, depth, [&](const Path& at) { skip(at, depth + 1); });
      return;
    case '"': {
      NullSink text;
      string(text, path);
      return;
    }
    default: {
      // Containers and strings are taken above, so scalar() cannot call back into skip() from here
      // and nothing is written to `unused`.
      std::string unused;
      scalar(path, depth, unused);
    }
  }
}

void Cursor::tree(Json& out, const Path& path, size_t depth) {
  switch (peek()) {
    case '{': {
      out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      this->members(path, depth, [&](std::string& name, const Path&) {
        // The name moves into the tree first, and the path then views it there. The reference to
        // the new value holds during the nested call, since that call adds to its own container
        // and not to this one.
        members.emplace_back(std::move(name), Json());
        tree(members.back().second, path.member(members.back().first), depth + 1);
      });
      // Has to wait for the closing brace: until then each repeat sits in the list as a member of
      // its own.
      mergeRepeatedKeys(members);
      return;
    }
    case '[': {
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      elements(path, depth, [&](const Path& at) {
        items.emplace_back();
        tree(items.back(), at, depth + 1);
      });
      return;
    }
    case '"': {
      std::string s;
      string(s, path);
      out = std::move(s);
      return;
    }
    default: {
      std::string unused;
      out = jsonOf(scalar(path, depth, unused));
    }
  }
}

bool Cursor::takePlainBytes(std::vector<uint8_t>& out) {
  const char* p = p_;
  if (p >= end_ || *p != '[') return false;
  ++p;
  // `out` may already hold bytes; giving up cuts it back to this length and leaves those alone.
  const size_t start = out.size();
  auto blanks = [&] {
    while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  auto giveUp = [&] {
    out.resize(start);
    return false;
  };
  blanks();
  if (p < end_ && *p == ']') {
    p_ = p + 1;
    return true;
  }
  for (;;) {
    bool negative = false;
    if (p < end_ && *p == '-') {
      negative = true;
      ++p;
    }
    if (p >= end_ || *p < '0' || *p > '9') return giveUp();
    int value = *p++ - '0';
    if (value == 0) {
      if (p < end_ && *p >= '0' && *p <= '9') return giveUp();  // a leading zero
    } else {
      for (int digits = 1; p < end_ && *p >= '0' && *p <= '9'; ++digits) {
        // At most three digits are taken, so `value` stays below 1000 and cannot overflow before
        // the range test.
        if (digits == 3) return giveUp();
        value = value * 10 + (*p++ - '0');
      }
    }
    if (negative) value = -value;
    if (value < -128 || value > 255) return giveUp();
    // Negative values wrap: -1 is stored as 255 and -128 as 128.
    out.push_back(static_cast<uint8_t>(value));
    if (p < end_ && *p == ',') {
      ++p;
      // Shortcut for arrays without blanks. After either route the loop demands a digit or a
      // minus, so a trailing comma as in [1,] gives up and the general reader reports it.
      if (p < end_ && (*p == '-' || (*p >= '0' && *p <= '9'))) continue;
      blanks();
      continue;
    }
    blanks();
    if (p < end_ && *p == ',') {
      ++p;
      blanks();
      continue;
    }
    if (p < end_ && *p == ']') {
      p_ = p + 1;
      return true;
    }
    return giveUp();  // '.', 'e', a string, the end of the text: the general way
  }
}

}  // namespace nivra::json::detail
