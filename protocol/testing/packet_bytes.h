// Test support: wire bytes of packets and FILE frames built by hand, independent of
// the encoder, so tests can state exactly what travels.
#pragma once

#include <string>

#include "session/base/hex.h"

namespace nivra::testing {

// A whole packet: header (with `dataLength`, defaulting to the body size) and body.
Bytes packetBytes(uint8_t status, int32_t msgId, const std::string& method, uint8_t type,
                  const Bytes& body, int64_t dataLength = -1);
Bytes bytesOf(const std::string& s);
// A FILE frame with the given description JSON, checksum text and content; the
// declared length defaults to the content's size.
Bytes fileFrame(const std::string& descJson, const std::string& checksum,
                const std::string& content, int64_t declaredLength = -1);

}  // namespace nivra::testing
