/*
 * Checks packets from three sides: what the sending constructor fills in or refuses, the exact
 * header bytes SocketEncode writes, and how a body is read back or shown in logs. Packets to send
 * are built through the constructor, while the header and reading tests fill a default packet by
 * hand, so those do not depend on the body converters.
 */
#include "protocol/msg_packet.h"

#include <gtest/gtest.h>

#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "session/base/errors.h"

namespace nivra {
namespace {

using testing::errorOf;

TEST(MsgPacketTest, ConstructionFailures) {
  EXPECT_EQ(errorOf([] {
              // A default BodyValue has the text form "null", which is where the end of the
              // message comes from.
              MsgPacket p(BodyValue(), ContentType::FILE, MsgPacketStatus::SEND_REQUEST, 1, "X");
            }),
            "obj not a file null");
  EXPECT_EQ(errorOf([] {
              MsgPacket p(BodyValue::text("abc"), ContentType::FILE,
                          MsgPacketStatus::SEND_REQUEST, 1, "X");
            }),
            "obj not a file abc");
  EXPECT_EQ(errorOf([] {
              MsgPacket p(BodyValue::text("select 1"), ContentType::SQL,
                          MsgPacketStatus::SEND_REQUEST, 1, "X");
            }),
            "not found such convert SQL");
}

TEST(MsgPacketTest, FieldsOfASentPacket) {
  MsgPacket p(BodyValue::bytes({}), ContentType::BYTE, MsgPacketStatus::RESPONSE_SUCCESS, 42,
              "HTTP_METHOD");
  EXPECT_EQ(p.version, 0x5E);
  EXPECT_EQ(p.methodLength, 11);
  EXPECT_EQ(p.dataLength, 0);
  EXPECT_EQ(p.msgId, 42);
  // An empty body still gets a buffer: data is set with length 0. Null data means something else,
  // a packet without data, and makes dataView throw.
  ASSERT_TRUE(p.data);
  EXPECT_FALSE(p.filePayload);
}

TEST(MsgPacketTest, HeaderGoldenBytes) {
  MsgPacket p;
  p.status = MsgPacketStatus::RESPONSE_ERROR;
  p.contentType = ContentType::JSON;
  p.msgId = 258;
  // The method and the data length come from the arguments, not from the packet's fields. Both
  // numbers are little-endian: 258 is 0x0102 and gives 02 01 00 00, 300 is 0x012C and gives 2C 01
  // 00 00. The 0x02 before 'A' is the length of the method.
  Bytes h = SocketEncode::encodeHeader(p, "AB", 300);
  EXPECT_EQ(h, (Bytes{0x5E, 0x03, 0x02, 0x01, 0x00, 0x00, 0x02, 'A', 'B', 0x2C, 0x01, 0x00, 0x00,
                      0x00}));
  // A negative id is written in two's complement, so -2 becomes FE FF FF FF.
  p.msgId = -2;
  p.contentType = ContentType::BYTE;
  p.status = MsgPacketStatus::SEND_REQUEST;
  h = SocketEncode::encodeHeader(p, "M", 0);
  EXPECT_EQ(h, (Bytes{0x5E, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 'M', 0, 0, 0, 0, 0xFF}));
}

TEST(MsgPacketTest, TextFormShowsAtMost512BodyBytes) {
  auto packetOf = [](size_t n) {
    return MsgPacket(BodyValue::text(std::string(n, 'x')), ContentType::HTML,
                     MsgPacketStatus::SEND_REQUEST, 1, "HTTP_METHOD");
  };
  // The JSON form adds two quotes, 598 + 2 = 600 bytes. The first 512 are the opening quote and
  // 511 letters, so the expected text has no closing quote, while dataLength still reports the
  // full 600.
  MsgPacket json(BodyValue::json(json::Json(std::string(598, 'y'))), ContentType::JSON,
                 MsgPacketStatus::RESPONSE_SUCCESS, 1, "GET_WEBSITE");
  ASSERT_EQ(json.dataLength, 600);
  EXPECT_EQ(json.toString(), "MsgPacket{contentType=JSON, status=response_success, "
                             "methodStr=GET_WEBSITE, data=\"" + std::string(511, 'y') +
                                 ", dataLength=600}");
  // 510 letters and two quotes make exactly 512 bytes, so the closing quote survives.
  MsgPacket whole(BodyValue::json(json::Json(std::string(510, 'z'))), ContentType::JSON,
                  MsgPacketStatus::SEND_REQUEST, 1, "M");
  EXPECT_NE(whole.toString().find("\"" + std::string(510, 'z') + "\""), std::string::npos);
  EXPECT_EQ(packetOf(10).toString(), "MsgPacket{contentType=HTML, status=send_request, "
                                     "methodStr=HTTP_METHOD, data=this file, dataLength=10}");
}

TEST(MsgPacketTest, SecretsAreMaskedInTheTextForm) {
  // Masking goes by the key, so "password" as a value stays. A number becomes a quoted mask, an
  // array shrinks to one masked element, and a secret cut off in the middle is masked and its
  // quote closed, though the object stays open.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {R"({"backupPassword":"hunter2","x":1})", R"({"backupPassword":"******","x":1})"},
      {R"({"header":{"Cookie":"sid=1","Authorization":"Bearer abc","Accept":"*/*"}})",
       R"({"header":{"Cookie":"******","Authorization":"******","Accept":"*/*"}})"},
      {R"({"apiToken": 12345, "clientSecret":"s"})", R"({"apiToken": "******", "clientSecret":"******"})"},
      {R"({"cookie":["a","b"],"n":"password"})", R"({"cookie":["******"],"n":"password"})"},
      {R"({"password":"cut in the mid)", R"({"password":"******")"},
      {R"({"plain":"value"})", R"({"plain":"value"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecretsInJson(c.in), c.out) << c.in;

  MsgPacket p(BodyValue::json(json::parse(R"({"password":"p@ss"})")), ContentType::JSON,
              MsgPacketStatus::SEND_REQUEST, 1, "SET_WEBSITE");
  EXPECT_EQ(p.toString().find("p@ss"), std::string::npos);
}

TEST(MsgPacketTest, ReleaseFilePayloadIsIdempotent) {
  MsgPacket p;
  p.releaseFilePayload();
  p.releaseFilePayload();
  EXPECT_FALSE(p.filePayload);
  EXPECT_THROW(p.getDataStr(), StateError);
}

TEST(MsgPacketTest, ConvertToClassReadsTheBodyAsItIs) {
  auto packet = [](std::string body) {
    // Only data is set; contentType stays BYTE, because convertToClass does not look at it.
    MsgPacket p;
    p.data = std::make_shared<Bytes>(body.begin(), body.end());
    return p;
  };
  const MsgPacket answer = packet(R"({"fileName":"a\u003cb","filePath":7,"x":[[]]})");
  EXPECT_EQ(answer.dataView(), answer.getDataStr());
  FileDesc desc = answer.convertToClass<FileDesc>();
  EXPECT_EQ(desc.fileName, "a<b");
  EXPECT_EQ(desc.filePath, "7");
  EXPECT_EQ(packet("null").convertToClass<FileDesc>().fileName, std::nullopt);
  // A body that is not JSON (an empty one too) is refused, as parse() refuses it.
  EXPECT_THROW(packet("").convertToClass<FileDesc>(), json::JsonError);
  EXPECT_THROW(packet(R"({"fileName":[]})").convertToClass<FileDesc>(), json::JsonError);
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD,
  // instead of being refused.
  EXPECT_EQ(packet("{\"fileName\":\"\xff\"}").convertToClass<FileDesc>().fileName, "\xef\xbf\xbd");
  EXPECT_THROW(MsgPacket().dataView(), StateError);
}

}  // namespace
}  // namespace nivra
