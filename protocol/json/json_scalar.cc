// The reading rules for single values, shared by the tree walk and the text reader.
#include "protocol/json/json_scalar.h"

#include <charconv>
#include <cmath>

#include "session/base/text.h"

namespace nivra::json::detail {

namespace {

// A short description of a value for error texts.
std::string describeFound(const Scalar& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.boolean ? "true" : "false";
    case Kind::Int:
      return std::to_string(v.integer);
    case Kind::Unsigned:
      return std::to_string(v.unsignedInteger);
    case Kind::Float:
      return text::javaDouble(v.number);
    case Kind::String: {
      // Counted in bytes, not characters. Strings up to this size are quoted whole.
      constexpr size_t kShown = 40;
      const std::string_view s = v.text;
      if (s.size() <= kShown) return "the string \"" + std::string(s) + "\"";
      // Moves the cut back while it points at a UTF-8 continuation byte, so no character is split.
      // If a three-byte character starts at byte 39, s[40] is a continuation byte, the cut moves
      // to 39 and the whole character is left out.
      size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      return "the string \"" + std::string(s.substr(0, cut)) + "...\"";
    }
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
    default:
      return "a non-JSON value";
  }
}

// For values of the right form that don't fit the target type. Values of the wrong form go to
// throwMismatch instead, and the two messages differ only in the range part.
[[noreturn]] void throwOutOfRange(std::string_view expected, const Scalar& found,
                                  const Path& path) {
  throw JsonError("Expected " + std::string(expected) + " but found " + describeFound(found) +
                      ", which is out of range",
                  path.text());
}

// A number written as text, the way Java's Double.parseDouble reads it: blanks at
// both ends ignored, an optional sign. Nothing when the text is not a number.
std::optional<double> parseNumberText(std::string_view s) {
  // Owns the characters that t looks at, so it has to live until parsing is done.
  std::string trimmed = text::trim(s);
  std::string_view t = trimmed;
  bool negative = false;
  // std::from_chars doesn't accept a leading plus, so the sign is taken off here and applied at
  // the end.
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // A second sign has to be refused here: from_chars accepts a minus, so --5 would otherwise come
  // out as 5.
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be used up, so 12abc fails at the a. A number too large for a double fails
  // through ec. The words nan and inf do parse, so callers check for finite values themselves.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return negative ? -value : value;
}

// The integral value of a double, or nothing when it has a fraction or is not
// finite. `inRange` is false when it is integral but outside int64.
std::optional<int64_t> integralDouble(double d, bool& inRange) {
  inRange = true;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // The bounds are -2^63, which fits, and 2^63, which is one too many, hence < and >=. Casting a
  // double outside them to int64 would be undefined.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    inRange = false;
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

}  // namespace

std::string Path::text() const {
  std::vector<const Path*> chain;
  // Walks from the innermost step up to the root, which has no parent and is printed as $ rather
  // than stored. The loop below goes backwards to print outermost first, as in
  // $.files[0].filePath. Every parent must still be alive at this point, as only pointers are
  // kept.
  for (const Path* p = this; p != nullptr && p->parent != nullptr; p = p->parent) chain.push_back(p);
  std::string out = "$";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->isIndex) {
      out += '[';
      out += std::to_string((*it)->index);
      out += ']';
    } else {
      out += '.';
      out += (*it)->key;
    }
  }
  return out;
}

Scalar scalarOf(const Json& j) {
  Scalar v;
  switch (j.type()) {
    case Json::value_t::null:
      v.kind = Kind::Null;
      break;
    case Json::value_t::boolean:
      v.kind = Kind::Bool;
      v.boolean = j.get<bool>();
      break;
    case Json::value_t::number_integer:
      v.kind = Kind::Int;
      v.integer = j.get<int64_t>();
      break;
    case Json::value_t::number_unsigned:
      v.kind = Kind::Unsigned;
      v.unsignedInteger = j.get<uint64_t>();
      break;
    case Json::value_t::number_float:
      v.kind = Kind::Float;
      v.number = j.get<double>();
      break;
    case Json::value_t::string:
      v.kind = Kind::String;
      // get_ref reaches the string inside the tree without making a copy first.
      v.text = j.get_ref<const std::string&>();
      break;
    case Json::value_t::array:
      v.kind = Kind::Array;
      // Lists and objects pass on only their kind, which is enough for the readers to refuse them
      // and name them in the error.
      break;
    case Json::value_t::object:
      v.kind = Kind::Object;
      break;
    default:
      v.kind = Kind::Other;
  }
  return v;
}

void throwMismatch(std::string_view expected, const Scalar& found, const Path& path) {
  throw JsonError("Expected " + std::string(expected) + " but found " + describeFound(found),
                  path.text());
}

