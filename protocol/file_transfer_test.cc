// FILE packets end to end over loopback: the encoder streaming a file, the decoder
// receiving it into a private temporary directory, and the frame errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "protocol/testing/packet_bytes.h"
#include "session/base/security.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::FakeCodecSession;
using testing::fileFrame;
using testing::packetBytes;

// The MD5 of the five bytes "hello". Frames with other content also carry it where the test must
// fail before the checksum is compared.
constexpr const char* kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";

// Joins both ends of a loopback connection: tests send on pair_.peer, and the decoder reads from
// pair_.local. The budgets are shared with the decoder, so a test can see what is still reserved
// after a packet is released or refused.
class FileTransferTest : public ::testing::Test {
 protected:
  // TMPDIR is pointed at an empty directory, so that the entries found there are the receiver's
  // own. Source files go into work_, one level up, where they do not disturb that count.
  void SetUp() override {
    work_ = TempFiles::createDirectory(TempFiles::systemTempDir(), "file-transfer-");
    tmp_ = work_ + "/tmp";
    fs::create_directory(tmp_);
    // Copied because setenv below may invalidate the pointer from getenv. An unset variable is
    // remembered as an empty string, and TearDown then unsets it again.
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    pair_ = testing::makeLoopbackPair();
    session_ = std::make_unique<FakeCodecSession>(pair_.local.get());
    // 32 MiB of memory and 1 GiB of files, ample for the tests that are not about budgets.
    memory_ = std::make_shared<SocketPacketMemoryBudget>(32 << 20);
    sessionFiles_ = std::make_shared<SocketPacketFileBudget>(1 << 30);
    globalFiles_ = std::make_shared<SocketPacketFileBudget>(1 << 30);
    makeDecoder();
  }
  void TearDown() override {
    // The decoder goes first, while TMPDIR and the directory tree it may still have files in are
    // in place.
    decoder_.reset();
    if (oldTmp_.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    TempFiles::removeTree(work_);
  }
  // Passes the budgets the members hold at this moment. A test that replaces a budget must call
  // this again, or the decoder goes on with the earlier one.
  void makeDecoder() {
    decoder_ = std::make_unique<SocketDecode>(executor_, executor_, memory_, sessionFiles_,
                                              globalFiles_);
  }
  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = work_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  size_t tempEntries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
  }
  // Meant for after the packets are released or the decoder is closed; until then a received file
  // rightly holds its reservation and its directory.
  void expectEverythingGivenBack() const {
    EXPECT_EQ(tempEntries(), 0u);
    EXPECT_EQ(memory_->inUse(), 0);
    EXPECT_EQ(sessionFiles_->inUse(), 0);
    EXPECT_EQ(globalFiles_->inUse(), 0);
  }
  // Sends a FILE packet with a hand-made frame and returns the decoder's error text.
  std::string receiveError(const Bytes& frame, bool closeAfter = false) {
    testing::writeAll(*pair_.peer, packetBytes(1, 9, "HTTP_FILE", 1, frame));
    if (closeAfter) pair_.peer->close();
    std::string error = testing::decodeFailure(*decoder_, *session_, *pair_.local);
    // Closed before returning, so that callers can check at once that the partial file and its
    // reservations are gone.
    decoder_->close();
    return error;
  }

  std::string work_, tmp_, oldTmp_;
  testing::LoopbackPair pair_;
  std::unique_ptr<FakeCodecSession> session_;
  testing::InlineExecutor executor_;
  std::shared_ptr<SocketPacketMemoryBudget> memory_;
  std::shared_ptr<SocketPacketFileBudget> sessionFiles_, globalFiles_;
  std::unique_ptr<SocketDecode> decoder_;
};

