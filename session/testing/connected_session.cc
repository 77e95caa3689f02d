/*
 * Brings up a live session for tests: it connects, starts a thread that decodes incoming packets,
 * then registers the plug-in and waits for the answer. The thread has to run before the
 * registration, because it is the one that reads the host's reply.
 */
#include "session/testing/connected_session.h"

#include "protocol/budgets.h"
#include "protocol/channel.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "session/action_type.h"
#include "session/base/errors.h"
#include "session/host_calls.h"

namespace nivra::testing {

ConnectedSession::ConnectedSession(int port, const Plugin& plugin, std::shared_ptr<IActionHandler> handler)
    : pool_(std::make_unique<WorkerPool>()), controlPool_(std::make_unique<WorkerPool>(1, 64)) {
  if (!handler) handler = std::make_shared<ClientActionHandler>();
  std::shared_ptr<SocketChannel> channel(SocketChannel::connectLoopback(port));
  selector_ = std::make_shared<PollSelector>(channel->fd());
  auto decoder = std::make_shared<SocketDecode>(*pool_, *controlPool_,
                                                std::make_shared<SocketPacketMemoryBudget>(32 << 20));
  session_ = std::make_shared<IOSession>(channel, selector_, decoder, std::make_shared<SocketEncode>(),
                                         handler, nullptr);
  session_->setPlugin(plugin);
  reader_ = std::thread([this, decoder] {
    SelectorThread::markCurrent();
    try {
      while (!stop_) {
        // The short limits bound how long stop_ goes unnoticed: 50 ms on a quiet connection, 20 ms
        // while doDecode keeps returning false.
        if (!selector_->waitReadable(50)) continue;
        while (!stop_ && !decoder->doDecode(*session_)) selector_->waitReadable(20);
      }
    } catch (const std::exception&) {
      // The connection ended; the test decides what that means.
    }
  });
  if (!HostCalls(*session_).getJsonAnswer(BodyValue::record(plugin), ActionType::INIT_CONNECT)) {
    throw StateError("The host did not answer the registration");
  }
}

// The reader is joined before the pools are destroyed, since the decoder it drives was given
// references to them and may submit jobs until that thread ends.
ConnectedSession::~ConnectedSession() {
  stop_ = true;
  session_->close();
  if (reader_.joinable()) reader_.join();
  pool_.reset();
  controlPool_.reset();
}

}  // namespace nivra::testing
