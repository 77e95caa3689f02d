#include "protocol/socket_decode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/records/run_type.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "protocol/testing/packet_bytes.h"
#include "session/base/log.h"
#include "session/base/system_properties.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

using testing::bytesOf;
using testing::FakeCodecSession;
using testing::packetBytes;

class SocketDecodeTest : public ::testing::Test {
 protected:
  SocketDecodeTest()
      : pair_(testing::makeLoopbackPair()),
        session_(pair_.local.get()),
        budget_(std::make_shared<SocketPacketMemoryBudget>(32 << 20)),
        decoder_(executor_, control_, budget_) {}

  void send(const Bytes& b) { testing::writeAll(*pair_.peer, b); }
  bool decodeOne() { return testing::decodeOne(decoder_, session_, *pair_.local); }
  std::string decodeError() { return testing::decodeFailure(decoder_, session_, *pair_.local); }

  testing::LoopbackPair pair_;
  FakeCodecSession session_;
  testing::InlineExecutor executor_;
  testing::InlineExecutor control_;
  std::shared_ptr<SocketPacketMemoryBudget> budget_;
  SocketDecode decoder_;
};

TEST_F(SocketDecodeTest, DecodesAJsonPacket) {
  send(packetBytes(1, -2, "GET_WEBSITE", 0, bytesOf(R"({"a":"中"})")));
  ASSERT_TRUE(decodeOne());
  ASSERT_EQ(session_.packets.size(), 1u);
  const MsgPacket& p = *session_.packets[0];
  EXPECT_EQ(p.status, MsgPacketStatus::RESPONSE_SUCCESS);
  EXPECT_EQ(p.msgId, -2);
  EXPECT_EQ(p.methodStr, "GET_WEBSITE");
  EXPECT_EQ(p.contentType, ContentType::JSON);
  EXPECT_EQ(p.getDataStr(), R"({"a":"中"})");
  EXPECT_EQ(budget_->inUse(), p.dataLength);
  session_.releaseAll();
  EXPECT_EQ(budget_->inUse(), 0);
  EXPECT_EQ(executor_.jobs, 1);
  EXPECT_EQ(session_.receivedPacketCounter().load(), 1);
}

TEST_F(SocketDecodeTest, MalformedHeadersGiveTheirErrors) {
  struct Case {
    Bytes bytes;
    std::string error;
  } cases[] = {
      {{0x5F, 0, 0, 0, 0, 0, 1}, "Unknown protocol version"},
      {{0x5E, 2, 0, 0, 0, 0, 1}, "Unknown package status"},
      {{0x5E, 0xFF, 0, 0, 0, 0, 1}, "Unknown package status"},
      {{0x5E, 0, 0, 0, 0, 0, 0}, "Invalid socket packet method length: 0, expected 1..127"},
      {{0x5E, 0, 0, 0, 0, 0, 0xFF}, "Invalid socket packet method length: -1, expected 1..127"},
      {{0x5E, 0, 0, 0, 0, 0, 0x80}, "Invalid socket packet method length: -128, expected 1..127"},
      {{0x5E, 0, 0, 0, 0, 0, 1, 'M', 0xFF, 0xFF, 0xFF, 0xFF, 0},
       "Invalid JSON socket packet data length: -1, expected 0..33554432"},
      {packetBytes(0, 1, "M", 3, {}, 33554433),
       "Invalid HTML socket packet data length: 33554433, expected 0..33554432"},
      {packetBytes(0, 1, "M", 1, {}, 536870913),
       "Invalid FILE socket packet data length: 536870913, expected 0..536870912"},
      {packetBytes(0, 1, "M", 1, {}, 39),
       "Invalid FILE socket packet data length: 39, expected 40..536870912"},
  };
  for (const auto& c : cases) {
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    testing::InlineExecutor ex;
    auto budget = std::make_shared<SocketPacketMemoryBudget>(32 << 20);
    SocketDecode decoder(ex, budget);
    testing::writeAll(*pair.peer, c.bytes);
    EXPECT_EQ(testing::decodeFailure(decoder, session, *pair.local), c.error);
    EXPECT_TRUE(session.packets.empty());
    decoder.close();
    EXPECT_EQ(budget->inUse(), 0);
  }
}

