// The program's side of a connection to the host, just enough for the echo test
// program: connects to 127.0.0.1:PORT, reads packets on a reader thread, hands the
// host's requests to two worker threads and wakes request() with the host's
// answers. Built on the protocol library alone (no session framework; the transport
// side is the host connection's ThreadedCodecSession), so the stand-in host is tested
// against the wire format itself.
#pragma once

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
#include "protocol/msg_packet.h"
#include "testhost/threaded_codec_session.h"

namespace nivra::testhost::echo {

struct HostAnswer {
  MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS;
  ContentType contentType = ContentType::JSON;
  std::string body;
};

class EchoLink : public ThreadedCodecSession {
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

  std::string logPrefix(std::string_view message) const override { return std::string(message); }
  void setPluginLogLabel(const std::optional<std::string>&) override {}
  void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                      std::function<void()> release) override;

 private:
  void readLoop();
  void workLoop();
  void markClosed();

  RequestHandler handler_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int32_t, std::optional<HostAnswer>> answers_;
  std::deque<std::shared_ptr<MsgPacket>> work_;

  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace nivra::testhost::echo
