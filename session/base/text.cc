// Trimming, integer parsing, ASCII case handling, replacing and splitting.
#include "session/base/text.h"

#include <limits>
#include <type_traits>

#include "session/base/errors.h"

namespace nivra::text {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
// would be trimmed as blanks.
bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Accumulates as a magnitude so that the most negative value parses too.
template <typename Int>
std::optional<Int> parseInteger(std::string_view s) {
  using U = std::make_unsigned_t<Int>;
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  // Catches both the empty text and a sign with no digits after it.
  if (i == s.size()) return std::nullopt;
  // The negative range reaches one further than the positive: for 32 bits the limit is 2147483648
  // with a minus sign and 2147483647 without.
  const U limit = negative ? static_cast<U>(std::numeric_limits<Int>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<Int>::max());
  U value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    U digit = static_cast<U>(c - '0');
    // Tests before multiplying, so value never passes limit. With "2147483648" the last step has
    // value 214748364 and digit 8: (2147483647 - 8) / 10 is 214748363, so it is refused. After a
    // minus sign the limit is one higher, the quotient is 214748364, and the digit fits.
    if (value > (limit - digit) / 10u) return std::nullopt;
    value = static_cast<U>(value * 10u + digit);
  }
  if (!negative) return static_cast<Int>(value);
  // This magnitude has no positive counterpart in Int, so it cannot be converted and negated like
  // the others.
  if (value == limit) return std::numeric_limits<Int>::min();
  return static_cast<Int>(-static_cast<Int>(value));
}

[[noreturn]] void throwNumberFormat(std::string_view s) {
  throw NumberFormatError("For input string: \"" + std::string(s) + "\"");
}

}  // namespace

std::string trim(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && isTrimmed(s[begin])) ++begin;
  while (end > begin && isTrimmed(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (!isTrimmed(c)) return false;
  }
  return true;
}

// The explicit string_view selects the overload above; passing the string itself would pick
// another one.
bool isBlank(const std::optional<std::string>& s) { return !s || isBlank(std::string_view(*s)); }

std::optional<int32_t> parseInt32(std::string_view s) { return parseInteger<int32_t>(s); }
std::optional<int64_t> parseInt64(std::string_view s) { return parseInteger<int64_t>(s); }

int32_t parseInt32OrThrow(std::string_view s) {
  std::optional<int32_t> v = parseInt32(s);
  if (!v) throwNumberFormat(s);
  return *v;
}

int64_t parseInt64OrThrow(std::string_view s) {
  std::optional<int64_t> v = parseInt64(s);
  if (!v) throwNumberFormat(s);
  return *v;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool containsIgnoreCaseAscii(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  // The size check above keeps the bound sensible, and an empty needle matches at the first start,
  // even in an empty haystack.
  for (size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
    if (equalsIgnoreCaseAscii(haystack.substr(start, needle.size()), needle)) return true;
  }
  return false;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would be found at pos again and again without moving on, and the loop would
  // never end.
  if (from.empty()) throw ArgumentError("replaceAll: empty pattern");
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the match in the source text, so inserted text is not searched and
    // matches do not overlap.
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  // Refused for the same reason as in replaceAll: pos would never advance.
  if (sep.empty()) throw ArgumentError("split: empty separator");
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(sep, pos);
    if (hit == std::string_view::npos) break;
    pieces.emplace_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
  // The rest is added even when empty, so there is one more piece than separators: ",a," gives "",
  // "a" and "". Callers can therefore count on at least one piece.
  pieces.emplace_back(s.substr(pos));
  return pieces;
}

}  // namespace nivra::text
