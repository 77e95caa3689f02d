/*
 * Plays the session for decoder tests and drives doDecode until a packet or an error comes out.
 * Packets handed over by the decoder are kept with their release actions, so a test can hold them
 * back and let them go later through releaseAll.
 */
#include "protocol/testing/fake_session.h"

#include <chrono>

#include "protocol/testing/loopback.h"

namespace nivra::testing {

std::string FakeCodecSession::logPrefix(std::string_view message) const {
  if (!label) return std::string(message);
  return "[" + *label + "] " + std::string(message);
}

void FakeCodecSession::setPluginLogLabel(const std::optional<std::string>& shortName) {
  label = shortName;
}

void FakeCodecSession::dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                                      std::function<void()> release) {
  // The release action runs at once here even when the closed session drops the packet; otherwise
  // it waits for releaseAll.
  if (closed || releaseAtOnce) {
    if (!closed) packets.push_back(packet);
    release();
    return;
  }
  packets.push_back(packet);
  releases.push_back(std::move(release));
}

void FakeCodecSession::releaseAll() {
  // Runs in order of arrival. An action must not lead back into dispatchIfOpen, as a push_back
  // could invalidate this loop's iterators.
  for (auto& r : releases) r();
  releases.clear();
}

bool decodeOne(SocketDecode& decoder, FakeCodecSession& session, SocketChannel& channel,
               int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tried before the deadline is looked at, so a time-out of 0 still gets one attempt.
    if (decoder.doDecode(session)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    waitReadable(channel, left);
  }
}

}  // namespace nivra::testing

namespace nivra::testing {

std::string decodeFailure(SocketDecode& decoder, FakeCodecSession& session, SocketChannel& channel) {
  try {
    for (int i = 0; i < 10000; ++i) {
      if (!decoder.doDecode(session)) waitReadable(channel, std::chrono::seconds(5));
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace nivra::testing
