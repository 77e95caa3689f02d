// Test support: a CodecSession over one channel that records what the decoder hands
// it, and executors that run jobs at once, queue them or refuse them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/codec_session.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"

namespace nivra::testing {

class FakeSelector : public Selector {
 public:
  bool isOpen() const override { return open; }
  void registerRead(Channel&) override { ++registrations; }
  bool open = true;
  int registrations = 0;
};

class FakeCodecSession : public CodecSession {
 public:
  explicit FakeCodecSession(Channel* channel) : channel_(channel) {}

  bool isClosed() const override { return closed; }
  Channel* channel() override { return channel_; }
  Selector* selector() override { return &selectorImpl; }
  std::atomic<int64_t>& sentPacketCounter() override { return sent_; }
  std::atomic<int64_t>& receivedPacketCounter() override { return received_; }
  std::string logPrefix(std::string_view message) const override;
  void setPluginLogLabel(const std::optional<std::string>& shortName) override;
  void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                      std::function<void()> release) override;

  // Runs the release action of every packet kept so far.
  void releaseAll();
  bool limitsWorkInHand() const override { return limitWork; }
  void answerBusy(const MsgPacket& request) override { busy.push_back(request.msgId); }
  void packetRefused(const MsgPacket& head, const std::string& reason) override {
    refused.emplace_back(head.msgId, reason);
  }

  bool closed = false;
  bool releaseAtOnce = false;  // release each packet as soon as it arrives
  bool limitWork = false;
  std::vector<int32_t> busy;                               // answered busy
  std::vector<std::pair<int32_t, std::string>> refused;    // read past, with the reason
  std::optional<std::string> label;
  FakeSelector selectorImpl;
  std::vector<std::shared_ptr<MsgPacket>> packets;
  std::vector<std::function<void()>> releases;

 private:
  Channel* channel_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> received_{0};
};

class InlineExecutor : public Executor {
 public:
  void execute(std::function<void()> job) override {
    ++jobs;
    job();
  }
  int jobs = 0;
};

class QueueExecutor : public Executor {
 public:
  void execute(std::function<void()> job) override { queue.push_back(std::move(job)); }
  void runAll() {
    while (!queue.empty()) {
      auto job = std::move(queue.front());
      queue.pop_front();
      job();
    }
  }
  std::deque<std::function<void()>> queue;
};

// Takes at most `capacity` jobs into its queue; refuses the rest.
class BoundedQueueExecutor : public QueueExecutor {
 public:
  explicit BoundedQueueExecutor(size_t capacity) : capacity_(capacity) {}
  bool tryExecute(std::function<void()> job) override {
    if (queue.size() >= capacity_) return false;
    queue.push_back(std::move(job));
    return true;
  }

 private:
  size_t capacity_;
};

class RefusingExecutor : public Executor {
 public:
  void execute(std::function<void()>) override { throw std::runtime_error("queue refused"); }
};

// Calls doDecode until it completes a packet, waiting for the socket in between.
// Returns false when no packet completed within the time-out.
bool decodeOne(SocketDecode& decoder, FakeCodecSession& session, SocketChannel& channel,
               int timeoutMs = 5000);
// Calls doDecode until it raises (or a bounded number of calls passed) and returns
// the error's text, "no error" when it never raised.
std::string decodeFailure(SocketDecode& decoder, FakeCodecSession& session, SocketChannel& channel);
// The text of what `f` throws, "" when it returns.
std::string errorOf(const std::function<void()>& f);

}  // namespace nivra::testing
