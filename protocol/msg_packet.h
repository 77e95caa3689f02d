// One protocol packet. On the wire:
//   version 0x5E | status | msgId (LE 32) | n (1..127) | method (n bytes UTF-8) |
//   data length (LE 32) | content type | body (data length bytes)
// A FILE packet carries a FilePacketPayload (its data length is the frame length)
// and no data; every other packet carries exactly `dataLength` bytes of data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/body.h"
#include "protocol/codes.h"
#include "protocol/file_payload.h"
#include "protocol/secret_mask.h"
#include "session/base/hex.h"

namespace nivra {

class MsgPacket {
 public:
  // An empty packet (version 0x5E), filled field by field by the decoder.
  MsgPacket() = default;
  // The sender's constructor. FILE: `body` must name a local file (ArgumentError
  // "obj not a file <text form>"); other kinds go through their converter
  // (ArgumentError "not found such convert <TYPE>" when there is none).
  MsgPacket(BodyValue body, ContentType contentType, MsgPacketStatus status, int32_t msgId,
            std::string methodStr);

  MsgPacketStatus status = MsgPacketStatus::SEND_REQUEST;
  ContentType contentType = ContentType::BYTE;
  std::string methodStr;
  std::shared_ptr<Bytes> data;                   // absent for FILE packets
  std::shared_ptr<FilePacketPayload> filePayload;  // FILE packets only
  int32_t msgId = 0;
  int32_t dataLength = 0;
  uint8_t version = kPackageVersionV1;
  uint8_t methodLength = 0;

  // Takes the FILE payload out of the packet and closes it; later calls do nothing.
  void releaseFilePayload();
  // The body decoded as UTF-8; StateError for a packet without data.
  std::string getDataStr() const;
  // The body as it is, seen as text (no copy); StateError for a packet without data.
  std::string_view dataView() const;
  // The body read as JSON into a record, straight from the text; JsonError for
  // malformed text (an empty body too), StateError for a packet without data.
  template <typename Record>
  Record convertToClass() const {
    return json::fromText<Record>(dataView());
  }
  // Text form for packet logs: a JSON body's first 512 bytes with its secrets masked
  // (maskSecretsInJson); other bodies are never shown ("this file").
  std::string toString() const;
};

}  // namespace nivra
