/*
 * Runs a real session against a host end that the test drives. A background thread decodes what
 * the host writes, but the host end has no thread: what the session sends is decoded inside
 * nextSent, on the caller's thread. hostSession_ collects those packets and taken_ counts how many
 * were handed out.
 */
#include "session/testing/session_harness.h"

#include <chrono>

namespace nivra::testing {

// pair_ has to be initialised first: local_ takes one end out of it, and hostSession_ is given a
// plain pointer to the other.
SessionHarness::SessionHarness(std::shared_ptr<IActionHandler> handler,
                               std::shared_ptr<IRenderHandler> renderer, Clock& clock,
                               Sleeper& sleeper)
    : pair_(makeLoopbackPair()),
      local_(std::move(pair_.local)),
      pool_(std::make_unique<WorkerPool>()),
      controlPool_(std::make_unique<WorkerPool>(1, 64)),
      budget_(std::make_shared<SocketPacketMemoryBudget>(32 << 20)),
      hostSession_(pair_.peer.get()),
      hostDecoder_(hostExecutor_, std::make_shared<SocketPacketMemoryBudget>(64 << 20)) {
  hostSession_.releaseAtOnce = false;
  if (!handler) handler = std::make_shared<ClientActionHandler>();
  selector_ = std::make_shared<PollSelector>(local_->fd());
  auto decoder = std::make_shared<SocketDecode>(*pool_, *controlPool_, budget_);
  session_ = std::make_shared<IOSession>(local_, selector_, decoder,
                                         std::make_shared<SocketEncode>(clock, sleeper), handler,
                                         renderer, clock, sleeper);
  reader_ = std::thread([this, decoder] {
    SelectorThread::markCurrent();
    try {
      while (!stop_) {
        if (!selector_->waitReadable(50)) continue;
        while (!stop_ && !decoder->doDecode(*session_)) selector_->waitReadable(20);
      }
    } catch (const std::exception&) {
      // The connection ended; the test decides what that means.
    }
  });
}

// Joining the reader comes before destroying the pools, because its decoder submits jobs to them.
SessionHarness::~SessionHarness() {
  stop_ = true;
  session_->close();
  if (reader_.joinable()) reader_.join();
  pool_.reset();
  controlPool_.reset();
  hostSession_.releaseAll();
}

std::shared_ptr<MsgPacket> SessionHarness::nextSent(int timeoutMs) {
  // One deadline covers the whole call, so a packet arriving in pieces cannot stretch it: after
  // 3000 of 5000 ms, the next wait gets at most 2000.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A packet decoded earlier but not yet taken is returned without touching the socket, even with
  // a time-out of 0.
  while (hostSession_.packets.size() <= taken_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    try {
      if (!hostDecoder_.doDecode(hostSession_)) waitReadable(*pair_.peer, left);
    } catch (const std::exception&) {
      // A failure while decoding or waiting gives null as well, just like a time-out.
      return nullptr;
    }
  }
  return hostSession_.packets[taken_++];
}

void SessionHarness::hostSend(MsgPacket packet) { hostEncoder_.doEncode(hostSession_, packet); }

// These bytes bypass the encoder, so a test can send partial or malformed packets.
void SessionHarness::hostSendBytes(const Bytes& bytes) { writeAll(*pair_.peer, bytes); }

void SessionHarness::hostClose() { pair_.peer->close(); }

}  // namespace nivra::testing
