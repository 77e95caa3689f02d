/*
 * Builds a packet to send from a body value and gives its body back as text or as a log line. The
 * constructor branches on the content type: a file becomes filePayload, any other body is
 * converted into data, and dataLength is taken from whichever was made. The body readers look at
 * data alone, which a FILE packet leaves null.
 */
#include "protocol/msg_packet.h"

#include <algorithm>

#include "session/base/errors.h"
#include "session/base/text.h"

namespace nivra {

MsgPacket::MsgPacket(BodyValue body, ContentType type, MsgPacketStatus st, int32_t id,
                     std::string method)
    : status(st), contentType(type), methodStr(std::move(method)), msgId(id) {
  if (type == ContentType::FILE) {
    const BodyValue::FileRef* file = body.asFile();
    if (file == nullptr) throw ArgumentError("obj not a file " + body.textForm());
    filePayload = FilePacketPayload::forSend(file->path);
    dataLength = filePayload->frameLength();
  } else {
    auto converter = getConvertMsgBody(type);
    if (!converter) {
      throw ArgumentError("not found such convert " + std::string(contentTypeName(type)));
    }
    data = std::make_shared<Bytes>(converter->toByteBuffer(std::move(body)));
    dataLength = static_cast<int32_t>(data->size());
  }
  methodLength = static_cast<uint8_t>(methodStr.size());
}

void MsgPacket::releaseFilePayload() {
  // The field is emptied before close() runs, so the packet no longer refers to a payload that is
  // being closed, and a second call finds null.
  std::shared_ptr<FilePacketPayload> payload = std::move(filePayload);
  filePayload.reset();
  if (payload) payload->close();
}

std::string MsgPacket::getDataStr() const { return std::string(dataView()); }

std::string_view MsgPacket::dataView() const {
  if (!data) throw StateError("packet has no data");
  return asText(*data);
}

std::string MsgPacket::toString() const {
  std::string out = "MsgPacket{contentType=" + std::string(contentTypeName(contentType)) +
                    ", status=" + text::toLowerAscii(statusName(status)) +
                    ", methodStr=" + methodStr + ", data=";
  if (contentType == ContentType::JSON) {
    if (data) {
      // The limit counts bytes, so it can split a UTF-8 character; sanitizeUtf8 therefore runs
      // last, over the masked text.
      size_t n = std::min<size_t>(data->size(), 512);
      out += text::sanitizeUtf8(maskSecretsInJson(
          std::string_view(reinterpret_cast<const char*>(data->data()), n)));
    }
  } else {
    out += "this file";
  }
  out += ", dataLength=" + std::to_string(dataLength) + "}";
  return out;
}

}  // namespace nivra
