// What the encoder and decoder need of the session that owns them. The session
// layer implements it; the protocol layer knows nothing else of sessions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/channel.h"

namespace nivra {

class MsgPacket;

class CodecSession {
 public:
  virtual ~CodecSession() = default;
  virtual bool isClosed() const = 0;
  virtual Channel* channel() = 0;    // the session attribute "_channel"
  virtual Selector* selector() = 0;  // the session attribute "_selector"
  virtual std::atomic<int64_t>& sentPacketCounter() = 0;
  virtual std::atomic<int64_t>& receivedPacketCounter() = 0;
  // The message behind the session's "[label] " prefix when it has a label.
  virtual std::string logPrefix(std::string_view message) const = 0;
  // Sets the log label from a plug-in's shortName; an absent one clears it.
  virtual void setPluginLogLabel(const std::optional<std::string>& shortName) = 0;
  // Either runs `release` at once (session closed) or passes the packet on and sees
  // to it that `release` runs exactly once when the packet is no longer needed.
  virtual void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                              std::function<void()> release) = 0;
  // Called on the selector thread for every completed packet before it is queued:
  // an answer whose pending request has no callback may be taken here at once
  // (returns true; the session then owns `release`). The default takes nothing.
  virtual bool deliverAnswerNow(const std::shared_ptr<MsgPacket>& /*packet*/,
                                const std::function<void()>& /*release*/) {
    return false;
  }
};

// Runs decoded packets; may raise when it cannot take one.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void execute(std::function<void()> job) = 0;
};

}  // namespace nivra
