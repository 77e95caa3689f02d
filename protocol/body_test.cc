/*
 * Checks the converters directly and then through MsgPacket. Sample serves as a record with an
 * optional and a plain field, and NIVRA_RECORD makes it usable for writing and reading JSON. Most
 * results are turned into strings through str(), so that a mismatch prints readable text.
 */
#include "protocol/body.h"

#include <gtest/gtest.h>

#include "protocol/msg_packet.h"
#include "session/base/errors.h"

namespace nivra {
namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Sample {
  std::optional<std::string> name;
  int32_t count = 0;
};
NIVRA_RECORD(Sample, name, count)

TEST(BodyTest, ConvertersByContentType) {
  // The temporary unique_ptr lives to the end of the full expression, so the cast still sees a
  // live converter.
  EXPECT_NE(dynamic_cast<JsonConvertMsgBody*>(getConvertMsgBody(ContentType::JSON).get()), nullptr);
  EXPECT_NE(dynamic_cast<ByteConvertMsgBody*>(getConvertMsgBody(ContentType::BYTE).get()), nullptr);
  for (ContentType t : {ContentType::HTML, ContentType::XML, ContentType::IMAGE_SVG_XML}) {
    EXPECT_NE(dynamic_cast<StringConvertMsgBody*>(getConvertMsgBody(t).get()), nullptr);
  }
  EXPECT_EQ(getConvertMsgBody(ContentType::SQL), nullptr);
  EXPECT_EQ(getConvertMsgBody(ContentType::FILE), nullptr);
}

TEST(BodyTest, JsonBodiesAreHtmlSafe) {
  JsonConvertMsgBody c;
  EXPECT_EQ(str(c.toByteBuffer(BodyValue::record(Sample{"a<b", 2}))),
            "{\"name\":\"a\\u003cb\",\"count\":2}");
  EXPECT_EQ(str(c.toByteBuffer(BodyValue())), "null");
  // A text becomes a quoted JSON string, with "=" and the single quotes escaped too.
  EXPECT_EQ(str(c.toByteBuffer(BodyValue::text("x='1'"))), "\"x\\u003d\\u00271\\u0027\"");
  // Reading decodes the escape, so the round trip gives "<" back.
  auto back = JsonConvertMsgBody::toObj<Sample>(c.toByteBuffer(BodyValue::record(Sample{"a<b", 2})));
  EXPECT_EQ(back.name, "a<b");
  EXPECT_EQ(back.count, 2);
}

TEST(BodyTest, TextAndByteBodies) {
  StringConvertMsgBody s;
  // Text bodies keep their markup as it is, unlike JSON ones.
  EXPECT_EQ(str(s.toByteBuffer(BodyValue::text("<h1>中文</h1>"))), "<h1>中文</h1>");
  EXPECT_THROW(s.toByteBuffer(BodyValue()), ArgumentError);
  ByteConvertMsgBody b;
  EXPECT_EQ(b.toByteBuffer(BodyValue::bytes({1, 2, 0xFF})), (Bytes{1, 2, 0xFF}));
  EXPECT_THROW(b.toByteBuffer(BodyValue::text("x")), ArgumentError);
  EXPECT_THROW(b.toByteBuffer(BodyValue()), ArgumentError);
}

TEST(BodyTest, PacketBodyAccessors) {
  MsgPacket p(BodyValue::text("博客设置"), ContentType::HTML, MsgPacketStatus::RESPONSE_SUCCESS, 1,
              "HTTP_METHOD");
  EXPECT_EQ(p.getDataStr(), "博客设置");
  MsgPacket j(BodyValue::record(Sample{"n", 5}), ContentType::JSON,
              MsgPacketStatus::RESPONSE_SUCCESS, 1, "GET_WEBSITE");
  EXPECT_EQ(j.convertToClass<Sample>().count, 5);
  // HTML keeps the text as given, so the broken JSON reaches the packet and fails at
  // convertToClass, not at construction.
  MsgPacket bad(BodyValue::text("{not json"), ContentType::HTML, MsgPacketStatus::RESPONSE_SUCCESS,
                1, "X");
  EXPECT_THROW(bad.convertToClass<Sample>(), std::exception);
}

}  // namespace
}  // namespace nivra
