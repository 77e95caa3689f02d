/*
 * Drives SocketDecode over loopback connections and checks what reaches the session, which errors
 * come out and how many bytes the budgets hold at a given point. A test writes raw packet bytes on
 * the peer side, decodes them on the local side and reads the result from a fake session, which
 * holds back the packets' releases so that reserved bytes stay visible after decoding. Tests that
 * need a small budget, another executor or a fresh connection build their own decoder beside the
 * fixture's.
 */
#include "protocol/socket_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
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

  // The order matters: members are built from the top and destroyed from the bottom, so the
  // channel, the executors and the budget exist before the decoder that uses them and outlive it.
  testing::LoopbackPair pair_;
  FakeCodecSession session_;
  testing::InlineExecutor executor_;
  testing::InlineExecutor control_;
  std::shared_ptr<SocketPacketMemoryBudget> budget_;
  SocketDecode decoder_;
};

// The body is 9 characters but 11 bytes, as the Chinese character takes three in UTF-8; dataLength
// and the budget count bytes, so 11 stay reserved until releaseAll.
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

// Each case gets its own connection and decoder, since after a bad header the place of the next
// packet in the stream is unknown. The method length is a signed byte: 0xFF reads as -1 and 0x80
// as -128, so lengths from 128 up fall below the lower bound. In the last two cases the data
// length follows the one-byte method M: four 0xFF bytes give -1, and 39 is one short of the least
// a FILE body can have.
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

// The stream is 39 + 22 = 61 bytes, so cut runs from 1 to 60 and falls inside the stages of both
// packets and on the borders between them. At 39 the first packet is whole and the second has not
// begun.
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

// The packet has 12 fixed bytes, 12 of method and 2 of body: calls 1 to 25 return false, also
// where a stage ends, and call 26 returns true.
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
  // One call goes through all stages of the first packet and stops there. The second packet's
  // bytes stay for the next call, so a caller has to decode again even though the peer sends
  // nothing more.
  ASSERT_TRUE(decoder_.doDecode(session_));
  EXPECT_EQ(session_.packets.size(), 1u);
  ASSERT_TRUE(decodeOne());
  ASSERT_EQ(session_.packets.size(), 2u);
  EXPECT_EQ(session_.packets[1]->methodStr, "B");
}

// What makes a probe is the method, the type 0xFF and an empty body together: the third packet
// differs by one body byte and goes to the ordinary executor.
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

// The packet is 12 + 11 + 100 = 123 bytes and 40 are sent, which leaves 17 bytes of body. The full
// 100 are reserved when the body begins, not as it arrives, and a failed decode keeps them until
// close.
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

// A body too large to keep is read past; only its own request fails, and the packet
// behind it is decoded as usual.
TEST_F(SocketDecodeTest, OversizedBodiesAreReadPastAndRefusedAlone) {
  // The first body can never fit a budget of 10, so waiting for room would not end. The second has
  // a budget of 64 MiB, well above its length, so that the configured maximum of 32 MiB is what
  // refuses it. The third is one byte over the 512 MiB allowed for a FILE body.
  struct Case {
    uint8_t type;
    int64_t length;
    int64_t budget;
    std::string reason;
  } cases[] = {
      {0, 11, 10,
       "Socket packet memory budget exceeded: requested 11 bytes, available budget 10 bytes"},
      {3, 33554433, 64 << 20,
       "Invalid HTML socket packet data length: 33554433, expected 0..33554432"},
      {1, 536870913, 32 << 20,
       "Invalid FILE socket packet data length: 536870913, expected 0..536870912"},
  };
  for (const auto& c : cases) {
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    testing::InlineExecutor ex;
    auto budget = std::make_shared<SocketPacketMemoryBudget>(c.budget);
    SocketDecode decoder(ex, budget);
    std::thread writer([&] {
      testing::writeAll(*pair.peer, packetBytes(0, 7, "M", c.type, {}, c.length));
      Bytes chunk(1 << 20, 'x');
      for (int64_t left = c.length; left > 0;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
        testing::writeAll(*pair.peer, Bytes(chunk.begin(), chunk.begin() + static_cast<long>(n)));
        left -= static_cast<int64_t>(n);
      }
      testing::writeAll(*pair.peer, packetBytes(0, 8, "N", 0, bytesOf("{}")));
    });
    // The first call ends with the refused packet and the second with the kept one: reading past a
    // body also counts as a completed decode.
    ASSERT_TRUE(testing::decodeOne(decoder, session, *pair.local, 60000)) << c.reason;
    ASSERT_TRUE(testing::decodeOne(decoder, session, *pair.local, 60000)) << c.reason;
    writer.join();
    ASSERT_EQ(session.refused.size(), 1u) << c.reason;
    EXPECT_EQ(session.refused[0].first, 7);
    EXPECT_EQ(session.refused[0].second, c.reason);
    ASSERT_EQ(session.packets.size(), 1u);
    EXPECT_EQ(session.packets[0]->msgId, 8);
    session.releaseAll();
    EXPECT_EQ(budget->inUse(), 0);
  }
}

