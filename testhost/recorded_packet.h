// One packet as the stand-in host saw it on a connection, in either direction: the
// header fields, the body bytes and, for a FILE packet, a private copy of the
// received file (the decoder's own temporary file is gone once the packet has
// been handled). Plain value type; copying it copies the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codes.h"
#include "protocol/json/json_record.h"
#include "session/base/hex.h"

namespace nivra::testhost {

enum class Direction {
  kReceived,  // program -> host
  kSent,      // host -> program
};

struct RecordedPacket {
  uint64_t seq = 0;         // position in the host's log, from 1
  int connection = 0;       // which accepted connection, from 1
  Direction direction = Direction::kReceived;
  std::chrono::system_clock::time_point time;
  std::string method;
  int32_t msgId = 0;
  MsgPacketStatus status = MsgPacketStatus::SEND_REQUEST;
  ContentType contentType = ContentType::BYTE;
  int32_t dataLength = 0;
  Bytes body;               // empty for FILE packets and raw writes
  bool raw = false;         // bytes written with sendRaw(), not a packet
  // FILE packets only.
  std::optional<std::string> fileName;   // the FileDesc name the sender gave
  std::optional<std::string> fileCopy;   // our copy on disk ("" when copying failed)
  int64_t fileLength = 0;
  std::string fileMd5;

  bool isRequest() const { return status == MsgPacketStatus::SEND_REQUEST; }
  bool received() const { return direction == Direction::kReceived; }
  // The body as UTF-8 text.
  std::string text() const;
  // The body parsed as JSON; a null Json when it is not JSON text.
  json::Json json() const;
  // The contents of the file copy ("" when there is none).
  std::string fileText() const;
  // One line for logs and failure messages.
  std::string summary() const;
};

std::string_view directionName(Direction d);

}  // namespace nivra::testhost
