// The properties file format: logical lines, key/value split and escapes.
#include "session/base/properties.h"

#include "session/base/errors.h"
#include "session/base/io_util.h"

namespace nivra {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Splits the text into logical lines: comment and blank lines dropped, leading blanks
// removed, lines ending in an odd number of backslashes joined with the next one
// (whose leading blanks are dropped).
class LineReader {
 public:
  // Keeps a view and a position, so the text must outlive the reader.
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next logical line, false at the end of the text.
  bool next(std::string& line) {
    line.clear();
    bool skipBlanks = true;        // at the start of a line
    bool continuation = false;     // the line started as a continuation
    bool lineStart = true;         // the next character may open a comment
    bool comment = false;
    size_t backslashes = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      // The LF of a CRLF pair may only be read in the next call, after the CR has already ended a
      // line; that is why this flag is a member.
      if (skipLf_) {
        skipLf_ = false;
        if (c == '\n') continue;
      }
      if (skipBlanks) {
        if (isBlankChar(c)) continue;
        // Blank lines are skipped here, but not after a continuation: in `k=a\`, empty line,
        // `z=1`, the empty line ends the first entry instead of letting z=1 join it.
        if (!continuation && isLineEnd(c)) continue;
        skipBlanks = false;
        continuation = false;
      }
      // Only the first non-blank character of a fresh line can open a comment. A continuation
      // leaves lineStart false, so a `#` there is data.
      if (lineStart) {
        lineStart = false;
        if (c == '#' || c == '!') comment = true;
      }
      if (!isLineEnd(c)) {
        if (!comment) {
          line.push_back(c);
          backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        continue;
      }
      // End of a physical line.
      if (c == '\r') skipLf_ = true;
      // Comment text is neither stored nor counted, so a backslash at its end joins nothing.
      if (comment || line.empty()) {
        comment = false;
        lineStart = true;
        skipBlanks = true;
        line.clear();
        continue;
      }
      // Pairs of backslashes are escaped ones. Three at the end are one pair plus a joiner, which
      // is removed before the next line is appended.
      if (backslashes % 2 == 1) {
        line.pop_back();
        backslashes = 0;
        skipBlanks = true;
        continuation = true;
        continue;
      }
      return true;
    }
    if (line.empty() || comment) return false;
    // A joiner on the last line has nothing to join and is dropped: `k=end\` gives "end".
    if (backslashes % 2 == 1) line.pop_back();
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool skipLf_ = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte takes the top bits and each byte after it six more: 0x4E2D becomes E4 B8 AD.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Resolves the escapes of a key or value. \u escapes are UTF-16 units: a high and a
// low surrogate in a row make one character; a lone surrogate becomes U+FFFD.
std::string unescape(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // Zero can mean none, as high surrogates start at 0xD800.
  uint32_t pendingHigh = 0;
  auto flushHigh = [&] {
    if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
    pendingHigh = 0;
  };
  for (size_t i = 0; i < in.size();) {
    char c = in[i++];
    if (c != '\\') {
      flushHigh();
      out.push_back(c);
      continue;
    }
    if (i == in.size()) break;  // a lone trailing backslash stands for nothing
    c = in[i++];
    if (c != 'u') {
      flushHigh();
      switch (c) {
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 'f': c = '\f'; break;
        default: break;
      }
      out.push_back(c);
      continue;
    }
    // Checked before the loop, so the four reads stay inside the view.
    if (in.size() - i < 4) throw ArgumentError("Malformed \\uxxxx encoding.");
    uint32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexValue(in[i++]);
      if (h < 0) throw ArgumentError("Malformed \\uxxxx encoding.");
      unit = (unit << 4) | static_cast<uint32_t>(h);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh != 0) {
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    // This unit did not complete a waiting high half, so that half is written as U+FFFD first to
    // keep the order.
    flushHigh();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pendingHigh = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, unit);
    }
  }
  flushHigh();
  return out;
}

}  // namespace

// Splits each logical line into key and value while the escapes are still in place, then resolves
// them on each side. Unescaping first would make `a\=b=c` split at the wrong sign. A malformed
// escape throws, so no partial result is returned.
Properties Properties::parse(std::string_view text) {
  Properties props;
  LineReader reader(text);
  std::string line;
  while (reader.next(line)) {
    size_t keyLen = 0;
    size_t valueStart = line.size();
    bool hasSeparator = false;
    bool escaped = false;
    for (; keyLen < line.size(); ++keyLen) {
      char c = line[keyLen];
      if (!escaped && (c == '=' || c == ':')) {
        valueStart = keyLen + 1;
        hasSeparator = true;
        break;
      }
      if (!escaped && isBlankChar(c)) {
        valueStart = keyLen + 1;
        break;
      }
      // A backslash after a backslash is itself escaped, so in `a\\=b` the sign does separate.
      escaped = c == '\\' ? !escaped : false;
    }
    // Skips blanks, and one separator if the key did not end at one. For `key = = v` the key ends
    // at the blank, the first sign is consumed and the value is "= v".
    for (; valueStart < line.size(); ++valueStart) {
      char c = line[valueStart];
      if (isBlankChar(c)) continue;
      if (!hasSeparator && (c == '=' || c == ':')) {
        hasSeparator = true;
        continue;
      }
      break;
    }
    std::string_view view(line);
    props.set(unescape(view.substr(0, keyLen)), unescape(view.substr(valueStart)));
  }
  return props;
}

Properties Properties::load(const std::string& path) { return parse(IOUtil::readFile(path)); }

std::optional<std::string> Properties::get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string Properties::getOr(std::string_view key, std::string_view fallback) const {
  std::optional<std::string> v = get(key);
  return v ? *v : std::string(fallback);
}

// Replaces in place or appends, which keeps keys unique, so the first hit in get() is the only
// one.
void Properties::set(std::string_view key, std::string_view value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::string(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::string(value));
}

bool Properties::contains(std::string_view key) const { return get(key).has_value(); }

namespace {

void appendEscaped(std::string& out, std::string_view text, bool isKey) {
  bool leading = true;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\f': out += "\\f"; break;
      case '=': case ':': case '#': case '!': out += '\\'; out += c; break;
      case ' ':
        if (isKey || leading) out += '\\';
        out += ' ';
        break;
      default: out += c;
    }
    if (c != ' ') leading = false;
  }
}

}  // namespace

std::string Properties::formatEntry(std::string_view key, std::string_view value) {
  std::string out;
  appendEscaped(out, key, true);
  out += '=';
  appendEscaped(out, value, false);
  out += '\n';
  return out;
}

}  // namespace nivra
