/*
 * Pins down the byte order, bounds and letter case of the conversions with small tables of bytes
 * and results. The integer tables include the ends of the signed range, where a mistake in sign
 * handling would show. The last test ties the put and get functions to the two array conversions.
 */
#include "session/base/hex.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"

namespace nivra {
namespace {

// The bytes 01 02 at the end give 1 * 256 + 2 = 258, and a leading 0x80 sets the sign bit. Three
// bytes must raise an error, not be read past their end.
TEST(ByteArrayToIntH, BigEndianUnsignedBytes) {
  struct Case {
    Bytes in;
    int32_t out;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0x02}, 258},
      {{0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
      {{0x80, 0x00, 0x00, 0x00}, INT32_MIN},
      {{0x00, 0x00, 0x00, 0x80, 0x99}, 128},  // only the first four count
  };
  for (const Case& c : cases) EXPECT_EQ(HexaConversionUtil::byteArrayToIntH(c.in.data(), c.in.size()), c.out);
  Bytes shortInput{1, 2, 3};
  EXPECT_THROW(HexaConversionUtil::byteArrayToIntH(shortInput.data(), shortInput.size()), ArgumentError);
}

// The same 258 now comes from 02 01 at the front: 2 + (1 << 8). Unlike byteArrayToIntH, short and
// empty inputs are accepted, and absent bytes count as zero.
TEST(ByteArrayToInt, LittleEndianSum) {
  struct Case {
    Bytes in;
    int32_t out;
  } cases[] = {
      {{0x02, 0x01, 0x00, 0x00}, 258},
      {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {{0x80}, 128},
      {{0x02, 0x01}, 258},
      {{}, 0},
      {{0x01, 0x00, 0x00, 0x00, 0x05}, 6},  // a fifth byte wraps onto the first
  };
  for (const Case& c : cases) EXPECT_EQ(HexaConversionUtil::byteArrayToInt(c.in.data(), c.in.size()), c.out);
}

TEST(SubByts, RangeAndBounds) {
  Bytes b{1, 2, 3, 4, 5};
  EXPECT_EQ(HexaConversionUtil::subByts(b, 1, 3), (Bytes{2, 3, 4}));
  // Starting right at the end is a valid empty range; starting at 6 is outside even with length 0.
  EXPECT_EQ(HexaConversionUtil::subByts(b, 5, 0), Bytes{});
  EXPECT_EQ(HexaConversionUtil::subByts(b, 0, 5), b);
  EXPECT_THROW(HexaConversionUtil::subByts(b, 4, 2), ArgumentError);
  EXPECT_THROW(HexaConversionUtil::subByts(b, 6, 0), ArgumentError);
  // 1 + SIZE_MAX wraps to 0, so this fails if the bounds are ever checked by adding.
  EXPECT_THROW(HexaConversionUtil::subByts(b, 1, SIZE_MAX), ArgumentError);
}

TEST(HexText, UpperAndLower) {
  Bytes b{0x0A, 0xFF, 0x00, 0x9c};
  EXPECT_EQ(HexaConversionUtil::bytesToHexString(b.data(), 2), "0AFF");
  EXPECT_EQ(HexaConversionUtil::bytesToHexString(b.data(), b.size()), "0AFF009C");
  EXPECT_EQ(HexaConversionUtil::bytesToHexString(b.data(), 0), "");
  EXPECT_EQ(toHexLower(b.data(), b.size()), "0aff009c");
  // The explicit length selects the string_view overload with exactly these two bytes.
  EXPECT_EQ(toHexLower(std::string_view("\x01\xab", 2)), "01ab");
}

TEST(Int32Fields, RoundTripBothOrders) {
  uint8_t buf[4];
  for (int32_t v : {0, 1, 258, -2, INT32_MIN, INT32_MAX, 0x12345678}) {
    putInt32BE(buf, v);
    EXPECT_EQ(getInt32BE(buf), v);
    EXPECT_EQ(HexaConversionUtil::byteArrayToIntH(buf, 4), v);
    putInt32LE(buf, v);
    EXPECT_EQ(getInt32LE(buf), v);
    EXPECT_EQ(HexaConversionUtil::byteArrayToInt(buf, 4), v);
  }
  // A round trip alone would also pass if put and get shared a wrong order, so the stored bytes
  // are checked as text.
  putInt32BE(buf, 0x12345678);
  EXPECT_EQ(HexaConversionUtil::bytesToHexString(buf, 4), "12345678");
  putInt32LE(buf, 0x12345678);
  EXPECT_EQ(HexaConversionUtil::bytesToHexString(buf, 4), "78563412");
}

}  // namespace
}  // namespace nivra
