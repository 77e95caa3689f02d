/*
 * Checks what SocketEncode puts on the wire, when it refuses a packet and how it waits on a
 * channel that takes nothing. Loopback sockets show the actual bytes and a connection that is
 * really full, while a scripted channel decides how much each write takes. The back-off tests use
 * a fake clock that the sleeper moves, so five seconds pass without real waiting and the parks can
 * be added up.
 */
#include "protocol/socket_encode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/records/run_type.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "session/base/log.h"
#include "session/base/testing/fake_time.h"
#include "session/base/system_properties.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

using testing::errorOf;

using testing::FakeCodecSession;

// A clock that only moves when the sleeper parks.
struct FakeTime {
  // Must stay declared before the sleeper, whose initialiser uses it: members are initialised in
  // declaration order.
  testing::FakeClock clock;
  testing::FakeSleeper sleeper{clock};
};

// A channel whose writes take what a script says (0 = nothing now).
struct ScriptedChannel : Channel {
  std::vector<long> script;  // consumed front to back; empty: take nothing
  size_t next = 0;
  Bytes written;
  long read(uint8_t*, size_t) override { return 0; }
  long write(const uint8_t* b, size_t n) override {
    // Each call uses up one entry, capped at n: 1 << 20 against a 23-byte header takes 23 and the
    // rest is dropped. Two such entries let through one ordinary packet, header and body.
    long take = next < script.size() ? script[next++] : 0;
    take = std::min<long>(take, static_cast<long>(n));
    written.insert(written.end(), b, b + take);
    return take;
  }
  bool isOpen() const override { return true; }
  void close() override {}
};

// The body is a JSON string, so its two quotes add to bodyChars: 298 gives 300 bytes. The
// 11-character method makes the header 12 + 11 = 23 bytes.
MsgPacket jsonPacket(size_t bodyChars, int32_t msgId = 258) {
  return MsgPacket(BodyValue::json(json::Json(std::string(bodyChars, 'x'))), ContentType::JSON,
                   MsgPacketStatus::SEND_REQUEST, msgId, "GET_WEBSITE");
}

TEST(SocketEncodeTest, WritesHeaderAndBodyOverLoopback) {
  auto pair = testing::makeLoopbackPair();
  FakeCodecSession session(pair.local.get());
  SocketEncode encoder;
  MsgPacket p = jsonPacket(298);  // 300 body bytes with the quotes
  encoder.doEncode(session, p);
  Bytes got = testing::readUpTo(*pair.peer, 23 + 300);
  ASSERT_EQ(got.size(), 323u);
  Bytes header(got.begin(), got.begin() + 23);
  // The id 258 is 0x0102 and goes out low byte first as 02 01 00 00, followed by the method
  // length. The data length 300, 0x012C, becomes 2C 01 00 00 in the same way.
  Bytes expected = {0x5E, 0x00, 0x02, 0x01, 0x00, 0x00, 11};
  for (char c : std::string("GET_WEBSITE")) expected.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x2C, 0x01, 0x00, 0x00, 0x00}) expected.push_back(b);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(got[23], '"');
  EXPECT_EQ(session.sentPacketCounter().load(), 1);
  EXPECT_EQ(session.selectorImpl.registrations, 1);
}

TEST(SocketEncodeTest, RefusedBeforeAnyByteIsWritten) {
  ScriptedChannel channel;
  channel.script = {1 << 20, 1 << 20};
  FakeCodecSession session(&channel);
  SocketEncode encoder;
  // Set after the encoder exists, so the refusal also shows that the limit is not fixed at
  // construction.
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "100");
  MsgPacket big = jsonPacket(200);
  std::string text;
  try {
    encoder.doEncode(session, big);
  } catch (const SendRefusedError& e) {
    text = e.what();
  }
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
  EXPECT_EQ(text, "Invalid JSON socket packet data length: 202, expected 0..100");

  for (std::string method : {std::string(), std::string(128, 'M')}) {
    MsgPacket p(BodyValue::bytes({}), ContentType::BYTE, MsgPacketStatus::SEND_REQUEST, 1, method);
    EXPECT_THROW(encoder.doEncode(session, p), SendRefusedError) << method.size();
  }
  EXPECT_TRUE(channel.written.empty());
  EXPECT_EQ(session.sentPacketCounter().load(), 0);

  // The encoder is still usable afterwards.
  MsgPacket ok = jsonPacket(3);
  // Needs both script entries, one for the header and one for the body. Had a refused send used
  // one up, this send would stall.
  encoder.doEncode(session, ok);
  EXPECT_EQ(channel.written.size(), 12u + 11 + 5);
}

