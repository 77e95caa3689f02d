// A body value handed to the packet constructor, and the converters that turn it
// into body bytes by content type: JSON (the value's JSON text, HTML-safe), text
// (HTML, XML, IMAGE_SVG_XML: the value's text in UTF-8) and BYTE (raw bytes).
// SQL and FILE have no converter (FILE bodies are streamed from disk).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "protocol/codes.h"
#include "protocol/json/json_record.h"
#include "session/base/hex.h"

namespace nivra {

class BodyValue {
 public:
  struct FileRef {
    std::string path;
  };
  // A record already written as its HTML-safe JSON text.
  struct JsonText {
    std::string text;
  };

  BodyValue() = default;  // no value
  static BodyValue json(json::Json value) { return BodyValue(std::move(value)); }
  template <typename Record>
  static BodyValue record(const Record& r) { return BodyValue(JsonText{json::toText(r)}); }
  static BodyValue text(std::string value) { return BodyValue(std::move(value)); }
  static BodyValue bytes(Bytes value) { return BodyValue(std::move(value)); }
  static BodyValue file(std::string path) { return BodyValue(FileRef{std::move(path)}); }

  bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
  const json::Json* asJson() const { return std::get_if<json::Json>(&v_); }
  const std::string* asText() const { return std::get_if<std::string>(&v_); }
  const Bytes* asBytes() const { return std::get_if<Bytes>(&v_); }
  Bytes* mutableBytes() { return std::get_if<Bytes>(&v_); }
  const FileRef* asFile() const { return std::get_if<FileRef>(&v_); }
  const JsonText* asJsonText() const { return std::get_if<JsonText>(&v_); }
  // The value's text form, "null" when there is none.
  std::string textForm() const;

 private:
  using Value = std::variant<std::monostate, json::Json, std::string, Bytes, FileRef, JsonText>;
  template <typename T>
  explicit BodyValue(T&& v) : v_(std::forward<T>(v)) {}
  Value v_;
};

class ConvertMsgBody {
 public:
  virtual ~ConvertMsgBody() = default;
  // The body bytes (a byte value is moved, not copied); ArgumentError when the
  // converter cannot take the value.
  virtual Bytes toByteBuffer(BodyValue value) const = 0;
};

class JsonConvertMsgBody : public ConvertMsgBody {
 public:
  Bytes toByteBuffer(BodyValue value) const override;
  // The body read as JSON into a record; JsonError on malformed text.
  template <typename Record>
  static Record toObj(const Bytes& body) {
    return json::fromText<Record>(asText(body));
  }
};

class StringConvertMsgBody : public ConvertMsgBody {
 public:
  Bytes toByteBuffer(BodyValue value) const override;
};

class ByteConvertMsgBody : public ConvertMsgBody {
 public:
  Bytes toByteBuffer(BodyValue value) const override;
};

// The converter of a content type; nothing for FILE and SQL.
std::unique_ptr<ConvertMsgBody> getConvertMsgBody(ContentType type);

}  // namespace nivra
