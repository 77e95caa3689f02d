/*
 * Builds the values that expressions yield and reads them back as text, booleans or an ordering. A
 * Value either points at JSON owned elsewhere or holds its own, and json() picks between the two,
 * so the functions below work alike on both. The readers settle the missing and empty states
 * before they call json(), because in those states there is no JSON to read. A value that a
 * converter can't accept raises ValueError, in most cases worded with typeName().
 */
#include "tomeweaver/ftl/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace nivra::tomeweaver::ftl {

Value Value::of(const json::Json& value) {
  if (value.is_null()) return missing();
  Value v(State::Present);
  v.ref_ = &value;
  return v;
}

Value Value::owned(json::Json value) {
  if (value.is_null()) return missing();
  Value v(State::Present);
  v.owned_ = std::move(value);
  v.owns_ = true;
  return v;
}

std::string Value::typeName() const {
  switch (state_) {
    case State::Missing: return "a missing value";
    case State::Empty: return "an empty value";
    case State::Present: break;
  }
  const json::Json& j = json();
  if (j.is_string()) return "a string";
  if (j.is_number()) return "a number";
  if (j.is_boolean()) return "a boolean";
  if (j.is_array()) return "a sequence";
  if (j.is_object()) return "a hash";
  return "an unsupported value";
}

std::string numberText(const json::Json& number) {
  if (number.is_number_unsigned()) return std::to_string(number.get<uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<int64_t>());
  const double v = number.get<double>();
  // The bound also keeps the cast to int64_t in range. 3.0 passes and gives "3"; 2.5 fails the
  // trunc test and goes on to to_chars.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<int64_t>(v));
  }
  char buffer[64];
  // to_chars writes no terminating zero, so the string is cut at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::string interpolationText(const Value& value) {
  // Must come before isString(), which is true for the empty value as well; json() would then
  // dereference a null ref_.
  if (value.isEmpty()) return "";
  if (value.isString()) return value.json().get<std::string>();
  if (value.isNumber()) return numberText(value.json());
  if (value.isBoolean()) {
    throw ValueError(
        "Can't convert a boolean to a string automatically; use ?c or ?string(\"yes\", \"no\")");
  }
  throw ValueError("Expected a string or a number, but this has evaluated to " + value.typeName());
}

std::string stringOf(const Value& value) {
  if (value.isEmpty()) return "";
  if (value.isString()) return value.json().get<std::string>();
  throw ValueError("Expected a string, but this has evaluated to " + value.typeName());
}

bool booleanOf(const Value& value) {
  if (value.isBoolean()) return value.json().get<bool>();
  throw ValueError("Expected a boolean, but this has evaluated to " + value.typeName());
}

int compareNumbers(const json::Json& a, const json::Json& b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  const bool aInt = a.is_number_integer();
  const bool bInt = b.is_number_integer();
  if (aInt && bInt) {
    const bool aU = a.is_number_unsigned();
    const bool bU = b.is_number_unsigned();
    if (aU && bU) return sign(a.get<uint64_t>(), b.get<uint64_t>());
    if (!aU && !bU) return sign(a.get<int64_t>(), b.get<int64_t>());
    // A negative signed operand is settled before the cast, which would turn -1 into 2^64 - 1. So
    // unsigned 5 against -1 gives 1.
    if (aU) {  // b signed
      const int64_t y = b.get<int64_t>();
      return y < 0 ? 1 : sign(a.get<uint64_t>(), static_cast<uint64_t>(y));
    }
    const int64_t x = a.get<int64_t>();
    return x < 0 ? -1 : sign(static_cast<uint64_t>(x), b.get<uint64_t>());
  }
  return sign(a.get<double>(), b.get<double>());
}

bool hasContent(const Value& value) {
  if (value.isMissing() || value.isEmpty()) return false;
  const json::Json& j = value.json();
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  if (j.is_array() || j.is_object()) return !j.empty();
  return true;
}

}  // namespace nivra::tomeweaver::ftl
