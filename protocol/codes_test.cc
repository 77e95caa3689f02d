/*
 * Checks the code lookups with tables of inputs that cover assigned codes, gaps and values beyond
 * the range, then a few forward codes and names.
 */
#include "protocol/codes.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(CodesTest, StatusLookupBySignedByte) {
  struct Case {
    int code;
    MsgPacketStatus expected;
  } cases[] = {
      {0, MsgPacketStatus::SEND_REQUEST},   {1, MsgPacketStatus::RESPONSE_SUCCESS},
      {3, MsgPacketStatus::RESPONSE_ERROR}, {2, MsgPacketStatus::UNKNOWN},
      {-1, MsgPacketStatus::UNKNOWN},       {4, MsgPacketStatus::UNKNOWN},
      {127, MsgPacketStatus::UNKNOWN},
  };
  // The code is streamed into the message so that a failure tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(getMsgPacketStatus(c.code), c.expected) << c.code;
}

// -1 is the signed form of BYTE's own 0xFF; 6, 0x7F and 0x80, which is -128 as a signed byte,
// match nothing and reach the fallback.
TEST(CodesTest, ContentTypeLookupFallsBackToByte) {
  struct Case {
    int code;
    ContentType expected;
  } cases[] = {
      {0, ContentType::JSON}, {1, ContentType::FILE},          {2, ContentType::SQL},
      {3, ContentType::HTML}, {4, ContentType::XML},           {5, ContentType::IMAGE_SVG_XML},
      {-1, ContentType::BYTE}, {6, ContentType::BYTE},         {0x7F, ContentType::BYTE},
      {static_cast<int8_t>(0x80), ContentType::BYTE},
  };
  for (const auto& c : cases) EXPECT_EQ(getContentType(c.code), c.expected) << c.code;
}

TEST(CodesTest, CodesAndNames) {
  EXPECT_EQ(statusCode(MsgPacketStatus::RESPONSE_ERROR), 3);
  EXPECT_EQ(contentTypeCode(ContentType::BYTE), 0xFF);
  EXPECT_EQ(statusName(MsgPacketStatus::RESPONSE_SUCCESS), "RESPONSE_SUCCESS");
  EXPECT_EQ(contentTypeName(ContentType::IMAGE_SVG_XML), "IMAGE_SVG_XML");
}

}  // namespace
}  // namespace nivra