// Expects max to be at least 0, because the unsigned case casts it to uint64. That case skips the
// check against min, so it relies on min not being above the value.
int64_t readSigned(const Scalar& v, int64_t min, int64_t max, std::string_view what,
                   const Path& path) {
  auto checked = [&](int64_t n) {
    if (n < min || n > max) throwOutOfRange(what, v, path);
    return n;
  };
  auto fromDouble = [&](double d) {
    bool inRange = true;
    std::optional<int64_t> n = integralDouble(d, inRange);
    // Must come before the test for a missing value, since n is empty in both cases: 1e19 is out
    // of range, while 1.5 is a mismatch.
    if (!inRange) throwOutOfRange(what, v, path);
    if (!n) throwMismatch(what, v, path);
    return checked(*n);
  };
  switch (v.kind) {
    case Kind::Int:
      return checked(v.integer);
    case Kind::Unsigned:
      if (v.unsignedInteger > static_cast<uint64_t>(max)) throwOutOfRange(what, v, path);
      return static_cast<int64_t>(v.unsignedInteger);
    case Kind::Float:
      return fromDouble(v.number);
    case Kind::String: {
      // Tries an exact integer first, so 9007199254740993 keeps its last digit. Only other forms
      // go through a double: "12.0" gives 12 and "1.5" is refused.
      if (std::optional<int64_t> n = text::parseInt64(v.text)) return checked(*n);
      std::optional<double> d = parseNumberText(v.text);
      if (!d) throwMismatch(what, v, path);
      return fromDouble(*d);
    }
    default:
      throwMismatch(what, v, path);
  }
}

uint64_t readUnsigned(const Scalar& v, uint64_t max, std::string_view what, const Path& path) {
  auto checked = [&](uint64_t n) {
    if (n > max) throwOutOfRange(what, v, path);
    return n;
  };
  auto fromDouble = [&](double d) {
    // The fraction test runs first, so -1.5 is a mismatch and -1 is out of range. The upper bound
    // below is 2^64, the first value that doesn't fit, and it keeps the cast defined.
    if (!std::isfinite(d) || std::trunc(d) != d) throwMismatch(what, v, path);
    if (d < 0 || d >= 18446744073709551616.0) throwOutOfRange(what, v, path);
    return checked(static_cast<uint64_t>(d));
  };
  switch (v.kind) {
    case Kind::Int:
      if (v.integer < 0) throwOutOfRange(what, v, path);
      return checked(static_cast<uint64_t>(v.integer));
    case Kind::Unsigned:
      return checked(v.unsignedInteger);
    case Kind::Float:
      return fromDouble(v.number);
    case Kind::String: {
      // Exact parsing matters at the top of the range: 18446744073709551615 as a double rounds up
      // to 2^64 and would be refused. Text with blanks, a minus or a fraction falls through to the
      // double route, where "-1" ends as out of range.
      std::string_view digits = v.text;
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (!digits.empty() && digits.front() != '-' && ec == std::errc() &&
          end == digits.data() + digits.size()) {
        return checked(n);
      }
      std::optional<double> d = parseNumberText(v.text);
      if (!d) throwMismatch(what, v, path);
      return fromDouble(*d);
    }
    default:
      throwMismatch(what, v, path);
  }
}

double readDouble(const Scalar& v, const Path& path) {
  switch (v.kind) {
    case Kind::Int:
      // Whole numbers beyond 2^53 may be rounded here.
      return static_cast<double>(v.integer);
    case Kind::Unsigned:
      return static_cast<double>(v.unsignedInteger);
    case Kind::Float:
      return v.number;
    case Kind::String: {
      std::optional<double> d = parseNumberText(v.text);
      // Needed because the text NaN parses as a number.
      if (!d || !std::isfinite(*d)) throwMismatch("a finite number", v, path);
      return *d;
    }
    default:
      throwMismatch("a number", v, path);
  }
}

bool readBool(const Scalar& v, const Path& path) {
  if (v.kind == Kind::Bool) return v.boolean;
  // Any text other than true, in whatever case, reads as false, so "yes" is false and not an
  // error. Numbers are refused.
  if (v.kind == Kind::String) return text::equalsIgnoreCaseAscii(v.text, "true");
  throwMismatch("a boolean", v, path);
}

void readString(const Scalar& v, std::string& into, const Path& path) {
  switch (v.kind) {
    case Kind::String:
      // When the text already sits in the target there is nothing to copy. Only the start
      // addresses are compared, so a caller that shares the storage must have the complete text in
      // it already.
      if (v.text.data() != into.data()) into.assign(v.text);
      return;
    case Kind::Bool:
      into = v.boolean ? "true" : "false";
      return;
    case Kind::Int:
      into = std::to_string(v.integer);
      return;
    case Kind::Unsigned:
      into = std::to_string(v.unsignedInteger);
      return;
    case Kind::Float:
      into = text::javaDouble(v.number);
      return;
    default:
      throwMismatch("a string", v, path);
  }
}

uint8_t readByte(const Scalar& v, const Path& path) {
  // A short way for the common range, with the same result as the general one below. Signed and
  // unsigned spellings meet in the mask: -1 and 255 both become 0xFF.
  if (v.kind == Kind::Int && v.integer >= -128 && v.integer <= 255) {
    return static_cast<uint8_t>(v.integer & 0xFF);
  }
  return static_cast<uint8_t>(readSigned(v, -128, 255, "a byte (-128..255)", path) & 0xFF);
}

std::optional<std::string_view> enumKey(const Scalar& v, std::string_view typeName,
                                        const Path& path) {
  if (v.kind == Kind::String) return v.text;
  // A number is no name, but it isn't an error either: the caller gets nothing, and the tests show
  // color left absent for 2. Null, booleans, lists and objects throw. A returned view is valid
  // only as long as the characters of v.text.
  if (v.kind == Kind::Int || v.kind == Kind::Unsigned || v.kind == Kind::Float) {
    return std::nullopt;
  }
  throwMismatch("a " + std::string(typeName) + " name", v, path);
}

}  // namespace nivra::json::detail
