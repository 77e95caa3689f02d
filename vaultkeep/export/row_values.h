// Database rows as the export package writes them, and the export's reading of
// counters.
//
// JSON form of a value: NULL is absent (left out of a row's object), booleans,
// integers and doubles stay what they are, an exact decimal becomes an integer when
// it has no fraction and fits 64 bits and a double otherwise, text stays text,
// bytes become an array of signed numbers, dates, times and instants the text the
// data-access library gives them ("2024-01-05 09:30:00.0"), nested JSON stays JSON.
// A double that is not finite has no JSON number, so it is written as its text.
//
// toLong: a number gives its integer part; anything else has its text form parsed
// as a decimal 64-bit integer; what does not parse, and NULL, give 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "dataaccess/row.h"
#include "dataaccess/value.h"
#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

json::Json valueToJson(const dao::Value& value);
// The columns under their labels, in column order, NULL ones left out.
json::Json rowToJson(const dao::Row& row);

int64_t toLong(const dao::Value& value);
// The value under `key` (found without regard to case); 0 without a row or value.
int64_t toLong(const dao::Row* row, std::string_view key);

}  // namespace nivra::vaultkeep
