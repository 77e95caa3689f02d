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
class DecodedPacketDispatchTask;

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
  // Called on the selector thread for every completed answer (status other than
  // SEND_REQUEST): the session may take it here, storing it for its waiter or handing
  // it to a thread of its own, without the request executor (returns true; the
  // session then owns the task and sees to its release). The default takes nothing:
  // the answer then goes the way of a request.
  virtual bool deliverAnswerNow(const std::shared_ptr<DecodedPacketDispatchTask>& /*task*/) {
    return false;
  }
  // True when requests and callback answers handed to threads move to the decoder's
  // budget of work in hand (see SocketDecode); false keeps every packet charged to the
  // connection's budget until it is released.
  virtual bool limitsWorkInHand() const { return false; }
  // A request that no handler can take now (every one busy and the queue full, or
  // no room left in the budget of requests at work) gets a short answer saying so.
  virtual void answerBusy(const MsgPacket& /*request*/) {}
  // A packet that was read past without keeping its body (larger than allowed):
  // only its own request fails, with `reason`. `head` has no data.
  virtual void packetRefused(const MsgPacket& /*head*/, const std::string& /*reason*/) {}
};

// Runs decoded packets.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs the job (now or later); may raise when it cannot take one.
  virtual void execute(std::function<void()> job) = 0;
  // Takes the job only when it can start it without making the caller wait or run
  // it: false (job dropped, nothing run) otherwise.
  virtual bool tryExecute(std::function<void()> job) {
    execute(std::move(job));
    return true;
  }
};

}  // namespace nivra
