/*
 * Writes one packet at a time to the session's channel. doEncode holds the lock for the whole
 * packet and sends a FILE packet in pieces from disk, any other packet from memory; both go
 * through writeFully, which deals with partial writes, pauses and the deadline. The packet's
 * checks come before its first byte, because startedWriting_ decides how a failure is reported:
 * until it is set the packet counts as refused and the stream can go on, afterwards the stream may
 * hold part of a packet.
 */
#include "protocol/socket_encode.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/socket_limits.h"
#include "protocol/records/run_type.h"
#include "session/base/fd_util.h"
#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.protocol.SocketEncode");
  return l;
}

}  // namespace

SocketEncode::SocketEncode(Clock& clock, Sleeper& sleeper, int64_t writeTimeoutNanos)
    : clock_(clock), sleeper_(sleeper), writeTimeoutNanos_(writeTimeoutNanos) {
  if (writeTimeoutNanos < 1) throw ArgumentError("writeTimeoutNanos must be greater than zero");
}

// Seven bytes come before the method and five after it: with method M the result is 13 bytes, the
// data length at 8 to 11 and the content type at 12. The method's size goes into one byte, so
// callers validate it first.
Bytes SocketEncode::encodeHeader(const MsgPacket& packet, std::string_view methodBytes,
                                 int32_t dataLength) {
  Bytes out(methodBytes.size() + 12);
  out[0] = packet.version;
  out[1] = statusCode(packet.status);
  putInt32LE(out.data() + 2, packet.msgId);
  out[6] = static_cast<uint8_t>(methodBytes.size());
  std::copy(methodBytes.begin(), methodBytes.end(), out.begin() + 7);
  putInt32LE(out.data() + 7 + methodBytes.size(), dataLength);
  out[11 + methodBytes.size()] = contentTypeCode(packet.contentType);
  return out;
}

std::pair<Bytes, std::span<const uint8_t>> SocketEncode::encodeBuffers(
    const MsgPacket& packet) const {
  if (packet.contentType == ContentType::FILE) {
    throw ProtocolError("FILE packets must use streaming socket encoding");
  }
  SocketPacketLimits::validateMethodLength(static_cast<int>(packet.methodStr.size()));
  SocketPacketLimits::validateDataLength(packet.dataLength,
                                         SocketPacketLimits::configuredMaxDataLengthBytes(),
                                         packet.contentType);
  // The buffer may be larger than dataLength, and then its first dataLength bytes are sent. A null
  // buffer is refused even for length 0.
  if (!packet.data || packet.data->size() < static_cast<size_t>(packet.dataLength)) {
    throw ProtocolError("Socket packet data length " + std::to_string(packet.dataLength) +
                        " exceeds the payload buffer capacity");
  }
  // A view into packet.data, not a copy: the packet must keep that buffer unchanged until the body
  // is written.
  std::span<const uint8_t> body(packet.data->data(), static_cast<size_t>(packet.dataLength));
  return {encodeHeader(packet, packet.methodStr, packet.dataLength), body};
}

// The deadline counts from start, which the caller gives, and progress does not extend it;
// progress does set the pause back to its first length.
void SocketEncode::writeFully(Channel& channel, std::span<const uint8_t> buffer, int64_t start) {
  int64_t backoff = kFirstBackoffNanos;
  auto elapsed = [&] { return std::max<int64_t>(0, clock_.nanoTime() - start); };
  auto checkDeadline = [&](int64_t spent) {
    if (spent >= writeTimeoutNanos_) {
      throw TimeoutError("Socket write exceeded the " +
                         std::to_string(writeTimeoutNanos_ / 1000000) + " ms deadline");
    }
  };
  size_t offset = 0;
  while (offset < buffer.size()) {
    checkDeadline(elapsed());
    // Set before the call, since a write that throws may already have put bytes on the stream.
    startedWriting_ = true;
    long n = channel.write(buffer.data() + offset, buffer.size() - offset);
    if (n < 0) throw EndOfStreamError();
    if (n > 0) {
      offset += static_cast<size_t>(n);
      backoff = kFirstBackoffNanos;
      continue;
    }
    int64_t spent = elapsed();
    // Checked again after a write that took nothing, so that the time left below is positive: with
    // a timeout of 1000, 990 spent and a pause of 64, it parks for 10.
    checkDeadline(spent);
    if (!sleeper_.park(std::min(writeTimeoutNanos_ - spent, backoff))) {
      throw InterruptedIoError("Interrupted while waiting for socket write progress");
    }
    backoff = std::min(backoff * 2, kMaxBackoffNanos);
  }
}

