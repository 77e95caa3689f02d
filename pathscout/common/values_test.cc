/*
 * Fixes how values of each kind read as text, flag and number, and how failures shrink to a short
 * message. Many rows show where the kind of a value changes the answer, such as the number 2
 * against the text "2".
 */
#include "pathscout/common/values.h"

#include <gtest/gtest.h>

#include "dataaccess/db_error.h"
#include "session/base/errors.h"

namespace nivra::pathscout {
namespace {

using dao::Decimal;
using dao::Value;

TEST(Values, TextTable) {
  // Whole doubles lose their ".0", while a decimal keeps its written digits, so "7.50" stays as it
  // is.
  struct Case {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), ""},
      {Value("  a b \t"), "a b"},
      {Value(3), "3"},
      {Value(12.0), "12"},  // a web-API answer's 12.0 is the integer 12
      {Value(-0.0), "0"},
      {Value(12.5), "12.5"},
      {Value(true), "true"},
      {Value(Decimal{"7.50"}), "7.50"},
      {Value("\xE3\x80\x80x\xE3\x80\x80"), "\xE3\x80\x80x\xE3\x80\x80"},  // U+3000 is no blank
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << c.value.toString();
  EXPECT_EQ(text(std::optional<std::string>()), "");
  EXPECT_EQ(text(std::optional<std::string>(" x ")), "x");
}

TEST(Values, ToBooleanTable) {
  // Numbers are true when not 0 after the cut to an integer, so 0.4 is false and 2 is true. Texts
  // must match one of the accepted words, so "2" is false although " 1 " passes after trimming.
  struct Case {
    Value value;
    bool flag;
  } cases[] = {
      {Value("YES"), true},  {Value("True"), true},  {Value(" 1 "), true}, {Value("2"), false},
      {Value(2), true},      {Value(0), false},      {Value(true), true},  {Value(false), false},
      {Value(), false},      {Value("no"), false},   {Value(0.4), false},  {Value(int64_t{4294967296}), false},
      {Value(Decimal{"3"}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(toBoolean(c.value), c.flag) << c.value.toString();
}

TEST(Values, ToLongTable) {
  EXPECT_EQ(toLong(Value()), 0);
  EXPECT_EQ(toLong(Value(40960)), 40960);
  EXPECT_EQ(toLong(Value(Decimal{"123456789012"})), 123456789012);
  EXPECT_EQ(toLong(Value(Decimal{"12.9"})), 12);
  // The fraction is cut off, not rounded: 7.9 gives 7.
  EXPECT_EQ(toLong(Value(7.9)), 7);
  EXPECT_EQ(toLong(Value(" 42 ")), 42);
  EXPECT_EQ(toLong(Value(true)), 1);
  EXPECT_THROW(toLong(Value("4k")), NumberFormatError);
}

TEST(Values, PositiveIntegerTable) {
  struct Case {
    // The text is tested untrimmed, so a blank on either side fails, as does a sign. The last row
    // is a full-width digit, whose three UTF-8 bytes all lie outside '0' to '9'.
    const char* text;
    bool digits;
  } cases[] = {{"007", true}, {"0", true}, {"123", true}, {" 1", false}, {"1 ", false},
               {"", false},   {"-1", false}, {"+1", false}, {"1a", false}, {"\xEF\xBC\x91", false}};
  for (const Case& c : cases) EXPECT_EQ(isPositiveInteger(c.text), c.digits) << c.text;
}

TEST(Values, FirstNotEmpty) {
  EXPECT_EQ(firstNotEmpty(Value("  "), Value(5)), Value(5));
  EXPECT_EQ(firstNotEmpty(Value("t"), Value(5)), Value("t"));
  EXPECT_EQ(firstNotEmpty(Value(), Value(5)), Value(5));
}

TEST(Values, ShortErrorTable) {
  std::string long200(200, 'e');
  EXPECT_EQ(shortError(StateError(long200)), std::string(140, 'e'));
  EXPECT_EQ(shortError(StateError("  why  ")), "why");
  // With no message left, the name comes from the failure's own kind; std::runtime_error below is
  // not an Error and gets the general name.
  EXPECT_EQ(shortError(StateError("")), "IllegalStateException");
  EXPECT_EQ(shortError(dao::DbError(" ")), "SQLException");
  EXPECT_EQ(shortError(std::runtime_error("")), "RuntimeException");
  // 140 UTF-16 units: a character outside the BMP counts two and is never halved.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\xF0\x9F\x98\x80";
  // Each character takes two UTF-16 units and four bytes, so 140 units keep 70 of the 80
  // characters, or 280 bytes.
  EXPECT_EQ(shortError(StateError(wide)), wide.substr(0, 70 * 4));
  EXPECT_EQ(shortError(std::make_exception_ptr(IoError("gone"))), "gone");
}

}  // namespace
}  // namespace nivra::pathscout
