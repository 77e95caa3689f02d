// One JSON value as the reading rules see it, and those rules: how a number, a
// string or a boolean becomes a field's string, boolean, integer, double or enum.
// Both readers use them: the walk over a tree (fromJson) and the reader that reads
// records straight from text (readRecord), so each tolerance exists once.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "protocol/json/json_types.h"

namespace nivra::json::detail {

enum class Kind : uint8_t { Null, Bool, Int, Unsigned, Float, String, Array, Object, Other };

// A value's kind and, for a boolean, a number or a string, the value itself. A
// string is a view into whatever the reader keeps it in (a tree node, a buffer);
// an array or object carries only its kind. Int holds every integer that fits
// int64; Unsigned the larger ones.
struct Scalar {
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double number = 0;
  std::string_view text;
};

// The Scalar of a tree node (strings viewed in place).
Scalar scalarOf(const Json& j);

// "Expected <expected> but found <found>" at the path.
[[noreturn]] void throwMismatch(std::string_view expected, const Scalar& found, const Path& path);

// The conversions; each raises JsonError naming the path when the value does not fit.
int64_t readSigned(const Scalar& v, int64_t min, int64_t max, std::string_view what,
                   const Path& path);
uint64_t readUnsigned(const Scalar& v, uint64_t max, std::string_view what, const Path& path);
double readDouble(const Scalar& v, const Path& path);
bool readBool(const Scalar& v, const Path& path);
void readString(const Scalar& v, std::string& into, const Path& path);
// A byte array's element, -128..255, kept modulo 256.
uint8_t readByte(const Scalar& v, const Path& path);
// The enum's name for a value, or nothing for a number (which never names a value);
// a value of any other shape raises JsonError.
std::optional<std::string_view> enumKey(const Scalar& v, std::string_view typeName,
                                        const Path& path);

template <class T>
constexpr std::string_view integerWhat() {
  constexpr std::string_view kSigned[] = {"an 8-bit integer", "a 16-bit integer",
                                          "a 32-bit integer", "a 64-bit integer"};
  constexpr std::string_view kUnsigned[] = {"an unsigned 8-bit integer", "an unsigned 16-bit integer",
                                            "an unsigned 32-bit integer", "an unsigned 64-bit integer"};
  constexpr size_t index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return std::is_signed_v<T> ? kSigned[index] : kUnsigned[index];
}

// An integer field of type T.
template <class T>
T readInteger(const Scalar& v, const Path& path) {
  if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(readSigned(v, std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max(), integerWhat<T>(), path));
  } else {
    return static_cast<T>(readUnsigned(v, std::numeric_limits<T>::max(), integerWhat<T>(), path));
  }
}

}  // namespace nivra::json::detail
