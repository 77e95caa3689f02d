/*
 * Turns bytes into hexadecimal text and converts between bytes and 32-bit integers. Both letter
 * cases go through one toHex, which is given the digit table to use. The integer functions shift
 * uint32_t values, so their results do not depend on the machine's byte order. The put and get
 * functions take a bare pointer and need four bytes behind it; byteArrayToIntH checks that before
 * it calls getInt32BE.
 */
#include "session/base/hex.h"

#include "session/base/errors.h"

namespace nivra {

namespace {

std::string toHex(const uint8_t* bytes, size_t size, const char* digits) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high half comes first: 0x9C gives digit 9, then digit 12, "C" or "c" by the table.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

int32_t HexaConversionUtil::byteArrayToIntH(const uint8_t* bytes, size_t size) {
  if (size < 4) throw ArgumentError("byteArrayToIntH needs 4 bytes, got " + std::to_string(size));
  return getInt32BE(bytes);
}

int32_t HexaConversionUtil::byteArrayToInt(const uint8_t* bytes, size_t size) {
  // 32-bit arithmetic throughout: the sum wraps and the shift count is taken modulo
  // 32, so a fifth byte lands on the lowest one again.
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    // For 01 00 00 00 05 the last shift is 32 % 32 = 0, so the result is 1 + 5 = 6. Without the
    // modulo, shifting a 32-bit value by 32 would be undefined.
    value += static_cast<uint32_t>(bytes[i]) << ((8 * i) % 32);
  }
  return static_cast<int32_t>(value);
}

Bytes HexaConversionUtil::subByts(const Bytes& bytes, size_t start, size_t length) {
  // Subtracting avoids the overflow of start + length: 1 + SIZE_MAX wraps to 0 and would pass a
  // check of the sum. The first test keeps the subtraction from going below zero. A start equal to
  // the size is allowed with length 0.
  if (start > bytes.size() || length > bytes.size() - start) {
    throw ArgumentError("subByts: range " + std::to_string(start) + "+" + std::to_string(length) +
                        " outside " + std::to_string(bytes.size()) + " bytes");
  }
  auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

std::string HexaConversionUtil::bytesToHexString(const uint8_t* bytes, size_t size) {
  return toHex(bytes, size, "0123456789ABCDEF");
}

std::string toHexLower(const uint8_t* bytes, size_t size) {
  return toHex(bytes, size, "0123456789abcdef");
}

void putInt32BE(uint8_t* out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  out[0] = static_cast<uint8_t>(u >> 24);
  out[1] = static_cast<uint8_t>(u >> 16);
  out[2] = static_cast<uint8_t>(u >> 8);
  out[3] = static_cast<uint8_t>(u);
}

int32_t getInt32BE(const uint8_t* in) {
  // Each byte is widened to unsigned before its shift, since 0x80 << 24 does not fit a signed int.
  // FF FF FF FE becomes 0xFFFFFFFE, which is -2.
  return static_cast<int32_t>((static_cast<uint32_t>(in[0]) << 24) |
                              (static_cast<uint32_t>(in[1]) << 16) |
                              (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]));
}

void putInt32LE(uint8_t* out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  out[0] = static_cast<uint8_t>(u);
  out[1] = static_cast<uint8_t>(u >> 8);
  out[2] = static_cast<uint8_t>(u >> 16);
  out[3] = static_cast<uint8_t>(u >> 24);
}

int32_t getInt32LE(const uint8_t* in) {
  return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                              (static_cast<uint32_t>(in[2]) << 16) |
                              (static_cast<uint32_t>(in[3]) << 24));
}

}  // namespace nivra
