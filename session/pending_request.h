// One pending request of the session (PipeInfo), the reservation its body holds in
// the pending-request budgets, and the lease through which a waiter owns a claimed
// answer. Every release action runs exactly once, outside the entry's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "protocol/budgets.h"
#include "protocol/msg_packet.h"

namespace nivra {

using MsgPacketCallback = std::function<void(const std::shared_ptr<MsgPacket>&)>;
using ReleaseAction = std::function<void()>;

// Runs a release action, logging (never raising) what it throws.
void runTerminalAction(const ReleaseAction& action, const char* message);

class PendingRequestReservation {
 public:
  PendingRequestReservation(std::shared_ptr<SocketPacketMemoryBudget> session,
                            std::shared_ptr<SocketPacketMemoryBudget> process, int64_t bytes)
      : session_(std::move(session)), process_(std::move(process)), bytes_(bytes) {}
  void run();

 private:
  std::shared_ptr<SocketPacketMemoryBudget> session_;
  std::shared_ptr<SocketPacketMemoryBudget> process_;
  int64_t bytes_;
  std::atomic<bool> released_{false};
};

// A claimed answer; close() (or destruction) releases its resources once. After
// close a FILE body is gone; JSON, text and byte bodies stay readable.
class ResponseLease {
 public:
  ResponseLease(std::shared_ptr<MsgPacket> packet, ReleaseAction release)
      : packet_(std::move(packet)), release_(std::move(release)) {}
  ~ResponseLease() { close(); }
  ResponseLease(const ResponseLease&) = delete;
  ResponseLease& operator=(const ResponseLease&) = delete;
  const std::shared_ptr<MsgPacket>& packet() const { return packet_; }
  void close();

 private:
  std::shared_ptr<MsgPacket> packet_;
  ReleaseAction release_;
  std::atomic<bool> closed_{false};
};

class PipeInfo {
 public:
  PipeInfo(std::shared_ptr<MsgPacket> request, MsgPacketCallback callback, int64_t expireAt,
           std::shared_ptr<PendingRequestReservation> reservation,
           ReleaseAction onExpired = nullptr);

  bool hasCallback() const { return static_cast<bool>(callback_); }
  const MsgPacketCallback& callback() const { return callback_; }

  // Store an answer for a waiter / for the callback about to run. False (and the
  // answer released at once) when the entry is terminated or its callback runs.
  bool setResponseMsgPacket(std::shared_ptr<MsgPacket> answer, ReleaseAction release);
  bool retainResponseForCallback(std::shared_ptr<MsgPacket> answer, ReleaseAction release);
  void finishResponseCallback();
  // The stored answer as a lease (the entry becomes terminated), or nothing.
  std::unique_ptr<ResponseLease> claimResponse();
  void completeResponse();
  void releaseResponse();
  // False while the callback runs; otherwise terminates the entry.
  bool releaseExpiredResponse();
  // The action to run because the entry expired without any answer (once; nothing
  // when an answer arrived or the entry ended otherwise).
  ReleaseAction takeExpiredAction();
  // The deadline, in monotonic milliseconds of the session's clock; a wait may move
  // it later, never earlier.
  int64_t getExpireAt();
  void extendExpireAt(int64_t when);
  // Makes the entry due now, for good (a later extendExpireAt leaves it due): the
  // cleaner's next round expires it (running its expiry action), which ends a
  // waiter too, also one that begins after this call.
  void expireNow();
  // The thread waiting for the answer (nothing: none), unparked when it arrives.
  void setWaiter(std::optional<std::thread::id> waiter);

 private:
  bool replaceResponse(std::shared_ptr<MsgPacket> answer, ReleaseAction release, bool retain);
  void terminate(const char* requestText, const char* responseText);

  std::mutex mu_;
  std::shared_ptr<MsgPacket> request_;
  std::shared_ptr<MsgPacket> response_;
  MsgPacketCallback callback_;
  int64_t expireAt_;
  ReleaseAction responseRelease_;
  std::shared_ptr<PendingRequestReservation> reservation_;
  ReleaseAction onExpired_;
  bool expired_ = false;
  bool dueNow_ = false;
  bool terminated_ = false;
  bool callbackRunning_ = false;
  std::optional<std::thread::id> waiter_;
};

}  // namespace nivra
