/*
 * Resolves packet limits from a process property, an environment variable or a default, and checks
 * header lengths against their ranges. The configured limits share one path: lookup picks the
 * source, then resolve parses the value and requires it to be positive. Nothing is cached here, so
 * a changed setting takes effect at the next call.
 */
#include "protocol/socket_limits.h"

#include <string>

#include "session/base/errors.h"
#include "session/base/system_properties.h"
#include "session/base/text.h"

namespace nivra {
namespace {

struct Source {
  std::string name;
  std::string value;
};

// The first set, non-blank source of the setting, or nothing for the default.
std::optional<Source> lookup(std::string_view property, std::string_view env) {
  // A blank property counts as unset and falls through to the variable, but a malformed one does
  // not: "abc" here ends in an error even when the variable holds 1000.
  if (auto v = SystemProperties::get(property); v && !text::isBlank(*v)) {
    return Source{std::string(property), text::trim(*v)};
  }
  if (auto v = environmentVariable(env); v && !text::isBlank(*v)) {
    return Source{std::string(env), text::trim(*v)};
  }
  return std::nullopt;
}

template <typename Int>
Int resolve(std::string_view property, std::string_view env, Int defaultValue) {
  auto source = lookup(property, env);
  if (!source) return defaultValue;
  std::optional<Int> parsed;
  // The width of Int decides what overflows: 3000000000 is refused as not a valid integer for a
  // 32-bit limit but parses for a 64-bit one.
  if constexpr (sizeof(Int) == 4) {
    parsed = text::parseInt32(source->value);
  } else {
    parsed = text::parseInt64(source->value);
  }
  if (!parsed) {
    auto cause = std::make_exception_ptr(
        NumberFormatError("For input string: \"" + source->value + "\""));
    throw ArgumentError(source->name + " must be a valid integer", cause);
  }
  if (*parsed < 1) throw ArgumentError(source->name + " must be greater than zero");
  return *parsed;
}

}  // namespace

int32_t SocketPacketLimits::configuredMaxDataLengthBytes() {
  return resolve<int32_t>("nivra.plugin.socket.maxDataLengthBytes",
                          "PLUGIN_SOCKET_MAX_DATA_LENGTH_BYTES",
                          static_cast<int32_t>(kDefaultMaxDataLengthBytes));
}

int64_t SocketPacketLimits::configuredMaxFileDataLengthBytes() {
  int64_t v = configuredPositiveLong("nivra.plugin.socket.maxFileDataLengthBytes",
                                     "PLUGIN_SOCKET_MAX_FILE_DATA_LENGTH_BYTES",
                                     kDefaultMaxFileDataLengthBytes);
  // The bound itself is allowed: 1073741824 passes and 1073741825 does not.
  if (v > kMaxFileDataLengthBound) {
    throw ArgumentError("nivra.plugin.socket.maxFileDataLengthBytes must be at most 1073741824");
  }
  return v;
}

// Any positive 64-bit value is accepted; the upper bound on the file data length is not applied
// here.
int64_t SocketPacketLimits::configuredMaxSessionTempFileBytes() {
  return configuredPositiveLong("nivra.plugin.socket.maxSessionTempFileBytes",
                                "PLUGIN_SOCKET_MAX_SESSION_TEMP_FILE_BYTES",
                                kDefaultMaxSessionTempFileBytes);
}

int64_t SocketPacketLimits::configuredMaxGlobalTempFileBytes() {
  return configuredPositiveLong("nivra.plugin.socket.maxGlobalTempFileBytes",
                                "PLUGIN_SOCKET_MAX_GLOBAL_TEMP_FILE_BYTES",
                                kDefaultMaxGlobalTempFileBytes);
}

int64_t SocketPacketLimits::configuredPositiveLong(std::string_view property,
                                                   std::string_view env,
                                                   int64_t defaultValue) {
  return resolve<int64_t>(property, env, defaultValue);
}

// The upper end is the largest value of a signed byte.
void SocketPacketLimits::validateMethodLength(int n) {
  if (n < 1 || n > 127) {
    throw ProtocolError("Invalid socket packet method length: " + std::to_string(n) +
                        ", expected 1..127");
  }
}

// Both ends are allowed, so an empty body passes. Without a type the message says "null" in its
// place.
void SocketPacketLimits::validateDataLength(int64_t d, int64_t max,
                                            std::optional<ContentType> type) {
  if (d < 0 || d > max) {
    std::string typeName = type ? std::string(contentTypeName(*type)) : "null";
    throw ProtocolError("Invalid " + typeName + " socket packet data length: " +
                        std::to_string(d) + ", expected 0.." + std::to_string(max));
  }
}

}  // namespace nivra
