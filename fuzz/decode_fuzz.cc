// libFuzzer target: feeds arbitrary bytes to the packet decoder as if they came from
// the host's connection.
//
// Input layout: byte 0 picks how the stream is cut into reads (0: every read gets
// all it asks for; otherwise the seed of a small generator that hands out reads of
// 1 byte, a few bytes, a few KiB, everything, or "nothing now"), the remaining bytes
// are the stream. At the end of the stream the channel reports -1, and the decoder
// must raise SocketSessionClosedException.
//
// Beyond crashes, leaks and undefined behaviour, the target stops on:
//  - a decoder that makes no progress (more doDecode calls than the input can explain),
//  - an exception that is not a nivra::Error,
//  - memory or temporary-file budget bytes still reserved after close(),
//  - files left behind in the temporary directory after close().
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/budgets.h"
#include "protocol/channel.h"
#include "protocol/codec_session.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"
#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "decode_fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Reads from a byte range in pieces chosen by the schedule.
class MemoryChannel : public nivra::Channel {
 public:
  MemoryChannel(const uint8_t* data, size_t size, uint8_t schedule)
      : data_(data), size_(size), state_(0x9E3779B97F4A7C15ULL ^ schedule), whole_(schedule == 0) {}

  long read(uint8_t* buffer, size_t size) override {
    if (pos_ >= size_) return -1;
    if (size == 0) return 0;
    size_t chunk = size;
    if (!whole_) {
      uint64_t r = next();
      switch (r % 8) {
        case 0:
          // "Nothing now", but never twice in a row so the stream always advances.
          if (!lastWasEmpty_) {
            lastWasEmpty_ = true;
            return 0;
          }
          chunk = 1;
          break;
        case 1:
          chunk = 1;
          break;
        case 2:
        case 3:
        case 4:
          chunk = 1 + (r >> 8) % 16;
          break;
        case 5:
        case 6:
          chunk = 1 + (r >> 8) % 4096;
          break;
        default:
          break;
      }
    }
    lastWasEmpty_ = false;
    size_t n = std::min({chunk, size, size_ - pos_});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
  bool isOpen() const override { return open_; }
  void close() override { open_ = false; }

 private:
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t state_;
  bool whole_;
  bool lastWasEmpty_ = false;
  bool open_ = true;
};

class NullSelector : public nivra::Selector {
 public:
  bool isOpen() const override { return true; }
  void registerRead(nivra::Channel&) override {}
};

// Releases every packet as soon as it is dispatched, after rendering it the way the
// packet log does.
class ReleasingSession : public nivra::CodecSession {
 public:
  explicit ReleasingSession(nivra::Channel* channel) : channel_(channel) {}
  bool isClosed() const override { return false; }
  nivra::Channel* channel() override { return channel_; }
  nivra::Selector* selector() override { return &selector_; }
  std::atomic<int64_t>& sentPacketCounter() override { return sent_; }
  std::atomic<int64_t>& receivedPacketCounter() override { return received_; }
  std::string logPrefix(std::string_view message) const override {
    return label_ ? "[" + *label_ + "] " + std::string(message) : std::string(message);
  }
  void setPluginLogLabel(const std::optional<std::string>& shortName) override {
    label_ = shortName;
  }
  void dispatchIfOpen(const std::shared_ptr<nivra::MsgPacket>& packet,
                      std::function<void()> release) override {
    std::string text = packet->toString();
    if (text.empty()) finding("empty packet text");
    release();
  }

 private:
  nivra::Channel* channel_;
  NullSelector selector_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> received_{0};
  std::optional<std::string> label_;
};

class InlineExecutor : public nivra::Executor {
 public:
  void execute(std::function<void()> job) override { job(); }
};

std::string g_tempDir;

bool directoryIsEmpty(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private temporary directory for the FILE bodies, inside the caller's TMPDIR.
  const char* parent = std::getenv("TMPDIR");
  std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/decode-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) finding("cannot create the temporary directory");
  g_tempDir = pattern;
  ::setenv("TMPDIR", g_tempDir.c_str(), 1);
  std::atexit([] { ::rmdir(g_tempDir.c_str()); });

  nivra::SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "65536");
  nivra::SystemProperties::set("nivra.plugin.socket.maxFileDataLengthBytes", "1048576");
  nivra::SystemProperties::set("nivra.plugin.socket.maxSessionTempFileBytes", "2097152");
  nivra::SystemProperties::set("nivra.plugin.socket.maxGlobalTempFileBytes", "4194304");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemoryChannel channel(data + 1, size - 1, data[0]);
  ReleasingSession session(&channel);
  InlineExecutor executor;
  auto budget = std::make_shared<nivra::SocketPacketMemoryBudget>(1 << 20);
  {
    nivra::SocketDecode decoder(executor, budget);
    // Every call reads at least one byte, gets "nothing now" (never twice running) or
    // completes a packet, so this many calls are always enough.
    const size_t maxCalls = 2 * size + 16;
    size_t calls = 0;
    try {
      for (;;) {
        if (++calls > maxCalls) finding("the decoder makes no progress");
        decoder.doDecode(session);
      }
    } catch (const nivra::Error&) {
      // Malformed input, limits, or the end of the stream.
    } catch (const std::exception& e) {
      std::fprintf(stderr, "decode_fuzz: unexpected %s\n", e.what());
      finding("an exception that is not a nivra::Error");
    }
    decoder.close();
  }
  if (budget->inUse() != 0) finding("memory budget bytes still reserved");
  if (nivra::SocketPacketFileBudget::global()->inUse() != 0) {
    finding("temporary-file budget bytes still reserved");
  }
  if (!directoryIsEmpty(g_tempDir)) finding("temporary files left behind");
  return 0;
}