TEST_F(FileTransferTest, FileTravelsAndIsDeletedOnRelease) {
  std::string content;
  // 300000 bytes is more than one 65536-byte slot, so the digest runs on its own thread.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  std::string source = writeFile("备份.sql", content);
  MsgPacket packet(BodyValue::file(source), ContentType::FILE, MsgPacketStatus::RESPONSE_SUCCESS, 11,
                   "HTTP_ATTACHMENT_FILE");
  FakeCodecSession sender(pair_.peer.get());
  // The encoder needs a thread of its own: if the socket buffers fill up, it can go on only while
  // the decoder reads.
  std::thread t([&] { SocketEncode().doEncode(sender, packet); });
  ASSERT_TRUE(testing::decodeOne(*decoder_, *session_, *pair_.local));
  t.join();
  ASSERT_EQ(session_->packets.size(), 1u);
  auto& got = session_->packets[0];
  ASSERT_TRUE(got->filePayload);
  EXPECT_FALSE(got->data);
  // Compared after the join, when the encoder thread no longer uses the packet.
  EXPECT_EQ(got->dataLength, packet.dataLength);
  EXPECT_EQ(got->filePayload->getFileDesc().fileName, "备份.sql");
  std::string received = got->filePayload->getFile();
  // A result of 0 from rfind with start position 0 means that the name begins with the prefix.
  EXPECT_EQ(fs::path(received).parent_path().filename().string().rfind("nivra-plugin-file-", 0), 0u);
  // The directory must be open to its owner and nobody else, mode 0700.
  EXPECT_EQ((fs::status(fs::path(received).parent_path()).permissions() & fs::perms::all),
            fs::perms::owner_all);
  EXPECT_EQ(SecurityUtils::md5ByFile(received), SecurityUtils::md5(content));
  // The reservation lasts as long as the received packet, not just for the transfer.
  EXPECT_EQ(sessionFiles_->inUse(), 300000);
  session_->releaseAll();
  // A second release must be harmless; bytes given back twice would show up as a wrong count in
  // the budget checks below.
  session_->releaseAll();
  EXPECT_FALSE(fs::exists(received));
  expectEverythingGivenBack();
  EXPECT_TRUE(fs::exists(source));  // a sent file is never deleted
}

// With F at 0 there are no file bytes to wait for, so the receiver must finish on the metadata
// alone and still leave a real file of zero bytes. The frame is small enough to be sent without a
// second thread.
TEST_F(FileTransferTest, EmptyFileCompletesWithTheMetadata) {
  std::string source = writeFile("empty.txt", "");
  MsgPacket packet(BodyValue::file(source), ContentType::FILE, MsgPacketStatus::RESPONSE_SUCCESS, 1,
                   "HTTP_ATTACHMENT_FILE");
  FakeCodecSession sender(pair_.peer.get());
  SocketEncode().doEncode(sender, packet);
  ASSERT_TRUE(testing::decodeOne(*decoder_, *session_, *pair_.local));
  auto& got = session_->packets.at(0);
  EXPECT_EQ(got->filePayload->getFileLength(), 0);
  EXPECT_EQ(fs::file_size(got->filePayload->getFile()), 0u);
  session_->releaseAll();
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, UpperCaseChecksumIsAccepted) {
  std::string upper = kHelloMd5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  testing::writeAll(*pair_.peer, packetBytes(1, 9, "HTTP_FILE", 1,
                                             fileFrame(R"({"fileName":"h.txt"})", upper, "hello")));
  ASSERT_TRUE(testing::decodeOne(*decoder_, *session_, *pair_.local));
  // The sender's upper-case digits are turned into lower case before they are compared and stored.
  EXPECT_EQ(session_->packets.at(0)->filePayload->getChecksum(), kHelloMd5);
  session_->releaseAll();
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, FrameErrors) {
  // This description is 20 bytes long, so with "hello" the frame has 20 + 5 + 40 = 65 bytes.
  // Declaring 4 file bytes instead gives 64, which is the mismatch the second case expects.
  const std::string desc = R"({"fileName":"h.txt"})";
  struct Case {
    Bytes frame;
    std::string error;
  } cases[] = {
      {fileFrame(desc, std::string(32, '0'), "hello"), "FILE checksum mismatch"},
      {fileFrame(desc, kHelloMd5, "hello", 4),
       "Invalid FILE declared length: 4, frame payload length 65"},
      {fileFrame(R"({"fileName":"../x"})", kHelloMd5, "hello"),
       "Invalid FILE metadata: Invalid FILE name: ../x"},
      {fileFrame(R"({"fileName":"a"})", "zz" + std::string(30, '0'), "hello"),
       "Invalid FILE metadata: Invalid FILE checksum"},
  };
  // A frame whose description length field is 0 or 70000.
  for (int32_t l : {0, 70000}) {
    // A frame of 100 bytes leaves room for a description of at most 60. A length of 0 is below the
    // minimum of 1, and 70000 is above both that room and the general limit of 65536.
    Bytes frame(100, 0);
    putInt32BE(frame.data(), l);
    auto pair = testing::makeLoopbackPair();
    FakeCodecSession session(pair.local.get());
    SocketDecode decoder(executor_, executor_, memory_, sessionFiles_, globalFiles_);
    testing::writeAll(*pair.peer, packetBytes(1, 9, "HTTP_FILE", 1, frame));
    EXPECT_EQ(testing::decodeFailure(decoder, session, *pair.local),
              "Invalid FILE description length: " + std::to_string(l));
    decoder.close();
  }
  for (auto& c : cases) {
    // A refused frame can leave bytes unread in the stream, so every case starts with a new
    // connection and a new decoder.
    pair_ = testing::makeLoopbackPair();
    session_ = std::make_unique<FakeCodecSession>(pair_.local.get());
    makeDecoder();
    EXPECT_EQ(receiveError(c.frame), c.error);
    expectEverythingGivenBack();
  }
}

