/*
 * Maps the status and content type enumerators to header bytes and names, and header codes back to
 * enumerators. The reverse lookups walk the constant arrays and call the forward functions, so a
 * new code needs its array entry as well as its case.
 */
#include "protocol/codes.h"

namespace nivra {

uint8_t statusCode(MsgPacketStatus status) {
  switch (status) {
    case MsgPacketStatus::SEND_REQUEST: return 0;
    case MsgPacketStatus::RESPONSE_SUCCESS: return 1;
    case MsgPacketStatus::RESPONSE_ERROR: return 3;
    case MsgPacketStatus::UNKNOWN: break;
  }
  return 0xFF;
}

uint8_t contentTypeCode(ContentType type) {
  switch (type) {
    case ContentType::JSON: return 0;
    case ContentType::FILE: return 1;
    case ContentType::BYTE: return 0xFF;
    case ContentType::SQL: return 2;
    case ContentType::HTML: return 3;
    case ContentType::XML: return 4;
    case ContentType::IMAGE_SVG_XML: return 5;
  }
  // Reached only by a value outside the enumerators, which gets the same code as BYTE.
  return 0xFF;
}

std::string_view statusName(MsgPacketStatus status) {
  switch (status) {
    case MsgPacketStatus::SEND_REQUEST: return "SEND_REQUEST";
    case MsgPacketStatus::RESPONSE_SUCCESS: return "RESPONSE_SUCCESS";
    case MsgPacketStatus::RESPONSE_ERROR: return "RESPONSE_ERROR";
    case MsgPacketStatus::UNKNOWN: break;
  }
  return "UNKNOWN";
}

std::string_view contentTypeName(ContentType type) {
  switch (type) {
    case ContentType::JSON: return "JSON";
    case ContentType::FILE: return "FILE";
    case ContentType::BYTE: return "BYTE";
    case ContentType::SQL: return "SQL";
    case ContentType::HTML: return "HTML";
    case ContentType::XML: return "XML";
    case ContentType::IMAGE_SVG_XML: return "IMAGE_SVG_XML";
  }
  return "BYTE";
}

MsgPacketStatus getMsgPacketStatus(int code) {
  for (MsgPacketStatus s : kMsgPacketStatuses) {
    // Codes compare as signed bytes: 0xFF becomes -1, so -1 finds UNKNOWN inside the loop, while 2
    // matches no constant and reaches it by the fallback.
    if (static_cast<int8_t>(statusCode(s)) == code) return s;
  }
  return MsgPacketStatus::UNKNOWN;
}

ContentType getContentType(int code) {
  for (ContentType t : kContentTypes) {
    // BYTE itself is matched by -1; 6 and 255 match nothing and end at the fallback.
    if (static_cast<int8_t>(contentTypeCode(t)) == code) return t;
  }
  return ContentType::BYTE;
}

}  // namespace nivra
