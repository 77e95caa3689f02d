/*
 * Builds the wire bytes of a packet or a FILE frame by appending the fields in order to one
 * buffer. Packet integers are little-endian, frame integers big-endian. A negative length argument
 * means the real size; any other value is written as given, even when it disagrees with the bytes
 * that follow.
 */
#include "protocol/testing/packet_bytes.h"

namespace nivra::testing {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes packetBytes(uint8_t status, int32_t msgId, const std::string& method, uint8_t type,
                  const Bytes& body, int64_t dataLength) {
  // The four zeros hold bytes 2 to 5 for msgId; the method name must fit its one length byte.
  Bytes out = {0x5E, status, 0, 0, 0, 0, static_cast<uint8_t>(method.size())};
  putInt32LE(out.data() + 2, msgId);
  out.insert(out.end(), method.begin(), method.end());
  uint8_t len[4];
  putInt32LE(len, static_cast<int32_t>(dataLength < 0 ? body.size() : dataLength));
  out.insert(out.end(), len, len + 4);
  out.push_back(type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes fileFrame(const std::string& descJson, const std::string& checksum,
                const std::string& content, int64_t declaredLength) {
  Bytes out(4);
  putInt32BE(out.data(), static_cast<int32_t>(descJson.size()));
  out.insert(out.end(), descJson.begin(), descJson.end());
  out.insert(out.end(), checksum.begin(), checksum.end());
  uint8_t len[4];
  putInt32BE(len, static_cast<int32_t>(declaredLength < 0 ? content.size() : declaredLength));
  out.insert(out.end(), len, len + 4);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace nivra::testing
