/*
 * Drives the decoder on the reading thread: each turn checks for closing, then for a pause, then
 * decodes, and waits on the socket only when no packet was completed.
 */
#include "testhost/threaded_codec_session.h"

#include <poll.h>

#include <utility>

namespace nivra::testhost {

namespace {
constexpr int kPollStepMs = 100;
}  // namespace

// inline_ is declared before decoder_, so it exists when passed here and outlives the decoder.
ThreadedCodecSession::ThreadedCodecSession(std::unique_ptr<SocketChannel> channel)
    : channel_(std::move(channel)),
      decoder_(std::make_unique<SocketDecode>(inline_, SocketPacketMemoryBudget::forConnection())) {}

void ThreadedCodecSession::decodeUntilClosed() {
  decodeUntil([] { return false; });
}

void ThreadedCodecSession::decodeUntil(const std::function<bool()>& done) {
  while (!closed_.load()) {
    if (paused_.load()) {
      ::poll(nullptr, 0, 10);
      continue;
    }
    if (decoder_->doDecode(*this)) {
      if (done()) return;
      continue;
    }
    pollfd p{channel_->fd(), POLLIN, 0};
    ::poll(&p, 1, kPollStepMs);
  }
}

}  // namespace nivra::testhost
