// The program's side of a connection to the host, just enough for the echo test
// program: connects to 127.0.0.1:PORT, reads packets on a reader thread, hands the
// host's requests to two worker threads and wakes request() with the host's
// answers. Built on the protocol library alone (no session framework), so the
// stand-in host is tested against the wire format itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/body.h"
#include "protocol/channel.h"
#include "protocol/codec_session.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"

namespace nivra::testhost::echo {

struct HostAnswer {
  MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS;
  ContentType contentType = ContentType::JSON;
  std::string body;
};

class EchoLink : public CodecSession {
 public:
  using RequestHandler = std::function<void(const MsgPacket& request)>;

  // Connects (IoError when refused) and starts reading.
  EchoLink(int port, RequestHandler handler);
  ~EchoLink() override;

  // Sends a request to the host and waits for its answer.
  std::optional<HostAnswer> request(const std::string& method, const json::Json& body,
                                    std::chrono::milliseconds timeout);
  // Sends one packet; false when the connection is gone.
  bool send(BodyValue body, ContentType type, MsgPacketStatus status, int32_t msgId,
            const std::string& method);
  // Blocks until the host ends the connection.
  void waitClosed();

  bool isClosed() const override { return closed_.load(); }
  Channel* channel() override { return channel_.get(); }
  Selector* selector() override { return &selector_; }
  std::atomic<int64_t>& sentPacketCounter() override { return sent_; }
  std::atomic<int64_t>& receivedPacketCounter() override { return received_; }
  std::string logPrefix(std::string_view message) const override { return std::string(message); }
  void setPluginLogLabel(const std::optional<std::string>&) override {}
  void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                      std::function<void()> release) override;

 private:
  class Inline : public Executor {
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

  void readLoop();
  void workLoop();
  void markClosed();

  std::unique_ptr<SocketChannel> channel_;
  std::atomic<bool> closed_{false};
  OpenSelector selector_{closed_};
  Inline inline_;
  std::unique_ptr<SocketDecode> decoder_;
  SocketEncode encoder_;
  std::mutex sendMu_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> received_{0};
  RequestHandler handler_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int32_t, std::optional<HostAnswer>> answers_;
  std::deque<std::shared_ptr<MsgPacket>> work_;

  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace nivra::testhost::echo