// A body that does not fit now waits until earlier packets give their bytes back.
TEST_F(SocketDecodeTest, ABodyThatDoesNotFitWaitsForTheBudget) {
  auto budget = std::make_shared<SocketPacketMemoryBudget>(100);
  testing::InlineExecutor ex;
  SocketDecode decoder(ex, budget);
  send(packetBytes(0, 1, "M", 0, Bytes(60, 'a')));
  send(packetBytes(0, 2, "M", 0, Bytes(60, 'b')));
  ASSERT_TRUE(testing::decodeOne(decoder, session_, *pair_.local));
  EXPECT_EQ(budget->inUse(), 60);
  std::atomic<bool> second{false};
  std::thread reader([&] { second = testing::decodeOne(decoder, session_, *pair_.local); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(second.load());  // paused, not failed
  // Copied out before the call, because the release lets the reader go on at once and add to the
  // session's records while the call may still be running.
  auto firstRelease = session_.releases.at(0);
  firstRelease();
  reader.join();
  EXPECT_TRUE(second.load());
  EXPECT_EQ(budget->inUse(), 60);
}

TEST_F(SocketDecodeTest, ClosingEndsAWaitForBudget) {
  auto budget = std::make_shared<SocketPacketMemoryBudget>(100);
  // The test takes the whole budget itself, so the decoder cannot get its 60 bytes. The 100 still
  // in use at the end show that the broken-off wait gave back nothing it had not reserved.
  ASSERT_TRUE(budget->tryReserve(100));
  testing::InlineExecutor ex;
  SocketDecode decoder(ex, budget);
  send(packetBytes(0, 1, "M", 0, Bytes(60, 'a')));
  std::string error;
  std::thread reader([&] { error = testing::decodeFailure(decoder, session_, *pair_.local); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  decoder.close();
  reader.join();
  EXPECT_EQ(error, "Socket decoder is closed");
  EXPECT_EQ(budget->inUse(), 100);
}

// With a session that limits work in hand, a request handed to the executor moves
// its bytes out of the reading budget; one that finds no room is answered busy.
TEST_F(SocketDecodeTest, RequestsAtWorkLeaveTheReadingBudgetAndTheRestAreAnsweredBusy) {
  auto budget = std::make_shared<SocketPacketMemoryBudget>(100);
  // Holds two jobs until runAll, so ids 1 and 2 fill it and move 2 * 40 = 80 bytes to the work
  // budget. Left in the reading budget of 100, those 80 would keep the 90-byte body waiting for
  // ever.
  testing::BoundedQueueExecutor pool(2);
  testing::InlineExecutor control;
  SocketDecode decoder(pool, control, budget);
  session_.limitWork = true;
  for (int id = 1; id <= 3; ++id) send(packetBytes(0, id, "M", 0, Bytes(40, 'r')));
  // 80 bytes are at work, yet a 90-byte body behind them is still read (the pool is
  // full, so it too is answered busy).
  send(packetBytes(0, 9, "M", 0, Bytes(90, 'a')));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(testing::decodeOne(decoder, session_, *pair_.local));
  EXPECT_EQ(session_.busy, (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(decoder.workBudget()->inUse(), 80);
  pool.runAll();
  session_.releaseAll();
  EXPECT_EQ(decoder.workBudget()->inUse(), 0);
  EXPECT_EQ(budget->inUse(), 0);
}

// No body bytes are sent, so the figures show what is reserved up front: 100 and 1000000 in full,
// and 1048576, the size of the ring, for 3000000.
TEST_F(SocketDecodeTest, FileBodiesReserveAtMostTheReceiversRing) {
  for (int32_t length : {100, 1000000, 3000000}) {
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    testing::InlineExecutor ex;
    auto budget = std::make_shared<SocketPacketMemoryBudget>(32 << 20);
    SocketDecode decoder(ex, budget);
    testing::writeAll(*pair.peer, packetBytes(0, 1, "HTTP_FILE", 1, {}, length));
    testing::waitReadable(*pair.local, std::chrono::seconds(5));
    for (int i = 0; i < 3; ++i) decoder.doDecode(session);
    EXPECT_EQ(budget->inUse(), std::min<int64_t>(length, 1048576));
    decoder.close();
    EXPECT_EQ(budget->inUse(), 0);
  }
}

// The executor throws instead of taking the job. The exception reaches the caller of the decode,
// and the 2 bytes are given back on the way without the session or close taking part.
TEST_F(SocketDecodeTest, RefusedDispatchGivesTheReservationBack) {
  testing::RefusingExecutor refusing;
  SocketDecode decoder(refusing, budget_);
  send(packetBytes(0, 1, "M", 0, bytesOf("{}")));
  EXPECT_THROW(testing::decodeOne(decoder, session_, *pair_.local), std::runtime_error);
  EXPECT_EQ(budget_->inUse(), 0);
}

TEST_F(SocketDecodeTest, DevRunTypeLogsReceivedPacketsWithTheLabel) {
  std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "decode-log-");
  // Set before the logger is reset and fetched again, so that the log file is created under the
  // test's own directory.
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
