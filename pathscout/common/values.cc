/*
 * Turns loosely typed values and caught failures into the plain texts, flags and numbers that the
 * other code works with. toBoolean and toLong share numberValue for the number kinds and fall back
 * to the trimmed text for the rest, so both treat a fraction or a huge number alike up to the
 * 64-bit step.
 */
#include "pathscout/common/values.h"

#include <cmath>
#include <limits>
#include <new>

#include "session/base/errors.h"
#include "session/base/text.h"

namespace nivra::pathscout {

namespace {

constexpr size_t kShortErrorUnits = 140;

// A double cut towards zero into the 64-bit range (NaN as 0), as a Java cast does.
int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, which a double holds exactly while the largest int64_t, 2^63 - 1, does not.
  // Casting a double outside the range is undefined, so both ends are caught before the cast.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The 64-bit value of a number kind; none for the other kinds.
std::optional<int64_t> numberValue(const dao::Value& value) {
  switch (value.kind()) {
    case dao::Value::Kind::INT:
      return *value.get<int64_t>();
    case dao::Value::Kind::UINT:
      // Values above the signed range wrap: 18446744073709551615 becomes -1.
      return static_cast<int64_t>(*value.get<uint64_t>());
    case dao::Value::Kind::DOUBLE:
      return truncated(*value.get<double>());
    case dao::Value::Kind::DECIMAL: {
      // The exact read comes first because a double carries only 53 significant bits and would
      // change the low digits of large whole numbers.
      if (auto exact = value.asInt64()) return exact;
      return truncated(value.asDouble().value_or(0));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string text(const dao::Value& value) {
  if (value.isNull()) return "";
  if (const double* d = value.get<double>()) {
    // The limit lies below 2^63, so the cast cannot overflow; larger, fractional and non-finite
    // doubles use toString. Going through an integer also turns -0.0 into "0".
    if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9.2e18) {
      return std::to_string(static_cast<int64_t>(*d));
    }
  }
  return text::trim(value.toString());
}

std::string text(std::string_view value) { return text::trim(value); }

std::string text(const std::optional<std::string>& value) { return value ? text::trim(*value) : ""; }

bool notBlank(std::string_view value) { return !text::isBlank(value); }

bool notBlank(const std::optional<std::string>& value) { return value && notBlank(std::string_view(*value)); }

const dao::Value& firstNotEmpty(const dao::Value& first, const dao::Value& second) {
  // Returns a reference to one of the arguments, so a result from a temporary must not outlive the
  // full expression.
  return notBlank(text(first)) ? first : second;
}

bool toBoolean(const dao::Value& value) {
  if (const bool* b = value.get<bool>()) return *b;
  // Only the low 32 bits count: 4294967296 is 2^32, whose low half is 0, so it reads as false.
  if (std::optional<int64_t> n = numberValue(value)) return static_cast<int32_t>(static_cast<uint64_t>(*n)) != 0;
  std::string t = text::toLowerAscii(text(value));
  return t == "true" || t == "1" || t == "yes";
}

int64_t toLong(const dao::Value& value) {
  if (value.isNull()) return 0;
  if (const bool* b = value.get<bool>()) return *b ? 1 : 0;
  if (std::optional<int64_t> n = numberValue(value)) return *n;
  return text::parseInt64OrThrow(text(value));
}

bool isPositiveInteger(std::string_view value) {
  if (!notBlank(value)) return false;
  // Length is not limited, so a text that passes may still be too large for 64 bits.
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string shortError(const std::exception& failure) {
  std::string message = text(failure.what());
  if (notBlank(message)) return text::utf16Prefix(message, kShortErrorUnits);
  if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->kind();
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "OutOfMemoryError";
  return "RuntimeException";
}

std::string shortError(const std::exception_ptr& failure) {
  try {
    // A null pointer must not be rethrown, so it skips to the final return, as does a thrown
    // object not derived from std::exception.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return shortError(e);
  } catch (...) {
  }
  return "RuntimeException";
}

}  // namespace nivra::pathscout
