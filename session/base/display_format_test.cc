/*
 * Pins the exact texts of the size and time formats. The size cases sit on and next to the unit
 * boundaries, where the choice of unit and the rounding meet. The time tests run in a fixed zone
 * set through TZ, so they do not depend on the machine's own zone.
 */
#include "session/base/display_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace nivra {
namespace {

TEST(FormatFileSize, Table) {
  constexpr int64_t kG = 1073741824;
  constexpr int64_t kT = 1099511627776;
  struct Case {
    int64_t bytes;
    LargestSizeUnit largest;
    const char* out;
  } cases[] = {
      {0, LargestSizeUnit::TERA, ".00B"},
      {512, LargestSizeUnit::TERA, "512.00B"},
      {1023, LargestSizeUnit::TERA, "1023.00B"},
      {1024, LargestSizeUnit::TERA, "1.00K"},
      {1536, LargestSizeUnit::TERA, "1.50K"},
      {40960, LargestSizeUnit::TERA, "40.00K"},
      {1048575, LargestSizeUnit::TERA, "1024.00K"},  // just below 1 M, rounded up
      {5242880, LargestSizeUnit::TERA, "5.00M"},
      {1049088, LargestSizeUnit::TERA, "1.00M"},
      {kG, LargestSizeUnit::TERA, "1.00G"},
      {kT - 1, LargestSizeUnit::TERA, "1024.00G"},
      {kT, LargestSizeUnit::TERA, "1.00T"},
      {3 * kT / 2, LargestSizeUnit::TERA, "1.50T"},
      {kT, LargestSizeUnit::GIGA, "1024.00G"},  // vaultkeep's list stops at G
      {5 * kT, LargestSizeUnit::GIGA, "5120.00G"},
      {-5, LargestSizeUnit::TERA, "-5.00B"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFileSize(c.bytes, c.largest), c.out) << c.bytes;
}

TEST(FormatFileSize, HalfEvenOnTheExactQuotient) {
  // 1024 * 1.125 = 1152: an exact tie rounds to the even digit; 1.375 K goes up.
  EXPECT_EQ(formatFileSize(1152), "1.12K");
  // 1408 / 1024 is 1.375, a tie as well: of 1.37 and 1.38 the latter ends in an even digit, so
  // half-even goes up here.
  EXPECT_EQ(formatFileSize(1408), "1.38K");
}

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    saved_ = tz ? tz : "";
    // Tells an unset TZ from an empty one, so that TearDown can restore either.
    had_ = tz != nullptr;
    setenv("TZ", "Asia/Shanghai", 1);
    // localtime_r need not reread TZ by itself, so the new zone is applied explicitly.
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

// The zone is eight hours ahead of UTC at these instants. For -1 the second is floored to -1,
// which is 07:59:59 local; truncation towards zero would have shown 08:00.
TEST_F(LocalZone, FormatTimeIsLocalMinutes) {
  struct Case {
    int64_t millis;
    const char* out;
  } cases[] = {
      {0, "1970-01-01 08:00"},
      {1700000000000, "2023-11-15 06:13"},
      {1700000039999, "2023-11-15 06:13"},  // seconds and milliseconds are cut
      {-1, "1970-01-01 07:59"},             // before the epoch: its own minute
  };
  for (const Case& c : cases) EXPECT_EQ(formatTime(c.millis), c.out) << c.millis;
}

TEST_F(LocalZone, FormatLocalTimeTakesAnyPattern) {
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  EXPECT_EQ(formatLocalTime(when, "%Y%m%d%H%M%S"), "20231115061320");
}

}  // namespace
}  // namespace nivra
