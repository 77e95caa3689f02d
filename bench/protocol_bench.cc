// Protocol benchmarks. Each figure is printed next to a baseline measured in the same
// process, as a ratio; the program exits 0 whether or not a target is met (1 only
// when a measurement could not be made at all).
//
//   file_receive  a FILE packet (512 MiB; BENCH_FILE_MIB overrides) sent by a thread
//                 over a real loopback TCP connection and received by SocketDecode
//                 into a temporary file; baseline: OpenSSL MD5 over the same bytes
//                 read from disk. Also the peak resident memory the receive added, and
//                 the send end to end (file_send: from building the packet, which
//                 hashes the file, to the verified file at the receiver).
//   small_encode  MsgPacket construction + encodeBuffers of a ~200-byte JSON packet;
//                 baseline: memcpy of the same wire bytes.
//   small_decode  the same wire bytes fed from memory through SocketDecode with an
//                 inline executor; baseline: memcpy of the same wire bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/body.h"
#include "protocol/budgets.h"
#include "protocol/channel.h"
#include "protocol/codec_session.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "session/base/errors.h"
#include "session/base/system_properties.h"
#include "session/base/temp_files.h"

namespace {

using nivra::bench::Clock;
using nivra::bench::procStatusBytes;
using nivra::bench::resetPeakRss;
using nivra::bench::secondsSince;
constexpr int64_t kMiB = 1024 * 1024;

double mib(int64_t bytes) { return static_cast<double>(bytes) / kMiB; }

// ---- file data --------------------------------------------------------------------

void writeFully(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write failed: " + std::string(std::strerror(errno)));
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
}

// Streams `bytes` of xorshift output into a new file, one 1 MiB block at a time.
void createSourceFile(const std::string& path, int64_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::vector<uint64_t> block(kMiB / sizeof(uint64_t));
  uint64_t state = 0x243F6A8885A308D3ULL;
  int64_t left = bytes;
  try {
    while (left > 0) {
      for (auto& word : block) word = nivra::bench::nextXorshift(state);
      size_t n = static_cast<size_t>(std::min<int64_t>(left, kMiB));
      writeFully(fd, reinterpret_cast<const uint8_t*>(block.data()), n);
      left -= static_cast<int64_t>(n);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// MD5 of the file read in 64 KiB blocks (the receiver's buffer size); returns the
// seconds it took.
double md5File(const std::string& path, std::string* hexOut) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> buffer(65536);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  auto start = Clock::now();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      EVP_MD_CTX_free(ctx);
      ::close(fd);
      throw std::runtime_error("read failed");
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  double seconds = secondsSince(start);
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  if (hexOut) {
    static const char* kHex = "0123456789abcdef";
    hexOut->clear();
    for (unsigned i = 0; i < len; ++i) {
      hexOut->push_back(kHex[digest[i] >> 4]);
      hexOut->push_back(kHex[digest[i] & 15]);
    }
  }
  return seconds;
}

// ---- file_receive -----------------------------------------------------------------

int64_t fileBytesFromEnv() {
  int64_t mibCount = nivra::bench::mibFromEnv("BENCH_FILE_MIB", 512);
  // The frame (file + 40 + description) must stay within the 1 GiB packet bound.
  return std::clamp<int64_t>(mibCount, 1, 1023) * kMiB;
}

void benchFileReceive() {
  const int64_t fileBytes = fileBytesFromEnv();
  const int64_t budget = std::max<int64_t>(fileBytes, 536870912);
  nivra::SystemProperties::set("nivra.plugin.socket.maxFileDataLengthBytes", "1073741824");
  nivra::SystemProperties::set("nivra.plugin.socket.maxSessionTempFileBytes",
                               std::to_string(budget));
  nivra::SystemProperties::set("nivra.plugin.socket.maxGlobalTempFileBytes",
                               std::to_string(std::max<int64_t>(budget, 1073741824)));

  std::string dir = nivra::TempFiles::createDirectory(nivra::TempFiles::systemTempDir(),
                                                      "nivra-bench-");
  std::string source = dir + "/source.bin";
  struct Cleanup {
    std::string dir;
    ~Cleanup() { nivra::TempFiles::removeTree(dir); }
  } cleanup{dir};

  auto t = Clock::now();
  createSourceFile(source, fileBytes);
  double createSeconds = secondsSince(t);

  std::string sourceMd5;
  double md5Seconds = md5File(source, &sourceMd5);

  // The packet computes the MD5 of its file when it is built: not part of the receive.
  t = Clock::now();
  nivra::MsgPacket packet(nivra::BodyValue::file(source), nivra::ContentType::FILE,
                          nivra::MsgPacketStatus::RESPONSE_SUCCESS, 7, "HTTP_ATTACHMENT_FILE");
  double constructSeconds = secondsSince(t);

  nivra::testing::LoopbackPair pair = nivra::testing::makeLoopbackPair();
  nivra::testing::FakeCodecSession hostSession(pair.peer.get());
  nivra::testing::FakeCodecSession pluginSession(pair.local.get());
  nivra::testing::InlineExecutor executor;
  nivra::SocketDecode decoder(executor, nivra::SocketPacketMemoryBudget::forConnection());
  nivra::SocketEncode encoder;

  int64_t rssBefore = procStatusBytes("VmRSS:");
  int64_t hwmBefore = procStatusBytes("VmHWM:");
  bool peakReset = resetPeakRss();

  std::exception_ptr sendError;
  std::atomic<bool> sendDone{false};
  auto sendStart = Clock::now();
  std::thread sender([&] {
    try {
      encoder.doEncode(hostSession, packet);
    } catch (...) {
      sendError = std::current_exception();
    }
    sendDone = true;
  });

  std::optional<Clock::time_point> firstByte;
  bool complete = false;
  std::exception_ptr receiveError;
  try {
    pollfd p{pair.local->fd(), POLLIN, 0};
    for (;;) {
      int ready = ::poll(&p, 1, 30000);
      if (ready <= 0) throw std::runtime_error("no data for 30 s");
      if (!firstByte) firstByte = Clock::now();
      if (decoder.doDecode(pluginSession)) {
        complete = true;
        break;
      }
    }
  } catch (...) {
    receiveError = std::current_exception();
  }
  auto receiveEnd = Clock::now();
  if (!complete) pair.local->close();  // unblocks a sender waiting for room
  sender.join();

  int64_t hwmAfter = procStatusBytes("VmHWM:");
  int64_t peakAdded = peakReset ? hwmAfter - rssBefore : hwmAfter - hwmBefore;

  if (sendError) std::rethrow_exception(sendError);
  if (receiveError) std::rethrow_exception(receiveError);
  if (pluginSession.packets.size() != 1 || !pluginSession.packets[0]->filePayload) {
    throw std::runtime_error("the FILE packet was not delivered");
  }
  const auto& payload = *pluginSession.packets[0]->filePayload;
  if (payload.getFileLength() != fileBytes || payload.getChecksum() != sourceMd5) {
    throw std::runtime_error("the received file differs from the source");
  }
  std::string receivedFile = payload.getFile();
  pluginSession.releaseAll();  // deletes the received file and its directory
  pluginSession.packets.clear();
  struct stat st {};
  bool leftBehind = ::stat(receivedFile.c_str(), &st) == 0;

  // A second baseline pass after the receive; the faster one is the baseline.
  md5Seconds = std::min(md5Seconds, md5File(source, nullptr));

  double receiveSeconds = std::chrono::duration<double>(receiveEnd - *firstByte).count();
  double preSendSeconds = std::chrono::duration<double>(*firstByte - sendStart).count();
  double endToEndSeconds = std::chrono::duration<double>(receiveEnd - sendStart).count();
  double receiveRate = mib(fileBytes) / receiveSeconds;
  double md5Rate = mib(fileBytes) / md5Seconds;

  // The send end to end: the packet built (one MD5 of the file), the sender's checks
  // before its first byte (a second MD5, to refuse a file changed in between), and
  // the transfer until the receiver has the verified file.
  double sendSeconds = constructSeconds + endToEndSeconds;
  std::printf(
      "file_receive: %.0f MiB in %.2f s, %.0f MiB/s; md5 baseline %.0f MiB/s; ratio %.2f "
      "(target >= 0.90); peak RSS added %.1f MiB (target < 16)%s\n",
      mib(fileBytes), receiveSeconds, receiveRate, md5Rate, receiveRate / md5Rate,
      mib(peakAdded), peakReset ? "" : " [VmHWM delta: peak reset refused]");
  std::printf(
      "file_send: packet built to file received %.2f s, %.0f MiB/s; ratio to the md5 "
      "baseline %.2f (the file is hashed twice before its first byte, then streamed)\n",
      sendSeconds, mib(fileBytes) / sendSeconds, (mib(fileBytes) / sendSeconds) / md5Rate);
  std::printf(
      "file_receive details: source written in %.2f s; packet construction (md5 of the "
      "source) %.2f s; send start to first byte (sender's pre-send checks) %.2f s; "
      "send start to packet complete %.2f s, %.0f MiB/s; received file %s after release\n",
      createSeconds, constructSeconds, preSendSeconds, endToEndSeconds,
      mib(fileBytes) / endToEndSeconds, leftBehind ? "STILL PRESENT" : "deleted");
}

// ---- small packets ----------------------------------------------------------------

// Serves a byte range; each read gets everything it asks for.
class MemoryChannel : public nivra::Channel {
 public:
  explicit MemoryChannel(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void rewind() { pos_ = 0; }
  long read(uint8_t* buffer, size_t size) override {
    if (pos_ >= bytes_.size()) return -1;
    size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
  bool isOpen() const override { return true; }
  void close() override {}

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// Releases every packet at once and keeps nothing.
class ReleasingSession : public nivra::testing::FakeCodecSession {
 public:
  using FakeCodecSession::FakeCodecSession;
  void dispatchIfOpen(const std::shared_ptr<nivra::MsgPacket>& packet,
                      std::function<void()> release) override {
    benchmark::DoNotOptimize(packet.get());
    ++delivered;
    release();
  }
  int64_t delivered = 0;
};

// Runs `batch` (which handles `perBatch` packets) until at least `minSeconds` have
// passed; packets per second.
double packetsPerSecond(const std::function<void()>& batch, int64_t perBatch,
                        double minSeconds = 0.5) {
  batch();  // warm up
  int64_t packets = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    batch();
    packets += perBatch;
    elapsed = secondsSince(start);
  } while (elapsed < minSeconds);
  return static_cast<double>(packets) / elapsed;
}

nivra::json::Json sampleBody() {
  nivra::json::Json j = nivra::json::Json::object();
  j["uri"] = "/plugin/vaultkeep/backups?page=2&sort=created";
  j["method"] = "GET";
  j["userName"] = "admin";
  j["header"] = {{"Host", "127.0.0.1:8080"}, {"Accept", "text/html"},
                 {"User-Agent", "Mozilla/5.0"}};
  j["requestId"] = 123456789;
  return j;
}

void benchSmallPackets() {
  const nivra::json::Json body = sampleBody();
  nivra::SocketEncode encoder;

  nivra::MsgPacket sample(nivra::BodyValue::json(body), nivra::ContentType::JSON,
                          nivra::MsgPacketStatus::SEND_REQUEST, 1, "HTTP_METHOD");
  auto [header, view] = encoder.encodeBuffers(sample);
  std::vector<uint8_t> wire(header.begin(), header.end());
  wire.insert(wire.end(), view.begin(), view.end());
  const size_t packetBytes = wire.size();

  constexpr int64_t kPerBatch = 4096;
  std::vector<uint8_t> stream;
  stream.reserve(packetBytes * kPerBatch);
  for (int64_t i = 0; i < kPerBatch; ++i) stream.insert(stream.end(), wire.begin(), wire.end());
  std::vector<uint8_t> sink(stream.size());

  // memcpy baseline: the same wire bytes, packet by packet.
  double copyRate = packetsPerSecond(
      [&] {
        for (int64_t i = 0; i < kPerBatch; ++i) {
          size_t off = static_cast<size_t>(i) * packetBytes;
          std::memcpy(sink.data() + off, stream.data() + off, packetBytes);
          benchmark::ClobberMemory();
        }
      },
      kPerBatch);

  int32_t msgId = 0;
  double encodeRate = packetsPerSecond(
      [&] {
        for (int64_t i = 0; i < kPerBatch; ++i) {
          nivra::MsgPacket p(nivra::BodyValue::json(body), nivra::ContentType::JSON,
                             nivra::MsgPacketStatus::SEND_REQUEST, ++msgId, "HTTP_METHOD");
          auto buffers = encoder.encodeBuffers(p);
          benchmark::DoNotOptimize(buffers.first.data());
          benchmark::DoNotOptimize(buffers.second.data());
        }
      },
      kPerBatch);

  MemoryChannel channel(stream);
  ReleasingSession session(&channel);
  nivra::testing::InlineExecutor executor;
  nivra::SocketDecode decoder(executor, nivra::SocketPacketMemoryBudget::forConnection());
  double decodeRate = packetsPerSecond(
      [&] {
        // The stream holds whole packets, so the decoder is between packets here.
        channel.rewind();
        int64_t before = session.delivered;
        while (session.delivered - before < kPerBatch) decoder.doDecode(session);
      },
      kPerBatch);

  std::printf(
      "small_encode: %.0f packets/s (%zu wire bytes, %d body bytes); memcpy baseline %.0f "
      "packets/s; ratio %.4f\n",
      encodeRate, packetBytes, sample.dataLength, copyRate, encodeRate / copyRate);
  std::printf(
      "small_decode: %.0f packets/s (%zu wire bytes, %d body bytes); memcpy baseline %.0f "
      "packets/s; ratio %.4f\n",
      decodeRate, packetBytes, sample.dataLength, copyRate, decodeRate / copyRate);
}

}  // namespace

int main() {
  int failures = 0;
  try {
    benchSmallPackets();
  } catch (const std::exception& e) {
    std::printf("small packets: FAILED: %s\n", nivra::describe(e).c_str());
    ++failures;
  }
  std::fflush(stdout);
  try {
    benchFileReceive();
  } catch (const std::exception& e) {
    std::printf("file_receive: FAILED: %s\n", nivra::describe(e).c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
