/*
 * Converts database values in two ways: to JSON for the exported rows, and to a 64-bit count that
 * falls back to 0. Both switch on the kind of the value, which decides which typed getter may be
 * dereferenced, so a case must ask for exactly the type of its kind. The row versions build on the
 * single-value ones and add the handling of absent columns.
 */
#include "vaultkeep/export/row_values.h"

#include <cmath>
#include <string>

#include "session/base/text.h"

namespace nivra::vaultkeep {

using dao::Value;

json::Json valueToJson(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::NUL:
      return json::Json();
    case Value::Kind::BOOL:
      return json::Json(*value.get<bool>());
    case Value::Kind::INT:
      return json::Json(*value.get<int64_t>());
    case Value::Kind::UINT:
      return json::Json(*value.get<uint64_t>());
    case Value::Kind::DOUBLE: {
      double d = *value.get<double>();
      if (!std::isfinite(d)) return json::Json(value.toString());
      return json::Json(d);
    }
    case Value::Kind::DECIMAL: {
      // The integer is tried first so that a large whole decimal does not lose digits in a double:
      // "12.000" gives 12, while "12.50" goes on to give 12.5.
      if (auto whole = value.asInt64()) return json::Json(*whole);
      auto d = value.asDouble();
      if (d && std::isfinite(*d)) return json::Json(*d);
      return json::Json(value.toString());
    }
    case Value::Kind::TEXT:
      return json::Json(*value.get<std::string>());
    case Value::Kind::BYTES:
      return json::toJson(*value.get<dao::Bytes>());
    case Value::Kind::JSON:
      return *value.get<json::Json>();
    case Value::Kind::LOCAL_DATE_TIME:
    case Value::Kind::INSTANT:
      return json::Json(value.toString());
  }
  return json::Json();
}

json::Json rowToJson(const dao::Row& row) {
  json::Json out = json::Json::object();
  for (size_t i = 0; i < row.size(); ++i) {
    const Value& v = row.value(i);
    if (v.isNull()) continue;
    out[row.label(i)] = valueToJson(v);
  }
  return out;
}

int64_t toLong(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::NUL:
      return 0;
    case Value::Kind::INT:
      return *value.get<int64_t>();
    case Value::Kind::UINT:
      return static_cast<int64_t>(*value.get<uint64_t>());
    case Value::Kind::DOUBLE: {
      double d = std::trunc(*value.get<double>());
      if (!std::isfinite(d)) return 0;
      // The literal is 2^63 as a double, the first value too large for int64_t, hence >=. Its
      // negative still fits, hence the strict < below. Casting a double outside this range would
      // be undefined.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d < -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    case Value::Kind::DECIMAL: {
      const std::string& t = value.get<dao::Decimal>()->text;
      // Cut as text, so no digits pass through a double: "17.75" leaves "17". With no point, find
      // returns npos and the whole text stays; ".5" and "-.5" leave nothing to parse and give 0.
      std::string whole = t.substr(0, t.find('.'));
      if (whole.empty() || whole == "-" || whole == "+") return 0;
      return text::parseInt64(whole).value_or(0);
    }
    default:
      return text::parseInt64(value.toString()).value_or(0);
  }
}

int64_t toLong(const dao::Row* row, std::string_view key) {
  if (row == nullptr) return 0;
  const Value* v = row->find(key);
  // A column that is found but NULL also ends as 0, through the single-value version.
  return v == nullptr ? 0 : toLong(*v);
}

}  // namespace nivra::vaultkeep
