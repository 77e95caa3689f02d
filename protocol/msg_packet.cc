#include "protocol/msg_packet.h"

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

namespace {

bool isSecretKey(std::string_view key) {
  std::string k = text::toLowerAscii(key);
  return k.find("password") != std::string::npos || k.find("passwd") != std::string::npos ||
         k.find("secret") != std::string::npos || k.find("token") != std::string::npos ||
         k == "cookie" || k == "set-cookie" || k == "authorization" ||
         k == "proxy-authorization";
}

// Index just past the JSON string starting at `i` (a quote), or the text's end.
size_t skipString(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

}  // namespace

std::string maskSecretsInJson(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out += s[i++];
      continue;
    }
    size_t end = skipString(s, i);
    std::string_view token = s.substr(i, end - i);
    out += token;
    i = end;
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
    if (j >= s.size() || s[j] != ':') continue;
    std::string_view key = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
    if (!isSecretKey(key)) continue;
    // Copy the separator, then replace a scalar value by the mask.
    out += s.substr(i, j + 1 - i);
    i = j + 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
      out += s[i++];
    }
    if (i >= s.size()) break;
    if (s[i] == '"') {
      i = skipString(s, i);
      out += "\"******\"";
    } else if (s[i] == '[') {
      // A header given as a list of values: mask the whole list.
      int depth = 0;
      for (; i < s.size(); ++i) {
        if (s[i] == '"') { i = skipString(s, i) - 1; continue; }
        if (s[i] == '[') ++depth;
        if (s[i] == ']' && --depth == 0) { ++i; break; }
      }
      out += "[\"******\"]";
    } else if (s[i] != '{') {
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
      out += "\"******\"";
    }
  }
  return out;
}

}  // namespace nivra
