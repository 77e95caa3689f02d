/*
 * Pins the JSON written for database values and rows, and the reading of counters, on values built
 * in memory without a database. JSON is compared as written text, so number format, escaping and
 * column order are all part of what is checked.
 */
#include "vaultkeep/export/row_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace nivra::vaultkeep {
namespace {

using dao::Value;

TEST(RowValues, JsonOfEachKind) {
  struct Case {
    const char* what;
    Value value;
    std::string json;
  };
  // The unsigned case is 2^64 - 1, which a signed conversion would turn into -1. Bytes are read as
  // signed: 0x80 becomes -128 and 0xff becomes -1. The double 7.0 keeps its ".0", while the whole
  // decimal loses its zeros.
  const Case cases[] = {
      {"null", Value(), "null"},
      {"boolean", Value(true), "true"},
      {"integer", Value(int64_t{-42}), "-42"},
      {"unsigned beyond the signed range", Value(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {"double", Value(7.0), "7.0"},
      {"not finite", Value(std::nan("")), "\"NaN\""},
      {"whole decimal", Value(dao::Decimal{"12.000"}), "12"},
      {"decimal with a fraction", Value(dao::Decimal{"12.50"}), "12.5"},
      {"text", Value("小站 <b>\"x\"</b>\n"), "\"小站 <b>\\\"x\\\"</b>\\n\""},
      {"bytes", Value(dao::Bytes{0x00, 0x7f, 0x80, 0xff}), "[0,127,-128,-1]"},
      {"date-time", Value(dao::LocalDateTime::dateTime(2024, 1, 5, 9, 30, 0)), "\"2024-01-05 09:30:00.0\""},
      {"date", Value(dao::LocalDateTime::date(2024, 1, 5)), "\"2024-01-05\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json::writePlain(valueToJson(c.value)), c.json) << c.what;
}

TEST(RowValues, RowsLeaveNullColumnsOutAndKeepTheirOrder) {
  auto columns = std::make_shared<dao::Columns>(std::vector<std::string>{"id", "digest", "alias", "Title"});
  dao::Row row(columns, {Value(int64_t{3}), Value(), Value("road-map"), Value("Road map")});
  // "digest" is NULL and vanishes, and "Title" keeps its capital letter and its last place.
  EXPECT_EQ(json::writePlain(rowToJson(row)), R"({"id":3,"alias":"road-map","Title":"Road map"})");
}

TEST(RowValues, Counters) {
  struct Case {
    const char* what;
    Value value;
    int64_t n;
  };
  // Doubles are cut towards zero, so -3.9 gives -3 and not -4. The same fraction rule does not
  // hold for text: "4.2" does not parse as an integer and gives 0.
  const Case cases[] = {
      {"null", Value(), 0},
      {"integer", Value(int64_t{5000000000}), 5000000000},
      {"double", Value(3.9), 3},
      {"negative double", Value(-3.9), -3},
      {"SUM's decimal", Value(dao::Decimal{"17"}), 17},
      {"decimal with a fraction", Value(dao::Decimal{"17.75"}), 17},
      {"numeric text", Value("42"), 42},
      {"text with a fraction", Value("4.2"), 0},
      {"other text", Value("many"), 0},
      {"boolean", Value(true), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(toLong(c.value), c.n) << c.what;

  auto columns = std::make_shared<dao::Columns>(std::vector<std::string>{"TOTALCOUNT", "draftCount"});
  dao::Row row(columns, {Value(int64_t{9}), Value()});
  EXPECT_EQ(toLong(&row, "totalCount"), 9);
  // The column is found in spite of its different case, but its value is NULL; the next line
  // covers a column that does not exist, the last a row that does not.
  EXPECT_EQ(toLong(&row, "draftcount"), 0);
  EXPECT_EQ(toLong(&row, "missing"), 0);
  EXPECT_EQ(toLong(nullptr, "totalCount"), 0);
}

}  // namespace
}  // namespace nivra::vaultkeep