TEST_F(FileTransferTest, PeerClosingMidFileDeletesWhatWasWritten) {
  // Digested on the reading thread, and on a thread of its own.
  for (size_t size : {size_t{200000}, size_t{3000000}}) {
    // Data of these sizes fills at least 4 and at least 46 slots. With 16 slots in the ring, the
    // larger file has to reuse them.
    pair_ = testing::makeLoopbackPair();
    session_ = std::make_unique<FakeCodecSession>(pair_.local.get());
    makeDecoder();
    Bytes frame = fileFrame(R"({"fileName":"big.bin"})", kHelloMd5, std::string(size, 'x'));
    Bytes packet = packetBytes(1, 9, "HTTP_FILE", 1, frame);
    // The cut is shorter than the file, so the metadata arrives whole and the stream ends among
    // the file bytes. The checksum does not match this content, but it is never compared.
    packet.resize(packet.size() - 1000);  // the last bytes never come
    // Sent from another thread, because a packet this large may not fit the socket buffers before
    // the decoder starts to read.
    std::thread peer([&] {
      testing::writeAll(*pair_.peer, packet);
      pair_.peer->close();
    });
    std::string error = testing::decodeFailure(*decoder_, *session_, *pair_.local);
    peer.join();
    EXPECT_EQ(error, "FILE payload ended before its declared length") << size;
    decoder_->close();
    expectEverythingGivenBack();
  }
}

TEST_F(FileTransferTest, LargeFileWithTheWrongChecksumIsRefused) {
  std::string content;
  for (int i = 0; i < 3000000; ++i) content += static_cast<char>(i * 7);
  // A well-formed checksum of slightly different content. It passes the metadata check, so the
  // error can come only after the whole file has been received and digested.
  std::string wrong = SecurityUtils::md5(content + "!");
  Bytes packet = packetBytes(1, 9, "HTTP_FILE", 1, fileFrame(R"({"fileName":"l"})", wrong, content));
  std::thread peer([&] { testing::writeAll(*pair_.peer, packet); });
  std::string error = testing::decodeFailure(*decoder_, *session_, *pair_.local);
  peer.join();
  EXPECT_EQ(error, "FILE checksum mismatch");
  decoder_->close();
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, ClosingTheDecoderMidFileFromAnotherThreadDeletesWhatWasWritten) {
  std::string content(3000000, 'c');
  Bytes packet = packetBytes(1, 9, "HTTP_FILE", 1,
                             fileFrame(R"({"fileName":"c"})", SecurityUtils::md5(content), content));
  // Half the packet holds the complete metadata and about 1.5 million file bytes, so the receiver
  // has a partial file on disk and cannot finish it.
  packet.resize(packet.size() / 2);  // the rest comes only after the close
  testing::writeAll(*pair_.peer, packet);
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    try {
      // The flag ends the loop in case the closed decoder returns false instead of throwing. The
      // wait is limited to 5 ms so that the flag is looked at regularly.
      while (reading && !decoder_->doDecode(*session_)) {
        testing::waitReadable(*pair_.local, std::chrono::milliseconds(5));
      }
    } catch (const std::exception&) {
      // The closed decoder refuses to go on.
    }
  });
  // The reservation is made once the metadata has been parsed, so a count above zero shows that
  // the receiver has got as far as the file. The wait gives up after 1000 rounds of 5 ms, about
  // five seconds.
  for (int i = 0; i < 1000 && sessionFiles_->inUse() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(sessionFiles_->inUse(), 0);
  // As the session closes: the channel, then the decoder.
  pair_.local->close();
  decoder_->close();
  reading = false;
  // Joined before the checks, since the reader may still be inside doDecode when close() is
  // called.
  reader.join();
  EXPECT_TRUE(session_->packets.empty());
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, PeerClosingInTheMetadataIsConnectClosed) {
  Bytes frame = fileFrame(R"({"fileName":"h.txt"})", kHelloMd5, "hello");
  Bytes packet = packetBytes(1, 9, "HTTP_FILE", 1, frame);
  // The 20 missing bytes are more than the 5 file bytes, so the stream ends inside the metadata.
  // There the decoder's own read reports the end of the stream, which gives a different error from
  // an end among the file bytes.
  packet.resize(packet.size() - 20);
  testing::writeAll(*pair_.peer, packet);
  pair_.peer->close();
  std::string error = testing::decodeFailure(*decoder_, *session_, *pair_.local);
  EXPECT_EQ(error, "connect closed");
  decoder_->close();
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, GlobalBudgetRefusalGivesTheSessionBudgetBack) {
  // 600 bytes fit the session's 1000 but not the global 500. The session's share must not stay
  // reserved when the global budget refuses.
  sessionFiles_ = std::make_shared<SocketPacketFileBudget>(1000);
  globalFiles_ = std::make_shared<SocketPacketFileBudget>(500);
  makeDecoder();
  std::string content(600, 'q');
  EXPECT_EQ(receiveError(fileFrame(R"({"fileName":"q"})", SecurityUtils::md5(content), content)),
            "Global temporary FILE budget exceeded: requested 600 bytes, available budget 500 bytes");
  EXPECT_EQ(sessionFiles_->inUse(), 0);
  expectEverythingGivenBack();
}

