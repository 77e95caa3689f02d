/*
 * Turns a BodyValue into body bytes through one of three converters that getConvertMsgBody picks
 * by content type. The value is probed with accessors that return null for an alternative it does
 * not hold. JSON accepts an empty value, while text and BYTE reject it with ArgumentError.
 */
#include "protocol/body.h"

#include "session/base/errors.h"

namespace nivra {
namespace {

Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

std::string BodyValue::textForm() const {
  if (const auto* j = asJson()) return json::writePlain(*j);
  // Parses the stored HTML-safe text first, so its escapes are decoded and the record is written
  // the way asJson() values are.
  if (const auto* r = asJsonText()) return json::writePlain(json::parse(r->text));
  if (const auto* t = asText()) return *t;
  if (const auto* b = asBytes()) return std::string(b->begin(), b->end());
  if (const auto* f = asFile()) return f->path;
  return "null";
}

Bytes JsonConvertMsgBody::toByteBuffer(BodyValue value) const {
  if (const auto* j = value.asJson()) return toBytes(json::writeHtmlSafe(*j));
  // Already HTML-safe JSON; writing it again would quote it as a string.
  if (const auto* r = value.asJsonText()) return toBytes(r->text);
  if (const auto* t = value.asText()) return toBytes(json::writeHtmlSafe(json::Json(*t)));
  if (const auto* b = value.asBytes()) {
    json::Json array = json::Json::array();
    // Bytes are written as signed numbers: 0xFF becomes -1, 0x7F stays 127.
    for (uint8_t byte : *b) array.push_back(static_cast<int8_t>(byte));
    return toBytes(json::writeHtmlSafe(array));
  }
  if (const auto* f = value.asFile()) return toBytes(json::writeHtmlSafe(json::Json(f->path)));
  return toBytes("null");
}

Bytes StringConvertMsgBody::toByteBuffer(BodyValue value) const {
  if (value.isNone()) throw ArgumentError("text body has no value");
  return toBytes(value.textForm());
}

Bytes ByteConvertMsgBody::toByteBuffer(BodyValue value) const {
  Bytes* b = value.mutableBytes();
  // A value of another kind, or none, gives null; nothing is converted to bytes here.
  if (b == nullptr) throw ArgumentError("BYTE body must be a byte array");
  return std::move(*b);
}

std::unique_ptr<ConvertMsgBody> getConvertMsgBody(ContentType type) {
  switch (type) {
    case ContentType::BYTE: return std::make_unique<ByteConvertMsgBody>();
    case ContentType::JSON: return std::make_unique<JsonConvertMsgBody>();
    case ContentType::HTML:
    case ContentType::XML:
    case ContentType::IMAGE_SVG_XML: return std::make_unique<StringConvertMsgBody>();
    case ContentType::FILE:
    case ContentType::SQL: break;
  }
  // Reached for FILE and SQL; callers must test for null before converting.
  return nullptr;
}

}  // namespace nivra
