/*
 * Runs javaDouble() and formatHashDot00() over tables of inputs and exact expected texts, then
 * compares the second with printf for values that need rounding. Results are compared as strings,
 * which is what tells 0.0 from -0.0, equal as doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/base/text.h"

namespace nivra::text {
namespace {

TEST(JavaDouble, Table) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {
      {7.0, "7.0"},
      {-7.0, "-7.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {0.0011, "0.0011"},
      {9.99e-4, "9.99E-4"},
      {1.0e-4, "1.0E-4"},
      {1234567.0, "1234567.0"},
      {9999999.0, "9999999.0"},
      {1.0e7, "1.0E7"},
      {12345678.0, "1.2345678E7"},
      {1.7e12, "1.7E12"},
      {-1.7e12, "-1.7E12"},
      {100.0, "100.0"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},
      {123456.789, "123456.789"},
      {1e21, "1.0E21"},
      {1e23, "1.0E23"},
      {1.0e-10, "1.0E-10"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(javaDouble(c.v), c.out) << c.out;
}

// More than two fraction digits in the shortest form means rounding through printf; otherwise
// zeros are padded on. 562949953421312.125 has the shortest digits 562949953421312.1, one fraction
// digit, so it ends in .10 where printf would give .12.
TEST(FormatHashDot00, Table) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {
      {0.0, ".00"},
      {-0.0, "-.00"},
      {0.5, ".50"},
      {-0.5, "-.50"},
      {1.0, "1.00"},
      {12.5, "12.50"},
      {1234567.891, "1234567.89"},
      {0.125, ".12"},    // exact tie: half to even
      {0.375, ".38"},
      {2.675, "2.67"},   // the binary value is just below 2.675
      {1.005, "1.00"},   // likewise
      {12.345, "12.35"}, // just above 12.345
      {0.004, ".00"},
      {0.005, ".01"},    // the binary value is just above 0.005
      {-0.004, "-.00"},
      {99.995, "100.00"}, // just above, and the carry runs through
      {562949953421312.125, "562949953421312.10"},  // shortest digits end in .1
      {1e23, "100000000000000000000000.00"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "\u221E"},
      {-std::numeric_limits<double>::infinity(), "-\u221E"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatHashDot00(c.v), c.out) << c.out;
}

TEST(FormatHashDot00, AgreesWithPrintfBelowLargeMagnitudes) {
  // Values whose shortest digits need rounding follow printf exactly.
  for (double v : {0.015, 0.025, 1.115, 3.14159, 1e-9, 123.456, 65536.7777}) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string expected = buf;
    // printf writes a zero before the point and formatHashDot00() does not: for 1e-9 "0.00"
    // becomes ".00", while "3.14" is left alone.
    if (expected.rfind("0.", 0) == 0) expected.erase(0, 1);
    EXPECT_EQ(formatHashDot00(v), expected) << v;
  }
}

}  // namespace
}  // namespace nivra::text