TEST(SocketEncodeTest, ClosedSessionOrSelector) {
  ScriptedChannel channel;
  FakeCodecSession session(&channel);
  SocketEncode encoder;
  MsgPacket p = jsonPacket(1);
  session.closed = true;
  EXPECT_THROW(encoder.doEncode(session, p), ClosedChannelError);
  // Reopened so that the closed selector is the only reason left for the second refusal.
  session.closed = false;
  session.selectorImpl.open = false;
  EXPECT_THROW(encoder.doEncode(session, p), ClosedSelectorError);
  EXPECT_TRUE(channel.written.empty());
}

TEST(SocketEncodeTest, BackoffDoublesUpToTenMsAndTheDeadlineHolds) {
  FakeTime time;
  ScriptedChannel channel;  // never takes anything
  SocketEncode encoder(time.clock, time.sleeper);
  MsgPacket p = jsonPacket(10);
  FakeCodecSession session(&channel);
  EXPECT_EQ(errorOf([&] { encoder.doEncode(session, p); }),
            "Socket write exceeded the 5000 ms deadline");
  // The first four parks use 1 + 2 + 4 + 8 = 15 ms. The other 4985 ms are 498 parks of 10 and a
  // last one of 5.
  std::vector<int64_t> parks = time.sleeper.parks();
  ASSERT_GE(parks.size(), 6u);
  std::vector<int64_t> first(parks.begin(), parks.begin() + 6);
  EXPECT_EQ(first, (std::vector<int64_t>{1000000, 2000000, 4000000, 8000000, 10000000, 10000000}));
  int64_t total = 0;
  for (int64_t n : parks) total += n;
  EXPECT_EQ(total, 5000000000LL);  // the last park is cut to the deadline
}

TEST(SocketEncodeTest, ProgressResetsBackoffButNotTheDeadline) {
  FakeTime time;
  ScriptedChannel channel;
  // Three writes that take nothing park for 1, 2 and 4 ms, then 5 header bytes go and the next
  // wait starts at 1 again. Past its end the script takes nothing, so the send still fails 5000 ms
  // after its start, not after the progress.
  channel.script = {0, 0, 0, 5, 0, 0};  // header of 12 + 11 bytes trickles in
  SocketEncode encoder(time.clock, time.sleeper);
  MsgPacket p = jsonPacket(10);
  FakeCodecSession session(&channel);
  EXPECT_THROW(encoder.doEncode(session, p), TimeoutError);
  std::vector<int64_t> parks = time.sleeper.parks();
  std::vector<int64_t> first(parks.begin(), parks.begin() + 5);
  EXPECT_EQ(first, (std::vector<int64_t>{1000000, 2000000, 4000000, 1000000, 2000000}));
  int64_t total = 0;
  for (int64_t n : parks) total += n;
  EXPECT_EQ(total, 5000000000LL);
}

TEST(SocketEncodeTest, InterruptedWhileWaiting) {
  FakeTime time;
  // Set before the send because the test has one thread: the first write takes nothing, and the
  // wait that follows meets the interrupt.
  ThreadInterrupts::interrupt(std::this_thread::get_id());
  ScriptedChannel channel;
  SocketEncode encoder(time.clock, time.sleeper);
  MsgPacket p = jsonPacket(10);
  FakeCodecSession session(&channel);
  EXPECT_EQ(errorOf([&] { encoder.doEncode(session, p); }),
            "Interrupted while waiting for socket write progress");
}

