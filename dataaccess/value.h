// One typed value of a row or of a statement parameter.
//
// A value is null or one of: a boolean, a 64-bit integer (an unsigned one only when it
// does not fit the signed range), an exact decimal kept as the database wrote it, a
// double, UTF-8 text, bytes, a local date/time/date-time without zone, an instant
// (a point on the time line, sent with the process's zone offset where text is
// needed), or a nested JSON object or array (web-API rows only).
//
// Construction is explicit about kinds: a C string is text, never a boolean.
#pragma once

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::dao {

// An exact decimal number in its database text form ("-12.500000").
struct Decimal {
  std::string text;
  bool operator==(const Decimal&) const = default;
};

using Bytes = std::vector<uint8_t>;

// A date, a time of day or both, without time zone (DATE, TIME, DATETIME/TIMESTAMP).
struct LocalDateTime {
  enum class Kind { DATE, TIME, DATE_TIME };
  Kind kind = Kind::DATE_TIME;
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int micros = 0;          // 0..999999
  bool negative = false;   // TIME values may be negative durations (MySQL)
  bool operator==(const LocalDateTime&) const = default;

  static LocalDateTime date(int y, int mo, int d);
  static LocalDateTime time(int h, int mi, int s, int us = 0);
  static LocalDateTime dateTime(int y, int mo, int d, int h, int mi, int s, int us = 0);
  // "2024-01-02", "03:04:05", "2024-01-02 03:04:05.0" (the fraction always shown for
  // date-times, without trailing zeros, as the host's Java side prints timestamps).
  std::string toString() const;
};

// A point in time (microsecond precision in practice).
struct Instant {
  std::chrono::system_clock::time_point at;
  bool operator==(const Instant&) const = default;
};

class Value {
 public:
  enum class Kind { NUL, BOOL, INT, UINT, DOUBLE, DECIMAL, TEXT, BYTES, LOCAL_DATE_TIME, INSTANT, JSON };
  using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, Decimal, std::string,
                               Bytes, LocalDateTime, Instant, json::Json>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) {
    if constexpr (std::is_signed_v<T>) {
      v_ = static_cast<int64_t>(v);
    } else if (static_cast<uint64_t>(v) <= static_cast<uint64_t>(INT64_MAX)) {
      v_ = static_cast<int64_t>(v);
    } else {
      v_ = static_cast<uint64_t>(v);
    }
  }
  Value(double v) : v_(v) {}
  Value(float v) : v_(static_cast<double>(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Decimal v) : v_(std::move(v)) {}
  Value(Bytes v) : v_(std::move(v)) {}
  Value(LocalDateTime v) : v_(v) {}
  Value(Instant v) : v_(v) {}
  Value(std::chrono::system_clock::time_point v) : v_(Instant{v}) {}
  // A nested JSON value as a value: null, booleans, numbers and strings take their
  // own kinds (integral numbers stay exact); objects and arrays stay JSON.
  static Value fromJson(const json::Json& j);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::NUL; }
  const Storage& storage() const { return v_; }
  template <class T>
  const T* get() const { return std::get_if<T>(&v_); }

  // Integral value of an integer, a boolean (1/0), a double or decimal without
  // fraction, or text that is a whole integer; nothing otherwise or on overflow.
  std::optional<int64_t> asInt64() const;
  // Numeric value of any number kind, or of text that is a number; nothing otherwise.
  std::optional<double> asDouble() const;
  // The value's text form: text as it is, "null" for null, numbers as Java prints
  // them ("3", "3.0", "12.50"), "true"/"false", dates per LocalDateTime::toString,
  // instants as local "yyyy-MM-dd HH:mm:ss.S", bytes as lower-case hex, JSON compact.
  std::string toString() const;

  bool operator==(const Value& other) const = default;

 private:
  Storage v_;
};

const char* kindName(Value::Kind kind);

// "yyyy-MM-dd HH:mm:ss Z" in the process's local time zone ("+0800").
std::string formatLocalWithOffset(Instant instant);
// The local date-time of an instant in the process's time zone.
LocalDateTime toLocal(Instant instant);
// The instant of a local date-time in the process's time zone.
Instant fromLocal(const LocalDateTime& local);

// How test failures show a value: "integer 3".
inline void PrintTo(const Value& v, std::ostream* os) { *os << kindName(v.kind()) << " " << v.toString(); }

// "[a, 2, null]": a parameter list the way error texts show it.
std::string describeParams(const std::vector<Value>& params);

}  // namespace nivra::dao