TEST_F(FileTransferTest, SecondFileWaitsForTheFirstRelease) {
  sessionFiles_ = std::make_shared<SocketPacketFileBudget>(1000);
  makeDecoder();
  std::string content(600, 'r');
  Bytes packet = packetBytes(1, 1, "HTTP_FILE", 1,
                             fileFrame(R"({"fileName":"r"})", SecurityUtils::md5(content), content));
  testing::writeAll(*pair_.peer, packet);
  ASSERT_TRUE(testing::decodeOne(*decoder_, *session_, *pair_.local));
  // Without this release the second file would be refused, since 600 + 600 exceeds 1000.
  session_->releaseAll();  // the first packet is done with
  testing::writeAll(*pair_.peer, packet);
  ASSERT_TRUE(testing::decodeOne(*decoder_, *session_, *pair_.local));
  // Only the second file counts now; the first gave its 600 bytes back.
  EXPECT_EQ(sessionFiles_->inUse(), 600);
  // A third while the second is still held exceeds the session budget.
  EXPECT_EQ(receiveError(fileFrame(R"({"fileName":"r"})", SecurityUtils::md5(content), content)),
            "Socket session temporary FILE budget exceeded: requested 600 bytes, available budget "
            "1000 bytes");
  // The second packet was delivered before the decoder was closed, so its file and reservation
  // remain until the session releases it.
  session_->releaseAll();
  expectEverythingGivenBack();
}

// Truncates the file at the first wait for the socket, then lets the peer drain.
struct TruncatingSleeper : Sleeper {
  std::string path;
  // Set on the encoder's thread and read by the draining thread, hence atomic.
  std::atomic<bool> truncated{false};
  bool park(int64_t) override {
    // The exchange lets only the first wait truncate the file; later waits just sleep for a
    // millisecond, which gives the drain time to empty the socket.
    if (!truncated.exchange(true)) {
      EXPECT_EQ(::truncate(path.c_str(), 100000), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
};

TEST_F(FileTransferTest, FileEndingEarlyWhileSendingIsAnError) {
  // 4 MiB against buffers shrunk to 4096 bytes: the encoder must wait for the socket while most of
  // the file is still unsent. By then the checks made before streaming have passed, so the
  // shortened file is noticed only while it is being read.
  std::string source = writeFile("shrinks.bin", std::string(4 << 20, 's'));
  testing::shrinkBuffers(*pair_.peer, 4096);
  testing::shrinkBuffers(*pair_.local, 4096);
  MsgPacket packet(BodyValue::file(source), ContentType::FILE, MsgPacketStatus::RESPONSE_SUCCESS, 1,
                   "HTTP_ATTACHMENT_FILE");
  TruncatingSleeper sleeper;
  sleeper.path = source;
  SocketEncode encoder(Clock::system(), sleeper);
  FakeCodecSession sender(pair_.peer.get());
  std::atomic<bool> done{false};
  std::thread drain([&] {
    uint8_t buf[65536];
    while (!done) {
      // Nothing is read until the file has been cut, so the encoder is bound to fill the socket
      // and wait. After that the data is thrown away just to let it continue.
      if (sleeper.truncated) pair_.local->read(buf, sizeof buf);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string error;
  try {
    encoder.doEncode(sender, packet);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Set whether or not the encoder threw, since the drain loop has no other way to end and the
  // join would hang.
  done = true;
  drain.join();
  EXPECT_EQ(error, "FILE payload ended before its declared length");
}

}  // namespace
}  // namespace nivra