void SocketEncode::writeFilePacket(Channel& channel, const MsgPacket& packet,
                                   FilePacketPayload& payload) {
  int32_t frameLength = FilePacketPayload::encodedLength(
      static_cast<int64_t>(payload.getDescBytes().size()), payload.getFileLength());
  // The header announces packet.dataLength and the reader counts by it, so a payload that no
  // longer adds up to it must fail before the header is out.
  if (frameLength != packet.dataLength) {
    throw ProtocolError("FILE socket packet data length changed: expected " +
                        std::to_string(packet.dataLength) + ", actual " +
                        std::to_string(frameLength));
  }
  SocketPacketLimits::validateDataLength(
      frameLength, SocketPacketLimits::configuredMaxFileDataLengthBytes(), ContentType::FILE);
  SocketPacketLimits::validateMethodLength(static_cast<int>(packet.methodStr.size()));
  payload.validateSourceLength();
  payload.validateSourceChecksum();

  const std::string& path = payload.getFile();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError("FILE payload is no longer readable: " + path);
  ScopedFd closer(fd);
  struct stat st {};
  int64_t recorded = payload.getFileLength();
  // All content is read from this one descriptor, so its size is checked rather than the path's,
  // which could name another file by now.
  if (::fstat(fd, &st) != 0 || st.st_size != recorded) {
    throw IoError("FILE payload length changed before send: expected " +
                  std::to_string(recorded) + ", actual " + std::to_string(st.st_size));
  }

  Bytes header = encodeHeader(packet, packet.methodStr, frameLength);
  writeFully(channel, header, clock_.nanoTime());
  Bytes metadata = payload.metadataBuffer();
  // Header, metadata and each chunk start their own deadline, so a large file may take longer in
  // all than writeTimeoutNanos_.
  writeFully(channel, metadata, clock_.nanoTime());

  Bytes chunk(kChunkBytes);
  int64_t remaining = recorded;
  int64_t position = 0;
  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kChunkBytes, remaining));
    ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError("Unable to read FILE payload " + path);
    }
    if (n == 0) throw EndOfStreamError("FILE payload ended before its declared length");
    writeFully(channel, std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)),
               clock_.nanoTime());
    remaining -= n;
    position += n;
  }
  // Reading stops at the recorded length, so a file that grew meanwhile shows up here. The bytes
  // are already sent by then, and doEncode passes the error on unchanged.
  if (::fstat(fd, &st) != 0 || position != recorded || st.st_size != recorded) {
    throw IoError("FILE payload length changed while sending");
  }
}

void SocketEncode::doEncode(CodecSession& session, MsgPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  startedWriting_ = false;
  try {
    if (session.isClosed()) throw ClosedChannelError();
    Channel* channel = session.channel();
    Selector* selector = session.selector();
    if (channel == nullptr || !channel->isOpen()) throw ClosedChannelError();
    if (selector == nullptr || !selector->isOpen()) throw ClosedSelectorError();
    if (packet.contentType == ContentType::FILE) {
      if (!packet.filePayload) throw ProtocolError("FILE socket packet has no file payload");
      writeFilePacket(*channel, packet, *packet.filePayload);
    } else {
      auto [header, body] = encodeBuffers(packet);
      int64_t start = clock_.nanoTime();
      if (body.size() <= kChunkBytes) {
        // A small packet goes out in one write: one segment, so the reader wakes once
        // for all of it.
        header.insert(header.end(), body.begin(), body.end());
        writeFully(*channel, header, start);
      } else {
        // Both writes share start, so header and body together get one deadline.
        writeFully(*channel, header, start);
        writeFully(*channel, body, start);
      }
    }
    int64_t count = ++session.sentPacketCounter();
    if (RunConstants::isDev()) {
      logger().info(session.logPrefix("send >>> " + std::to_string(count) + " " +
                                      packet.toString()));
    }
    selector->registerRead(*channel);
  } catch (const ClosedChannelError&) {
    throw;
  } catch (const ClosedSelectorError&) {
    throw;
  } catch (const Error& e) {
    if (startedWriting_) throw;
    throw SendRefusedError(e.what(), std::current_exception(), e.kind());
  }
}

}  // namespace nivra
