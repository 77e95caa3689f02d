// Byte and hexadecimal conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

using Bytes = std::vector<uint8_t>;

class HexaConversionUtil {
 public:
  // First four bytes, most significant first; fewer than four raise ArgumentError.
  static int32_t byteArrayToIntH(const uint8_t* bytes, size_t size);
  // Sum of byte i (unsigned) << 8*i over the bytes (up to four are meaningful).
  static int32_t byteArrayToInt(const uint8_t* bytes, size_t size);
  static Bytes subByts(const Bytes& bytes, size_t start, size_t length);
  // Two upper-case hexadecimal digits per byte; empty input gives "".
  static std::string bytesToHexString(const uint8_t* bytes, size_t size);
};

// The bytes seen as text (no copy, no check of the encoding).
inline std::string_view asText(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Lower-case hexadecimal of the bytes.
std::string toHexLower(const uint8_t* bytes, size_t size);
inline std::string toHexLower(std::string_view s) {
  return toHexLower(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Big- and little-endian 32-bit fields.
void putInt32BE(uint8_t* out, int32_t v);
int32_t getInt32BE(const uint8_t* in);
void putInt32LE(uint8_t* out, int32_t v);
int32_t getInt32LE(const uint8_t* in);

}  // namespace nivra
