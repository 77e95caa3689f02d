// The one-byte codes of the packet header: status and content type, and the
// protocol version byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nivra {

inline constexpr uint8_t kPackageVersionV1 = 0x5E;

enum class MsgPacketStatus { SEND_REQUEST, RESPONSE_SUCCESS, RESPONSE_ERROR, UNKNOWN };

enum class ContentType { JSON, FILE, BYTE, SQL, HTML, XML, IMAGE_SVG_XML };

// Constants in declaration order.
inline constexpr std::array<MsgPacketStatus, 4> kMsgPacketStatuses = {
    MsgPacketStatus::SEND_REQUEST, MsgPacketStatus::RESPONSE_SUCCESS,
    MsgPacketStatus::RESPONSE_ERROR, MsgPacketStatus::UNKNOWN};
inline constexpr std::array<ContentType, 7> kContentTypes = {
    ContentType::JSON, ContentType::FILE, ContentType::BYTE, ContentType::SQL,
    ContentType::HTML, ContentType::XML, ContentType::IMAGE_SVG_XML};

uint8_t statusCode(MsgPacketStatus status);
uint8_t contentTypeCode(ContentType type);
std::string_view statusName(MsgPacketStatus status);
std::string_view contentTypeName(ContentType type);

// The first status whose code, as a signed byte, equals `code`; UNKNOWN otherwise.
MsgPacketStatus getMsgPacketStatus(int code);
// The first content type whose code, as a signed byte, equals `code`; BYTE otherwise.
ContentType getContentType(int code);

}  // namespace nivra
