/*
 * Checks values, rows and result shaping in memory, without a database. The value tests pin down
 * which kind each C++ or JSON input takes, how it prints and when it converts to a number; the row
 * tests then rely on Value's equality, which compares the kind as well as the content. One test
 * changes the process-wide TZ variable and puts it back at its end, so it must not run beside
 * threads that use local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dataaccess/query_runner.h"
#include "dataaccess/row.h"
#include "dataaccess/value.h"

namespace nivra::dao {
namespace {

TEST(ValueTest, ConstructionKeepsKinds) {
  EXPECT_EQ(Value("text").kind(), Value::Kind::TEXT);  // never a boolean
  EXPECT_EQ(Value(true).kind(), Value::Kind::BOOL);
  EXPECT_EQ(Value(3).kind(), Value::Kind::INT);
  // A small unsigned number is stored as INT, so it compares equal to the same signed number.
  EXPECT_EQ(Value(3u).kind(), Value::Kind::INT);
  // 2^63 is one above INT64_MAX and so the smallest number that is stored as UINT.
  EXPECT_EQ(Value(uint64_t{1} << 63).kind(), Value::Kind::UINT);
  EXPECT_EQ(Value(3.0).kind(), Value::Kind::DOUBLE);
  EXPECT_EQ(Value(nullptr).kind(), Value::Kind::NUL);
  EXPECT_EQ(Value().kind(), Value::Kind::NUL);
}

TEST(ValueTest, TextForms) {
  struct Case {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(-12), "-12"},
      {Value(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(3.0), "3.0"},
      {Value(0.1), "0.1"},
      {Value(Decimal{"12.50"}), "12.50"},
      {Value("héllo"), "héllo"},
      {Value(Bytes{0x00, 0xab}), "00ab"},
      {Value(LocalDateTime::date(2024, 2, 29)), "2024-02-29"},
      {Value(LocalDateTime::time(3, 4, 5)), "03:04:05"},
      {Value(LocalDateTime::dateTime(2024, 1, 2, 3, 4, 5)), "2024-01-02 03:04:05.0"},
      {Value(LocalDateTime::dateTime(2024, 1, 2, 3, 4, 5, 120000)), "2024-01-02 03:04:05.12"},
      {Value::fromJson(json::parse(R"({"a":[1,2]})")), R"({"a":[1,2]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.toString(), c.text);
}

TEST(ValueTest, IntegralConversions) {
  EXPECT_EQ(Value(3.0).asInt64(), 3);
  EXPECT_EQ(Value(3.5).asInt64(), std::nullopt);
  EXPECT_EQ(Value(Decimal{"42.000"}).asInt64(), 42);
  EXPECT_EQ(Value(Decimal{"42.001"}).asInt64(), std::nullopt);
  EXPECT_EQ(Value("17").asInt64(), 17);
  EXPECT_EQ(Value("17x").asInt64(), std::nullopt);
  EXPECT_EQ(Value(true).asInt64(), 1);
  EXPECT_EQ(Value().asInt64(), std::nullopt);
  EXPECT_EQ(Value(Decimal{"2.5"}).asDouble(), 2.5);
}

TEST(ValueTest, JsonValuesKeepIntegersExact) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, and
  // 18446744073709551615 is 2^64 - 1. A detour through double would change both.
  auto j = json::parse(R"([9007199254740993, 18446744073709551615, 3, 3.0, "s", null, true, {"k":1}])");
  EXPECT_EQ(Value::fromJson(j[0]), Value(int64_t{9007199254740993}));
  EXPECT_EQ(Value::fromJson(j[1]), Value(uint64_t{18446744073709551615u}));
  EXPECT_EQ(Value::fromJson(j[2]).kind(), Value::Kind::INT);
  EXPECT_EQ(Value::fromJson(j[3]).kind(), Value::Kind::DOUBLE);
  EXPECT_EQ(Value::fromJson(j[4]), Value("s"));
  EXPECT_TRUE(Value::fromJson(j[5]).isNull());
  EXPECT_EQ(Value::fromJson(j[6]), Value(true));
  EXPECT_EQ(Value::fromJson(j[7]).kind(), Value::Kind::JSON);
}

TEST(ValueTest, LocalTimeWithOffsetEightHoursEast) {
  const char* old = std::getenv("TZ");
  // The text is copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  // 2024-01-02 03:04:05 UTC is 11:04:05 at +0800.
  Instant at{std::chrono::system_clock::from_time_t(1704164645)};
  // POSIX zone strings count the hours west of UTC, so "CST-8" lies eight hours east of it.
  EXPECT_EQ(formatLocalWithOffset(at), "2024-01-02 11:04:05 +0800");
  EXPECT_EQ(toLocal(at), LocalDateTime::dateTime(2024, 1, 2, 11, 4, 5));
  EXPECT_EQ(fromLocal(LocalDateTime::dateTime(2024, 1, 2, 11, 4, 5)), at);
  ::setenv("TZ", "UTC+5", 1);
  ::tzset();
  // "UTC+5" is five hours west, which takes 03:04:05 back to 22:04:05 on the day before.
  EXPECT_EQ(formatLocalWithOffset(at), "2024-01-01 22:04:05 -0500");
  // A variable that was not set is removed again, since an empty TZ is not the same as none.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ValueTest, ParameterListText) {
  EXPECT_EQ(describeParams({}), "[]");
  EXPECT_EQ(describeParams({1, "a", nullptr, 2.5}), "[1, a, null, 2.5]");
}

TEST(RowTest, LookupIgnoresCaseAndKeepsOrder) {
  auto columns = std::make_shared<const Columns>(std::vector<std::string>{"TABLE_NAME", "Rows", "table_name"});
  ASSERT_EQ(columns->size(), 2u);  // the duplicate label shares the first slot
  EXPECT_EQ(columns->slotOf(2), 0u);
  // A row takes one value per slot, not per label: two values serve the three labels.
  Row row(columns, {Value("later wins"), Value(5)});
  EXPECT_EQ(row.label(0), "TABLE_NAME");
  EXPECT_EQ(row.label(1), "Rows");
  EXPECT_EQ(row.get("table_name"), Value("later wins"));
  EXPECT_EQ(row.get("ROWS"), Value(5));
  EXPECT_TRUE(row.get("nope").isNull());
  // find tells a missing column from a null one; get gives a null value for the missing column.
  EXPECT_EQ(row.find("nope"), nullptr);
}

TEST(ShapeResultTest, KindsOfResult) {
  auto columns = std::make_shared<const Columns>(std::vector<std::string>{"a", "b"});
  std::vector<Row> rows{Row(columns, {Value(), Value(1)}), Row(columns, {Value(2), Value(3)})};
  // Only the first row counts: the 2 in the second row is not used in its place, and the result
  // looks like that of no rows at all.
  EXPECT_FALSE(shapeResult(ResultKind::SCALAR, rows).scalar.has_value());  // first value null
  EXPECT_EQ(shapeResult(ResultKind::FIRST_ROW, rows).firstRow->get("b"), Value(1));
  EXPECT_EQ(shapeResult(ResultKind::ROW_LIST, rows).rows.size(), 2u);
  EXPECT_FALSE(shapeResult(ResultKind::SCALAR, {}).scalar.has_value());
  EXPECT_FALSE(shapeResult(ResultKind::FIRST_ROW, {}).firstRow.has_value());
  EXPECT_TRUE(shapeResult(ResultKind::ROW_LIST, {}).rows.empty());
}

}  // namespace
}  // namespace nivra::dao
