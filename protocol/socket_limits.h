// Configured packet limits and the header length checks.
//
// Each maximum is read from a process property ("-Dname=value"), else from an
// environment variable, else its default; a value that is not a positive integer
// raises ArgumentError "<name> must be a valid integer" / " must be greater than
// zero" naming the source it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/codes.h"

namespace nivra {

class SocketPacketLimits {
 public:
  static constexpr int64_t kDefaultMaxDataLengthBytes = 33554432;
  static constexpr int64_t kDefaultMaxFileDataLengthBytes = 536870912;
  static constexpr int64_t kDefaultMaxSessionTempFileBytes = 536870912;
  static constexpr int64_t kDefaultMaxGlobalTempFileBytes = 1073741824;
  static constexpr int64_t kMaxFileDataLengthBound = 1073741824;

  static int32_t configuredMaxDataLengthBytes();
  static int64_t configuredMaxFileDataLengthBytes();
  static int64_t configuredMaxSessionTempFileBytes();
  static int64_t configuredMaxGlobalTempFileBytes();
  static int64_t configuredPositiveLong(std::string_view property, std::string_view env,
                                        int64_t defaultValue);

  // ProtocolError "Invalid socket packet method length: n, expected 1..127".
  static void validateMethodLength(int n);
  // ProtocolError "Invalid <TYPE|null> socket packet data length: d, expected 0..max".
  static void validateDataLength(int64_t d, int64_t max, std::optional<ContentType> type);
};

}  // namespace nivra
