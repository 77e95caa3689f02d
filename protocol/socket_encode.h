// Writes whole packets to the non-blocking connection, one at a time under the
// encoder's lock. Every buffer is written in a loop that backs off 1, 2, 4, 8, 10,
// 10 ... ms while the socket takes nothing, and fails with TimeoutError "Socket
// write exceeded the 5000 ms deadline" once the deadline has passed: for an
// ordinary packet counted over header and body together, for a FILE packet per
// write (header, frame metadata, each 64 KiB chunk).
//
// A send refused before any byte was written (bad lengths, a file that changed)
// raises SendRefusedError, and the connection stays usable; any other error leaves
// a packet cut short on the wire, so the connection must be closed.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "protocol/channel.h"
#include "protocol/codec_session.h"
#include "protocol/msg_packet.h"
#include "session/base/clock.h"
#include "session/base/errors.h"

namespace nivra {

// A send refused before anything went on the wire; `cause()` is the original error
// and the text is the original text.
class SendRefusedError : public IoError {
 public:
  SendRefusedError(const std::string& message, std::exception_ptr cause, std::string kind)
      : IoError(message, std::move(cause)), kind_(std::move(kind)) {}
  const char* kind() const override { return kind_.c_str(); }

 private:
  std::string kind_;
};

class SocketEncode {
 public:
  static constexpr int64_t kDefaultWriteTimeoutNanos = 5000000000LL;
  static constexpr int64_t kFirstBackoffNanos = 1000000LL;
  static constexpr int64_t kMaxBackoffNanos = 10000000LL;
  static constexpr size_t kChunkBytes = 65536;

  // ArgumentError "writeTimeoutNanos must be greater than zero" below 1.
  explicit SocketEncode(Clock& clock = Clock::system(), Sleeper& sleeper = Sleeper::system(),
                        int64_t writeTimeoutNanos = kDefaultWriteTimeoutNanos);

  void doEncode(CodecSession& session, MsgPacket& packet);

  // Header then a view of the body of a packet that is not FILE.
  std::pair<Bytes, std::span<const uint8_t>> encodeBuffers(const MsgPacket& packet) const;
  void writeFilePacket(Channel& channel, const MsgPacket& packet, FilePacketPayload& payload);
  void writeFully(Channel& channel, std::span<const uint8_t> buffer, int64_t start);

  // The n + 12 header bytes of a packet.
  static Bytes encodeHeader(const MsgPacket& packet, std::string_view methodBytes,
                            int32_t dataLength);

 private:
  std::recursive_mutex mu_;
  Clock& clock_;
  Sleeper& sleeper_;
  int64_t writeTimeoutNanos_;
  bool startedWriting_ = false;  // guarded by mu_: the current send has tried a write
};

}  // namespace nivra
