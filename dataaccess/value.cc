/*
 * Converts typed values to numbers and text, and moves between instants and local times without
 * zone. The conversions switch on kind(), which is the index of the variant's active alternative,
 * so Kind and Storage must list their entries in the same order. Dates and times are put together
 * from datePart, timePart and fraction; an instant first passes through toLocal, so its text
 * depends on the process's time zone. A value without a numeric reading gives an empty optional
 * from asInt64 and asDouble.
 */
#include "dataaccess/value.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "session/base/text.h"

namespace nivra::dao {

namespace {

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string datePart(const LocalDateTime& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.year, t.month, t.day);
  return b;
}

std::string timePart(const LocalDateTime& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

// ".0", ".5", ".123456": the fraction of a timestamp as Java prints it.
std::string fraction(int micros) {
  // The loop below would strip all six zeros and leave a bare ".", so zero is answered here.
  if (micros == 0) return ".0";
  char b[16];
  // Padding to six digits keeps the place value: 5000 becomes "005000" and then ".005", not ".5".
  std::snprintf(b, sizeof b, "%06d", micros);
  std::string s(b);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return "." + s;
}

std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct tm localTm(Instant instant, int* micros) {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(instant.at.time_since_epoch()).count();
  int64_t secs = us / 1000000;
  int64_t rest = us % 1000000;
  // Division truncates toward zero, so an instant before 1970 can leave a negative rest. One
  // microsecond before the epoch gives secs 0 and rest -1, corrected to secs -1 and rest 999999.
  if (rest < 0) {
    rest += 1000000;
    secs -= 1;
  }
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  if (micros) *micros = static_cast<int>(rest);
  return tm;
}

}  // namespace

LocalDateTime LocalDateTime::date(int y, int mo, int d) {
  LocalDateTime t;
  t.kind = Kind::DATE;
  t.year = y;
  t.month = mo;
  t.day = d;
  return t;
}

// The date fields keep their defaults and negative stays false; a caller with a negative duration
// sets that flag itself.
LocalDateTime LocalDateTime::time(int h, int mi, int s, int us) {
  LocalDateTime t;
  t.kind = Kind::TIME;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.micros = us;
  return t;
}

LocalDateTime LocalDateTime::dateTime(int y, int mo, int d, int h, int mi, int s, int us) {
  LocalDateTime t = date(y, mo, d);
  // date() has set DATE; without this line toString would drop the time of day.
  t.kind = Kind::DATE_TIME;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.micros = us;
  return t;
}

std::string LocalDateTime::toString() const {
  switch (kind) {
    case Kind::DATE:
      return datePart(*this);
    case Kind::TIME: {
      std::string s = (negative ? "-" : "") + timePart(*this);
      // A time shows its fraction only when there is one ("03:04:05", "03:04:05.5"), while a
      // date-time shows ".0" too.
      if (micros != 0) s += fraction(micros);
      return s;
    }
    case Kind::DATE_TIME:
      break;
  }
  return datePart(*this) + " " + timePart(*this) + fraction(micros);
}

Value Value::fromJson(const json::Json& j) {
  using T = json::Json::value_t;
  switch (j.type()) {
    case T::null:
    case T::discarded:
      return Value();
    case T::boolean:
      return Value(j.get<bool>());
    case T::number_integer:
      return Value(j.get<int64_t>());
    case T::number_unsigned:
      // The integral constructor stores this as INT when it fits the signed range, so a JSON 3
      // read as unsigned still equals Value(3).
      return Value(j.get<uint64_t>());
    case T::number_float:
      return Value(j.get<double>());
    case T::string:
      return Value(j.get<std::string>());
    default:
      break;
  }
  // No constructor takes JSON, so the storage is set directly, with a copy that does not depend on
  // j.
  Value v;
  v.v_ = j;
  return v;
}

std::optional<int64_t> Value::asInt64() const {
  switch (kind()) {
    case Kind::BOOL:
      return *get<bool>() ? 1 : 0;
    case Kind::INT:
      return *get<int64_t>();
    case Kind::UINT:
      return std::nullopt;  // only stored when above the signed range
    case Kind::DOUBLE: {
      double d = *get<double>();
      // The bounds are -2^63 and 2^63. INT64_MAX has no exact double, hence the exclusive upper
      // bound; casting a value outside the range would be undefined behaviour.
      if (!std::isfinite(d) || d != std::floor(d) || d < -9.2233720368547758e18 ||
          d >= 9.2233720368547758e18) {
        return std::nullopt;
      }
      return static_cast<int64_t>(d);
    }
    case Kind::DECIMAL: {
      std::string t = get<Decimal>()->text;
      auto dot = t.find('.');
      if (dot != std::string::npos) {
        // Only zeros may follow the point: "42.000" is cut to "42" and parsed, "42.001" gives
        // nothing.
        for (size_t i = dot + 1; i < t.size(); ++i) {
          if (t[i] != '0') return std::nullopt;
        }
        t.resize(dot);
      }
      return text::parseInt64(t);
    }
    case Kind::TEXT:
      return text::parseInt64(*get<std::string>());
    default:
      return std::nullopt;
  }
}

std::optional<double> Value::asDouble() const {
  switch (kind()) {
    case Kind::BOOL:
      return *get<bool>() ? 1.0 : 0.0;
    case Kind::INT:
      // Above 2^53 this can round: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(*get<int64_t>());
    case Kind::UINT:
      return static_cast<double>(*get<uint64_t>());
    case Kind::DOUBLE:
      return *get<double>();
    case Kind::DECIMAL:
    case Kind::TEXT: {
      const std::string& t = kind() == Kind::DECIMAL ? get<Decimal>()->text : *get<std::string>();
      std::string s = text::trim(t);
      if (s.empty()) return std::nullopt;
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      // strtod stops at the first character it cannot use, so anything left over, as in "17x",
      // means the text is not a number.
      if (end != s.c_str() + s.size()) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

std::string Value::toString() const {
  switch (kind()) {
    case Kind::NUL:
      return "null";
    case Kind::BOOL:
      return *get<bool>() ? "true" : "false";
    case Kind::INT:
      return std::to_string(*get<int64_t>());
    case Kind::UINT:
      return std::to_string(*get<uint64_t>());
    case Kind::DOUBLE:
      return text::javaDouble(*get<double>());
    case Kind::DECIMAL:
      return get<Decimal>()->text;
    case Kind::TEXT:
      return *get<std::string>();
    case Kind::BYTES:
      return hex(*get<Bytes>());
    case Kind::LOCAL_DATE_TIME:
      return get<LocalDateTime>()->toString();
    case Kind::INSTANT:
      return toLocal(*get<Instant>()).toString();
    case Kind::JSON:
      return json::writePlain(*get<json::Json>());
  }
  return "";
}

const char* kindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::NUL: return "null";
    case Value::Kind::BOOL: return "boolean";
    case Value::Kind::INT: return "integer";
    case Value::Kind::UINT: return "unsigned integer";
    case Value::Kind::DOUBLE: return "double";
    case Value::Kind::DECIMAL: return "decimal";
    case Value::Kind::TEXT: return "text";
    case Value::Kind::BYTES: return "bytes";
    case Value::Kind::LOCAL_DATE_TIME: return "date/time";
    case Value::Kind::INSTANT: return "instant";
    case Value::Kind::JSON: return "json";
  }
  return "?";
}

LocalDateTime toLocal(Instant instant) {
  int micros = 0;
  struct tm tm = localTm(instant, &micros);
  return LocalDateTime::dateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec, micros);
}

Instant fromLocal(const LocalDateTime& local) {
  struct tm tm {};
  // A bare time is placed on 1 January 1970, so the zone offset of that day applies.
  if (local.kind == LocalDateTime::Kind::TIME) {
    tm.tm_year = 70;
    tm.tm_mday = 1;
  } else {
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
  }
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value makes mktime work out whether daylight saving time applies; 0 would claim
  // standard time even in summer.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // mktime counts whole seconds, so the microseconds are added afterwards.
  return Instant{std::chrono::system_clock::from_time_t(t) + std::chrono::microseconds(local.micros)};
}

std::string formatLocalWithOffset(Instant instant) {
  struct tm tm = localTm(instant, nullptr);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  // With the sign kept apart, division and remainder work on a non-negative number: -18000 seconds
  // prints as "-0500" and 19800 as "+0530".
  if (off < 0) off = -off;
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600,
                (off % 3600) / 60);
  return b;
}

// Text is not quoted, so the text "null" and a null value look the same here.
std::string describeParams(const std::vector<Value>& params) {
  std::string out = "[";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += ", ";
    out += params[i].toString();
  }
  out += "]";
  return out;
}

}  // namespace nivra::dao