TEST(SocketEncodeTest, StalledPeerOverLoopbackEndsInTheDeadline) {
  auto pair = testing::makeLoopbackPair();
  testing::shrinkBuffers(*pair.local, 4096);
  testing::shrinkBuffers(*pair.peer, 4096);
  FakeTime time;
  SocketEncode encoder(time.clock, time.sleeper);
  FakeCodecSession session(pair.local.get());
  // At 8388610 body bytes this is under the default limit of 33554432, so the packet is not
  // refused but stalls, as nobody reads from the peer.
  MsgPacket p = jsonPacket(8 << 20);  // far more than the socket buffers hold
  EXPECT_EQ(errorOf([&] { encoder.doEncode(session, p); }),
            "Socket write exceeded the 5000 ms deadline");
}

TEST(SocketEncodeTest, DevRunTypeLogsSentPacketsWithoutSecrets) {
  std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "encode-log-");
  SystemProperties::set("user.dir", dir);
  LoggerUtil::resetForTests();
  LoggerUtil::getLogger("nivra.protocol.SocketEncode");
  RunType before = RunConstants::runType();
  RunConstants::setRunType(RunType::DEV);
  ScriptedChannel channel;
  // Four entries cover two packets, each with one header write and one body write.
  channel.script = {1 << 20, 1 << 20, 1 << 20, 1 << 20};
  FakeCodecSession session(&channel);
  session.label = "vaultkeep";
  SocketEncode encoder;
  MsgPacket first = jsonPacket(1);
  encoder.doEncode(session, first);
  MsgPacket second(BodyValue::json(json::parse(R"({"backupPassword":"s3cret"})")), ContentType::JSON,
                   MsgPacketStatus::SEND_REQUEST, 5, "SET_WEBSITE");
  encoder.doEncode(session, second);
  RunConstants::setRunType(before);
  std::ifstream in(LoggerUtil::getLogFilePath());
  std::stringstream all;
  all << in.rdbuf();
  // The 2 is the packet count after the second send, the bracketed label comes from the fake
  // session's logPrefix, and 27 is the byte length of the JSON as sent.
  EXPECT_NE(all.str().find(" INFO [vaultkeep] send >>> 2 MsgPacket{contentType=JSON, "
                           "status=send_request, methodStr=SET_WEBSITE, "
                           "data={\"backupPassword\":\"******\"}, dataLength=27}\n"),
            std::string::npos)
      << all.str();
  EXPECT_EQ(all.str().find("s3cret"), std::string::npos);
  LoggerUtil::resetForTests();
  SystemProperties::clear("user.dir");
  TempFiles::removeTree(dir);
}

TEST(SocketEncodeTest, WriteTimeoutMustBePositive) {
  FakeTime time;
  EXPECT_EQ(errorOf([&] { SocketEncode e(time.clock, time.sleeper, 0); }),
            "writeTimeoutNanos must be greater than zero");
}

TEST(SocketEncodeTest, FilePacketsMustStream) {
  SocketEncode encoder;
  MsgPacket p;
  p.contentType = ContentType::FILE;
  EXPECT_EQ(errorOf([&] { encoder.encodeBuffers(p); }),
            "FILE packets must use streaming socket encoding");
  ScriptedChannel channel;
  FakeCodecSession session(&channel);
  // A name of valid length leaves the absent payload as the reason for the refusal.
  p.methodStr = "HTTP_ATTACHMENT_FILE";
  EXPECT_EQ(errorOf([&] { encoder.doEncode(session, p); }), "FILE socket packet has no file payload");
}

TEST(SocketEncodeTest, ShortDataBufferIsRefused) {
  SocketEncode encoder;
  MsgPacket p = jsonPacket(3);
  // The body is 5 bytes with its quotes, so a header announcing 50 would promise bytes that never
  // follow.
  p.dataLength = 50;
  EXPECT_EQ(errorOf([&] { encoder.encodeBuffers(p); }),
            "Socket packet data length 50 exceeds the payload buffer capacity");
}

}  // namespace
}  // namespace nivra
