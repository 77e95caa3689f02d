// UTF-8 validation, repair and UTF-16 length arithmetic.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "session/base/text.h"

namespace nivra::text {

namespace {

struct Step {
  size_t length;  // bytes consumed
  bool valid;     // a whole, well-formed character
  bool astral;    // outside the BMP (two UTF-16 units)
};

// Decodes the character at the start of `s` (non-empty). An invalid step covers the
// maximal subpart of an ill-formed sequence: a lead byte followed by the continuation
// bytes that could still have completed it, or a single stray byte.
Step decode(const unsigned char* s, size_t n) {
  unsigned char b0 = s[0];
  if (b0 < 0x80) return {1, true, false};
  size_t need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;       // overlong below U+0800
    if (b0 == 0xED) hi = 0x9F;       // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;       // overlong below U+10000
    if (b0 == 0xF4) hi = 0x8F;       // above U+10FFFF
  } else {
    return {1, false, false};        // continuation byte, C0, C1 or F5..FF
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n) return {i, false, false};
    unsigned char b = s[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return {i, false, false};
  }
  return {i, true, need == 3};
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

size_t utf16Length(std::string_view utf8) {
  const unsigned char* p = bytesOf(utf8);
  size_t n = utf8.size();
  size_t units = 0;
  for (size_t i = 0; i < n;) {
    Step st = decode(p + i, n - i);
    // An invalid subpart counts one unit per byte.
    units += st.valid ? (st.astral ? 2 : 1) : st.length;
    i += st.length;
  }
  return units;
}

std::string utf16Prefix(std::string_view utf8, size_t units) {
  const unsigned char* p = bytesOf(utf8);
  size_t n = utf8.size();
  size_t used = 0;
  size_t i = 0;
  while (i < n) {
    Step st = decode(p + i, n - i);
    if (!st.valid) {
      // Each invalid byte is a unit of its own, so a cut may fall inside the subpart.
      size_t take = std::min(st.length, units - used);
      i += take;
      used += take;
      if (take < st.length) break;
      continue;
    }
    size_t cost = st.astral ? 2 : 1;
    if (used + cost > units) break;
    used += cost;
    i += st.length;
  }
  return std::string(utf8.substr(0, i));
}

bool lessInUtf16Order(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Equal up to here, so both start a character: four-byte sequences (surrogate
    // pairs in UTF-16, from 0xD800) come before those of U+E000..U+FFFF (0xEE, 0xEF).
    if (x >= 0xF0 && (y == 0xEE || y == 0xEF)) return true;
    if (y >= 0xF0 && (x == 0xEE || x == 0xEF)) return false;
    return x < y;
  }
  return a.size() < b.size();
}

bool isValidUtf8(std::string_view bytes) {
  const unsigned char* p = bytesOf(bytes);
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      // Runs of ASCII eight bytes at a time.
      uint64_t word = 0;
      while (i + sizeof word <= n) {
        std::memcpy(&word, p + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        i += sizeof word;
      }
      continue;
    }
    Step st = decode(p + i, n - i);
    if (!st.valid) return false;
    i += st.length;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const unsigned char* p = bytesOf(bytes);
  size_t n = bytes.size();
  std::string out;
  out.reserve(n + 8);
  for (size_t i = 0; i < n;) {
    Step st = decode(p + i, n - i);
    if (st.valid) {
      out.append(bytes.substr(i, st.length));
    } else {
      out.append(kReplacement);
    }
    i += st.length;
  }
  return out;
}

}  // namespace nivra::text
