// The transport side of a CodecSession that reads its socket on a thread of its own,
// shared by the host's connection (HostConnection) and the echo program's link
// (EchoLink). It owns the channel; the closed flag, with a selector that is open while
// the flag is unset and takes no registrations; the decoder, on an inline executor, so
// that each completed packet reaches dispatchIfOpen on the reading thread; the encoder
// with its send lock; and the packet counters.
//
// A subclass supplies the log label and dispatchIfOpen, calls decodeUntilClosed() (or
// decodeUntil()) on its reading thread, writes packets with encoder_ under sendMu_,
// and sets closed_ (closing channel_) when the connection ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "protocol/channel.h"
#include "protocol/codec_session.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"

namespace nivra::testhost {

class ThreadedCodecSession : public CodecSession {
 public:
  ThreadedCodecSession(const ThreadedCodecSession&) = delete;
  ThreadedCodecSession& operator=(const ThreadedCodecSession&) = delete;

  bool isClosed() const override { return closed_.load(); }
  Channel* channel() override { return channel_.get(); }
  Selector* selector() override { return &selector_; }
  std::atomic<int64_t>& sentPacketCounter() override { return sent_; }
  std::atomic<int64_t>& receivedPacketCounter() override { return received_; }
  // While paused nothing is read from the socket, so the peer's writes back up (a
  // host that stops reading).
  void pauseReading(bool paused) { paused_ = paused; }

 private:
  class InlineExecutor : public Executor {
   public:
    void execute(std::function<void()> job) override { job(); }
  };
  class OpenSelector : public Selector {
   public:
    explicit OpenSelector(const std::atomic<bool>& closed) : closed_(closed) {}
    bool isOpen() const override { return !closed_.load(); }
    void registerRead(Channel&) override {}

   private:
    const std::atomic<bool>& closed_;
  };

 protected:
  explicit ThreadedCodecSession(std::unique_ptr<SocketChannel> channel);

  // Decodes packets until closed_ is set, waiting up to 100 ms at a time for the
  // socket to become readable when no packet is complete. A protocol error or the end
  // of the stream propagates.
  void decodeUntilClosed();
  // The same, but also returns as soon as `done()` holds after a packet was handed on.
  void decodeUntil(const std::function<bool()>& done);

  std::unique_ptr<SocketChannel> channel_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> paused_{false};
  OpenSelector selector_{closed_};
  InlineExecutor inline_;
  std::unique_ptr<SocketDecode> decoder_;
  SocketEncode encoder_;
  std::mutex sendMu_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> received_{0};
};

}  // namespace nivra::testhost
