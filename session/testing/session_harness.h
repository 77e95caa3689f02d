// Test support: a real IOSession over a loopback TCP pair, with a reader thread that
// plays the selector loop, and the host's end of the connection for the test to
// drive (decoding what the session sends, writing answers). The session and its
// encoder run on the given clock and sleeper, as the client would hand them over.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "session/action_handler.h"
#include "session/io_session.h"
#include "session/selector.h"
#include "session/worker_pool.h"

namespace nivra::testing {

class SessionHarness {
 public:
  explicit SessionHarness(std::shared_ptr<IActionHandler> handler = nullptr,
                          std::shared_ptr<IRenderHandler> renderer = nullptr,
                          Clock& clock = Clock::system(), Sleeper& sleeper = Sleeper::system());
  // A session on fake time (session/base/testing/fake_time.h).
  SessionHarness(Clock& clock, Sleeper& sleeper) : SessionHarness(nullptr, nullptr, clock, sleeper) {}
  ~SessionHarness();

  IOSession& session() { return *session_; }
  // The next packet the session sent, decoded on the host's side; null on time-out.
  std::shared_ptr<MsgPacket> nextSent(int timeoutMs = 5000);
  // Writes an answer (or any packet) from the host's side.
  void hostSend(MsgPacket packet);
  void hostSendBytes(const Bytes& bytes);
  // Closes the host's end.
  void hostClose();
  SocketChannel& hostChannel() { return *pair_.peer; }
  const std::shared_ptr<SocketPacketMemoryBudget>& decoderBudget() const { return budget_; }

 private:
  LoopbackPair pair_;
  std::shared_ptr<SocketChannel> local_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<WorkerPool> controlPool_;
  std::shared_ptr<SocketPacketMemoryBudget> budget_;
  std::shared_ptr<IOSession> session_;
  std::shared_ptr<PollSelector> selector_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // Host side.
  FakeCodecSession hostSession_;
  InlineExecutor hostExecutor_;
  SocketDecode hostDecoder_;
  SocketEncode hostEncoder_;
  size_t taken_ = 0;
};

}  // namespace nivra::testing
