/*
 * Carries one pending request from waiting to answered, claimed or expired, and gives back what it
 * holds along the way. An arriving answer goes through replaceResponse, which stores it and wakes
 * the waiter; a waiter takes it with claimResponse, while a callback works between
 * retainResponseForCallback and finishResponseCallback. The other endings meet in terminate. State
 * changes under mu_, but budget and answer releases are first moved into locals and run after
 * unlocking, because mu_ is not recursive and an action may call back into the entry.
 */
#include "session/pending_request.h"

#include "session/base/clock.h"
#include "session/base/log.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.PipeInfo");
  return l;
}

}  // namespace

// An empty action is skipped, so callers can pass on whatever they moved out without testing it.
void runTerminalAction(const ReleaseAction& action, const char* message) {
  if (!action) return;
  try {
    action();
  } catch (const std::exception& e) {
    logger().warning(message, e);
  }
}

void PendingRequestReservation::run() {
  bool expected = false;
  // The exchange lets one caller through, so the bytes go back once even if run() is called from
  // two threads.
  if (!released_.compare_exchange_strong(expected, true)) return;
  if (session_) session_->release(bytes_);
  if (process_) process_->release(bytes_);
}

void ResponseLease::close() {
  bool expected = false;
  // An explicit close() is followed by the one in the destructor; the second finds closed_ set and
  // leaves.
  if (!closed_.compare_exchange_strong(expected, true)) return;
  runTerminalAction(release_, "Unable to release plugin response");
}

PipeInfo::PipeInfo(std::shared_ptr<MsgPacket> request, MsgPacketCallback callback,
                   int64_t expireAt, std::shared_ptr<PendingRequestReservation> reservation,
                   ReleaseAction onExpired)
    : request_(std::move(request)),
      callback_(std::move(callback)),
      expireAt_(expireAt),
      reservation_(std::move(reservation)),
      onExpired_(std::move(onExpired)) {}

bool PipeInfo::setResponseMsgPacket(std::shared_ptr<MsgPacket> answer, ReleaseAction release) {
  return replaceResponse(std::move(answer), std::move(release), false);
}

bool PipeInfo::retainResponseForCallback(std::shared_ptr<MsgPacket> answer, ReleaseAction release) {
  return replaceResponse(std::move(answer), std::move(release), true);
}

bool PipeInfo::replaceResponse(std::shared_ptr<MsgPacket> answer, ReleaseAction release,
                               bool retain) {
  // Ends up with the action of the refused answer or of the stored answer being replaced; both are
  // run by the same call below.
  ReleaseAction previous;
  std::shared_ptr<PendingRequestReservation> reservation;
  bool accepted = false;
  std::optional<std::thread::id> waiter;
  {
    std::lock_guard<std::mutex> lock(mu_);
    waiter = waiter_;
    if (terminated_ || callbackRunning_) {
      previous = std::move(release);  // the refused answer goes back at once
    } else {
      accepted = true;
      request_.reset();
      reservation = std::move(reservation_);
      reservation_.reset();
      previous = std::move(responseRelease_);
      onExpired_ = nullptr;  // an answer came
      response_ = std::move(answer);
      responseRelease_ = std::move(release);
      // While this is set, claims, further answers and expiry are turned away, so the callback
      // keeps its answer until finishResponseCallback.
      callbackRunning_ = retain;
    }
  }
  runTerminalAction(previous, "Unable to release plugin response");
  if (reservation) reservation->run();
  // Waking comes after response_ is stored; a thread woken earlier could call claimResponse, find
  // nothing and park again.
  if (accepted && waiter) ThreadInterrupts::unpark(*waiter);
  return accepted;
}

void PipeInfo::setWaiter(std::optional<std::thread::id> waiter) {
  std::lock_guard<std::mutex> lock(mu_);
  waiter_ = waiter;
}

void PipeInfo::finishResponseCallback() {
  std::lock_guard<std::mutex> lock(mu_);
  callbackRunning_ = false;
}

std::unique_ptr<ResponseLease> PipeInfo::claimResponse() {
  std::lock_guard<std::mutex> lock(mu_);
  if (terminated_ || callbackRunning_ || !response_) return nullptr;
  // Later answers are now refused, and since the release action moves into the lease, a following
  // terminate has no answer left to release.
  terminated_ = true;
  auto lease = std::make_unique<ResponseLease>(std::move(response_), std::move(responseRelease_));
  response_.reset();
  responseRelease_ = nullptr;
  return lease;
}

void PipeInfo::terminate(const char* requestText, const char* responseText) {
  std::shared_ptr<PendingRequestReservation> reservation;
  ReleaseAction answerRelease;
  {
    std::lock_guard<std::mutex> lock(mu_);
    request_.reset();
    reservation = std::move(reservation_);
    reservation_.reset();
    // During a callback only the request and its reservation go. The answer stays and the entry is
    // not terminated, so it takes another call after finishResponseCallback to release it.
    if (!callbackRunning_) {
      terminated_ = true;
      response_.reset();
      answerRelease = std::move(responseRelease_);
      responseRelease_ = nullptr;
    }
  }
  if (reservation) runTerminalAction([&] { reservation->run(); }, requestText);
  runTerminalAction(answerRelease, responseText);
}

void PipeInfo::completeResponse() {
  terminate("Unable to release completed plugin request", "Unable to release plugin response");
}

void PipeInfo::releaseResponse() {
  terminate("Unable to release plugin request", "Unable to release plugin response");
}

bool PipeInfo::releaseExpiredResponse() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (callbackRunning_) return false;
    // An entry that was already claimed or ended is not marked, so takeExpiredAction yields
    // nothing for it.
    if (!terminated_) expired_ = true;
  }
  terminate("Unable to release expired plugin request", "Unable to release expired plugin response");
  return true;
}

ReleaseAction PipeInfo::takeExpiredAction() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!expired_) return nullptr;
  // Moving the action out makes a second call return an empty one, although expired_ stays set.
  ReleaseAction action = std::move(onExpired_);
  onExpired_ = nullptr;
  return action;
}

int64_t PipeInfo::getExpireAt() {
  std::lock_guard<std::mutex> lock(mu_);
  return expireAt_;
}

void PipeInfo::expireNow() {
  std::lock_guard<std::mutex> lock(mu_);
  expireAt_ = 0;
  dueNow_ = true;
}

void PipeInfo::extendExpireAt(int64_t when) {
  std::lock_guard<std::mutex> lock(mu_);
  // With a deadline of 5000, 8000 moves it and 3000 does not; after expireNow it stays 0.
  if (!dueNow_ && expireAt_ < when) expireAt_ = when;
}

}  // namespace nivra
