/*
 * Checks random id helpers by drawing many samples and testing range, alphabet, length and spread,
 * so the statistical limits are loose enough that chance failures are negligible.
 */
#include "session/base/id_util.h"

#include <gtest/gtest.h>

#include <set>

namespace nivra {
namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(IdUtil, GetIntInRangeAndVaried) {
  std::set<int32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    int32_t v = IdUtil::getInt();
    ASSERT_GE(v, 0);
    // The largest accepted value is INT32_MAX - 1; INT32_MAX itself is out of range.
    ASSERT_LE(v, 2147483646);
    seen.insert(v);
  }
  // Among 1000 evenly spread draws from about 2^31 values even one repeat is unlikely, so 990
  // leaves ample room.
  EXPECT_GT(seen.size(), 990u);
}

TEST(IdUtil, NextBelowStaysBelowAndCoversSmallRanges) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    uint64_t v = IdUtil::nextBelow(5);
    ASSERT_LT(v, 5u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
  // With a limit of 1, zero is the one legal result.
  EXPECT_EQ(IdUtil::nextBelow(1), 0u);
}

TEST(IdUtil, RandomHex) {
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 64u}) {
    std::string h = IdUtil::randomHex(n);
    ASSERT_EQ(h.size(), n);
    for (char c : h) ASSERT_TRUE(isLowerHex(c)) << h;
  }
  EXPECT_NE(IdUtil::randomHex(32), IdUtil::randomHex(32));
  // Every digit shows up in a long run.
  std::string many = IdUtil::randomHex(4000);
  EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), 16u);
}

TEST(IdUtil, RandomUuidIsVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = IdUtil::randomUuid();
    ASSERT_EQ(u.size(), 36u);
    for (size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(u[k], '-') << u;
      } else {
        ASSERT_TRUE(isLowerHex(u[k])) << u;
      }
    }
    ASSERT_EQ(u[14], '4') << u;
    // Index 19 holds the variant digit: its top bits are binary 10, giving 8, 9, a or b.
    ASSERT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace nivra