TEST_F(SocketDecodeTest, UnlistedContentTypeDecodesAsByte) {
  for (uint8_t type : {0x06, 0x7F, 0x80}) send(packetBytes(0, 1, "X", type, {1, 2}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(decodeOne());
  for (const auto& p : session_.packets) EXPECT_EQ(p->contentType, ContentType::BYTE);
}

TEST_F(SocketDecodeTest, StreamSplitAtEveryOffsetDecodesTheSame) {
  Bytes first = packetBytes(0, 77, "HTTP_METHOD", 0, bytesOf(R"({"uri":"/index"})"));
  Bytes second = packetBytes(3, 78, "SERVICE", 0xFF, {9, 8, 7});
  Bytes stream = first;
  stream.insert(stream.end(), second.begin(), second.end());
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    testing::InlineExecutor ex;
    SocketDecode decoder(ex, std::make_shared<SocketPacketMemoryBudget>(1 << 20));
    testing::writeAll(*pair.peer, Bytes(stream.begin(), stream.begin() + cut));
    // Take in what has arrived so far without waiting for more.
    testing::waitReadable(*pair.local, std::chrono::seconds(5));
    for (int i = 0; i < 8; ++i) decoder.doDecode(session);
    testing::writeAll(*pair.peer, Bytes(stream.begin() + cut, stream.end()));
    while (session.packets.size() < 2) {
      ASSERT_TRUE(testing::decodeOne(decoder, session, *pair.local)) << cut;
    }
    ASSERT_EQ(session.packets.size(), 2u) << cut;
    EXPECT_EQ(session.packets[0]->msgId, 77);
    EXPECT_EQ(session.packets[0]->getDataStr(), R"({"uri":"/index"})");
    EXPECT_EQ(session.packets[1]->status, MsgPacketStatus::RESPONSE_ERROR);
    EXPECT_EQ(*session.packets[1]->data, (Bytes{9, 8, 7}));
  }
}

TEST_F(SocketDecodeTest, ByteAtATimeCompletesOnlyOnTheLastByte) {
  Bytes packet = packetBytes(0, 5, "PLUGIN_START", 0, bytesOf("{}"));
  for (size_t i = 0; i < packet.size(); ++i) {
    send({packet[i]});
    ASSERT_TRUE(testing::waitReadable(*pair_.local, std::chrono::seconds(5)));
    bool done = decoder_.doDecode(session_);
    EXPECT_EQ(done, i + 1 == packet.size()) << i;
  }
  EXPECT_EQ(session_.packets.size(), 1u);
}

TEST_F(SocketDecodeTest, TwoPacketsInOneWrite) {
  Bytes both = packetBytes(0, 1, "A", 0, bytesOf("1"));
  Bytes second = packetBytes(0, 2, "B", 0, bytesOf("2"));
  both.insert(both.end(), second.begin(), second.end());
  send(both);
  ASSERT_TRUE(testing::waitReadable(*pair_.local, std::chrono::seconds(5)));
  ASSERT_TRUE(decoder_.doDecode(session_));
  EXPECT_EQ(session_.packets.size(), 1u);
  ASSERT_TRUE(decodeOne());
  ASSERT_EQ(session_.packets.size(), 2u);
  EXPECT_EQ(session_.packets[1]->methodStr, "B");
}

TEST_F(SocketDecodeTest, ControlPacketsGoToTheControlExecutor) {
  send(packetBytes(0, 1, "HTTP_METHOD", 0xFF, {}));     // the probe
  send(packetBytes(0, 2, "INIT_CONNECT", 0xFF, {1}));   // any body
  send(packetBytes(0, 3, "HTTP_METHOD", 0xFF, {1}));    // not a probe
  send(packetBytes(0, 4, "HTTP_METHOD", 0, bytesOf("{}")));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(decodeOne());
  EXPECT_EQ(control_.jobs, 2);
  EXPECT_EQ(executor_.jobs, 2);
  EXPECT_EQ(session_.packets[0]->dataLength, 0);
  EXPECT_EQ(budget_->inUse(), 1 + 1 + 2);  // the empty probe reserved nothing
}

TEST_F(SocketDecodeTest, InitConnectSetsTheLogLabel) {
  send(packetBytes(0, 1, "INIT_CONNECT", 0, bytesOf("not json")));
  ASSERT_TRUE(decodeOne());
  EXPECT_FALSE(session_.label);
  send(packetBytes(0, 2, "INIT_CONNECT", 0, bytesOf(R"({"shortName":"vaultkeep","x":1})")));
  ASSERT_TRUE(decodeOne());
  EXPECT_EQ(session_.label, "vaultkeep");
  EXPECT_EQ(session_.packets.size(), 2u);
}

TEST_F(SocketDecodeTest, PeerClosingMidBodyEndsTheSession) {
  Bytes p = packetBytes(0, 1, "HTTP_METHOD", 0, bytesOf(std::string(100, 'x')));
  send(Bytes(p.begin(), p.begin() + 40));
  pair_.peer->close();
  EXPECT_EQ(decodeError(), "connect closed");
  EXPECT_EQ(budget_->inUse(), 100);
  decoder_.close();
  EXPECT_EQ(budget_->inUse(), 0);
}

TEST_F(SocketDecodeTest, ClosedDecoderRefusesNewPackets) {
  decoder_.close();
  send(packetBytes(0, 1, "HTTP_METHOD", 0, bytesOf("{}")));
  EXPECT_EQ(decodeError(), "Socket decoder is closed");
  EXPECT_EQ(budget_->inUse(), 0);
}

TEST_F(SocketDecodeTest, MemoryBudgetRefusal) {
  auto small = std::make_shared<SocketPacketMemoryBudget>(10);
  testing::InlineExecutor ex;
  SocketDecode decoder(ex, small);
  send(packetBytes(0, 1, "M", 0, bytesOf(std::string(11, 'x'))));
  EXPECT_EQ(testing::decodeFailure(decoder, session_, *pair_.local),
            "Socket packet memory budget exceeded: requested 11 bytes, available budget 10 bytes");
}

TEST_F(SocketDecodeTest, FileBodiesReserveAtMostTwoBuffers) {
  for (int32_t length : {100, 1000000}) {
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    testing::InlineExecutor ex;
    auto budget = std::make_shared<SocketPacketMemoryBudget>(32 << 20);
    SocketDecode decoder(ex, budget);
    testing::writeAll(*pair.peer, packetBytes(0, 1, "HTTP_FILE", 1, {}, length));
    testing::waitReadable(*pair.local, std::chrono::seconds(5));
    for (int i = 0; i < 3; ++i) decoder.doDecode(session);
    EXPECT_EQ(budget->inUse(), std::min<int64_t>(length, 131112));
    decoder.close();
    EXPECT_EQ(budget->inUse(), 0);
  }
}

TEST_F(SocketDecodeTest, RefusedDispatchGivesTheReservationBack) {
  testing::RefusingExecutor refusing;
  SocketDecode decoder(refusing, budget_);
  send(packetBytes(0, 1, "M", 0, bytesOf("{}")));
  EXPECT_THROW(testing::decodeOne(decoder, session_, *pair_.local), std::runtime_error);
  EXPECT_EQ(budget_->inUse(), 0);
}

TEST_F(SocketDecodeTest, DevRunTypeLogsReceivedPacketsWithTheLabel) {
  std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "decode-log-");
  SystemProperties::set("user.dir", dir);
  LoggerUtil::resetForTests();
  LoggerUtil::getLogger("nivra.protocol.SocketDecode");
  RunType before = RunConstants::runType();
  RunConstants::setRunType(RunType::DEV);
  session_.label = "tomeweaver";
  for (int i = 1; i <= 3; ++i) send(packetBytes(0, i, "GET_WEBSITE", 0, bytesOf("{}")));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(decodeOne());
  RunConstants::setRunType(before);
  std::ifstream in(LoggerUtil::getLogFilePath());
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find(" INFO [tomeweaver] receive <<< 3 MsgPacket{contentType=JSON, "
                           "status=send_request, methodStr=GET_WEBSITE, data={}, dataLength=2}\n"),
            std::string::npos)
      << all.str();
  LoggerUtil::resetForTests();
  SystemProperties::clear("user.dir");
  TempFiles::removeTree(dir);
}

}  // namespace
}  // namespace nivra
