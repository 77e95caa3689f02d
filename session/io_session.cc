/*
 * Owns the pending-request table that pairs what is sent with what comes back. A send registers
 * its entry before encoding; the reading thread later finds that entry by message id and either
 * stores the answer for a waiting thread or hands it to the callback threads. Requests go on to
 * the dispatcher instead. Entries are removed by identity, so a late clean-up cannot hit a newer
 * request under the same id. The mutex mu_ guards the closing flags and registration, and is let
 * go before encoding, callbacks, handlers and listeners run, since those may call back into the
 * session.
 */
#include "session/io_session.h"

#include <chrono>
#include <thread>

#include "session/action_handler.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/text.h"
#include "session/callback_executor.h"
#include "session/error_answer.h"
#include "session/session_attributes.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.IOSession");
  return l;
}

// One flag per thread, false until that thread calls markCurrent() itself; marking one thread
// changes nothing for the others.
thread_local bool tlsSelectorThread = false;

constexpr const char* kLabelAttribute = SessionAttributes::kLogLabel;

// A listener that throws a std::exception is logged and the next one still runs. Call it without
// mu_ held: a listener that asks isClosed() would otherwise deadlock.
void runCloseListeners(const std::vector<std::function<void()>>& listeners) {
  for (const auto& l : listeners) {
    try {
      l();
    } catch (const std::exception& e) {
      logger().warning("Unable to run plugin session close listener", e);
    }
  }
}

}  // namespace

void SelectorThread::markCurrent() { tlsSelectorThread = true; }
bool SelectorThread::isCurrent() { return tlsSelectorThread; }

// One budget shared by all sessions of the process, built on first use; initialization of the
// local static is thread-safe.
const std::shared_ptr<SocketPacketMemoryBudget>& IOSession::processPendingBudget() {
  static const std::shared_ptr<SocketPacketMemoryBudget> budget =
      std::make_shared<SocketPacketMemoryBudget>(kPendingBudgetBytes);
  return budget;
}

IOSession::IOSession(std::shared_ptr<Channel> channel, std::shared_ptr<Selector> selector,
                     std::shared_ptr<SocketDecode> decoder, std::shared_ptr<SocketEncode> encoder,
                     std::shared_ptr<IActionHandler> actionHandler,
                     std::shared_ptr<IRenderHandler> renderer, Clock& clock, Sleeper& sleeper)
    : clock_(clock),
      sleeper_(sleeper),
      pending_(std::make_shared<PendingTable>(clock)),
      actionHandler_(std::move(actionHandler)),
      dispatcher_(std::make_unique<MsgPacketDispose>()),
      renderer_(std::move(renderer)),
      channel_(std::move(channel)),
      selector_(std::move(selector)),
      decoder_(std::move(decoder)),
      encoder_(std::move(encoder)),
      callbacks_(std::make_unique<CallbackExecutor>()),
      sessionBudget_(std::make_shared<SocketPacketMemoryBudget>(kPendingBudgetBytes)),
      processBudget_(processPendingBudget()) {
  if (!processBudget_) throw StateError("globalPendingRequestMemoryBudget");
  // The attribute table gets raw pointers; the shared_ptr members of this session keep the objects
  // alive behind them.
  systemAttributes_.put(SessionAttributes::kChannel, channel_.get());
  systemAttributes_.put(SessionAttributes::kSelector, selector_.get());
  systemAttributes_.put(SessionAttributes::kDecode, decoder_.get());
  systemAttributes_.put(SessionAttributes::kEncode, encoder_.get());
  systemAttributes_.put(SessionAttributes::kActionHandler, actionHandler_.get());
  // The cleaner shares the table from here on, until completeClose(true) takes it back out.
  ClearIdlMsgPacketRunnable::instance().addTask(pending_);
}

IOSession::~IOSession() {
  close();
  // Done by hand because members die in reverse order of declaration: mu_ and the budgets are
  // declared after callbacks_ and would be gone while a callback still used the session.
  callbacks_.reset();  // lets running callbacks finish
}

// ---- description and label ------------------------------------------------------

void IOSession::setPlugin(const Plugin& plugin) {
  {
    std::lock_guard<std::mutex> lock(pluginMu_);
    // A new immutable copy replaces the old one, so a reader holding the earlier pointer keeps a
    // consistent description.
    plugin_ = std::make_shared<const Plugin>(plugin);
  }
  setPluginLogLabel(plugin.shortName);
}

std::shared_ptr<const Plugin> IOSession::getPlugin() const {
  std::lock_guard<std::mutex> lock(pluginMu_);
  return plugin_;
}

// Trims first and measures afterwards, in UTF-16 units: a label of 128 units inside blanks is
// kept, one of 129 gives nothing. Too long a label is refused, not cut.
std::optional<std::string> IOSession::normalize(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  std::string t = text::trim(*label);
  if (t.empty() || text::utf16Length(t) > static_cast<size_t>(kMaxLogLabel)) return std::nullopt;
  return t;
}

// An unusable label removes the stored one, after which pluginLogLabel() falls back to the
// plugin's short name.
void IOSession::setPluginLogLabel(const std::optional<std::string>& label) {
  auto n = normalize(label);
  if (n) {
    systemAttributes_.put(kLabelAttribute, *n);
  } else {
    systemAttributes_.remove(kLabelAttribute);
  }
}

std::optional<std::string> IOSession::pluginLogLabel() const {
  if (auto l = systemAttributes_.get<std::string>(kLabelAttribute)) {
    // Checked again on reading, because systemAttributes() lets other code store a label that
    // never went through normalize().
    if (auto n = normalize(*l)) return n;
  }
  if (auto p = getPlugin()) return normalize(p->shortName);
  return std::nullopt;
}

void IOSession::ensurePluginLogLabel() {
  if (systemAttributes_.contains(kLabelAttribute)) return;
  if (auto p = getPlugin()) {
    if (auto n = normalize(p->shortName)) systemAttributes_.put(kLabelAttribute, *n);
  }
}

std::string IOSession::logPrefix(std::string_view message) const {
  auto label = pluginLogLabel();
  if (!label) return std::string(message);
  return "[" + *label + "] " + std::string(message);
}

bool IOSession::isClosed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

// ---- sending ----------------------------------------------------------------------

int32_t IOSession::nextMsgId() const {
  for (;;) {
    int32_t id = IdUtil::getInt();
    if (!pending_->get(id)) return id;
  }
}

// Returns true once the encoder has taken the packet, false when it was rejected or encoding
// failed. Only packets with status SEND_REQUEST get a table entry and are charged to the budgets;
// for an answer, the callback and the time-out have no effect.
bool IOSession::sendMsgIfOpen(const std::shared_ptr<MsgPacket>& packet, MsgPacketCallback callback,
                              int64_t timeoutMs, ReleaseAction onExpired) {
  ensurePluginLogLabel();
  std::string rejection;
  std::shared_ptr<PipeInfo> registered;
  std::shared_ptr<PipeInfo> replaced;
  {
    // The closed check and the registration share one lock with close(), so no entry can slip into
    // the table after closed_ is set and miss the final clean-up. It also keeps two senders from
    // both taking the last slot.
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) {
      rejection = "session is closed";
    } else if (packet->status == MsgPacketStatus::SEND_REQUEST) {
      // Reusing a pending id replaces its entry and does not grow the table. With 128 entries
      // pending, a new id is rejected while an id already among them passes this check.
      bool known = pending_->get(packet->msgId) != nullptr;
      // Charged by capacity, the memory really held, not by the length in use; a packet without
      // data costs 0.
      int64_t bytes = packet->data ? static_cast<int64_t>(packet->data->capacity()) : 0;
      if (!known && pending_->size() >= static_cast<size_t>(kPendingRequestLimit)) {
        rejection = "pending request limit " + std::to_string(kPendingRequestLimit) + " reached";
      } else if (!sessionBudget_->tryReserve(bytes)) {
        rejection = "pending request memory limit " + std::to_string(sessionBudget_->maxBytes()) +
                    " bytes reached";
      } else if (!processBudget_->tryReserve(bytes)) {
        // No reservation object exists yet to hand the session's share back, so it is returned
        // here; otherwise each global rejection would shrink the session budget for good.
        sessionBudget_->release(bytes);
        rejection = "global pending request memory limit " +
                    std::to_string(processBudget_->maxBytes()) + " bytes reached";
      } else {
        auto reservation =
            std::make_shared<PendingRequestReservation>(sessionBudget_, processBudget_, bytes);
        registered = std::make_shared<PipeInfo>(packet, std::move(callback),
                                                clock_.monotonicMillis() + timeoutMs, reservation,
                                                std::move(onExpired));
        replaced = pending_->put(packet->msgId, registered);
      }
    }
  }
  if (!rejection.empty()) {
    logger().fine(logPrefix("Reject plugin message " + std::to_string(packet->msgId) + ": " +
                            rejection));
    return false;
  }
  // A thread still waiting on the replaced entry finds it no longer mapped and ends without an
  // answer.
  if (replaced) replaced->releaseResponse();
  try {
    // Encoding comes after registration: the answer can arrive on the selector thread before this
    // call returns, and deliverAnswerNow() drops answers that have no entry.
    encoder_->doEncode(*this, *packet);
    return true;
  } catch (const SendRefusedError& e) {
    // Nothing went on the wire: the connection is still good, only this send fails.
    rollback(packet->msgId, registered);
    logger().severe(logPrefix("Unable to send plugin message " + std::to_string(packet->msgId)), e);
    answerRefused(*packet);
    return false;
  } catch (const std::exception& e) {
    rollback(packet->msgId, registered);
    // Logged before the close, so the log shows why the session ends.
    logger().severe(logPrefix("Unable to send plugin message " + std::to_string(packet->msgId)), e);
    closeAfterSendFailure(e);
    return false;
  }
}

// Does nothing for packets that were never registered, such as answers. removeIf() leaves the slot
// alone if another send has taken over the id meanwhile.
void IOSession::rollback(int32_t msgId, const std::shared_ptr<PipeInfo>& entry) {
  if (!entry) return;
  pending_->removeIf(msgId, entry);
  entry->releaseResponse();
}

// The result is discarded, so a rejection or failure shows only in the log. Callers that depend on
// the request going out use sendRequestOrThrow().
void IOSession::sendMsg(const std::shared_ptr<MsgPacket>& packet, MsgPacketCallback callback) {
  sendMsgIfOpen(packet, std::move(callback), kDefaultResponseTimeoutMs);
}

void IOSession::sendMsg(ContentType type, BodyValue body, const std::string& method, int32_t msgId,
                        MsgPacketStatus status, MsgPacketCallback callback) {
  sendMsg(std::make_shared<MsgPacket>(std::move(body), type, status, msgId, method),
          std::move(callback));
}

void IOSession::sendJsonMsg(BodyValue body, const std::string& method, int32_t msgId,
                            MsgPacketStatus status, MsgPacketCallback callback) {
  sendMsg(ContentType::JSON, std::move(body), method, msgId, status, std::move(callback));
}

void IOSession::sendRequestOrThrow(const std::shared_ptr<MsgPacket>& packet,
                                   MsgPacketCallback callback, int64_t timeoutMs) {
  if (!sendMsgIfOpen(packet, std::move(callback), timeoutMs)) {
    throw StateError("Unable to send plugin request " + std::to_string(packet->msgId) + " (" +
                     packet->methodStr + ")");
  }
}

void IOSession::sendFileMsg(const std::string& file, int32_t msgId, MsgPacketStatus status) {
  auto packet = std::make_shared<MsgPacket>(BodyValue::file(file), ContentType::FILE, status, msgId,
                                            "HTTP_ATTACHMENT_FILE");
  if (!sendMsgIfOpen(packet, nullptr, kDefaultResponseTimeoutMs)) {
    throw StateError("Unable to send plugin FILE message " + std::to_string(msgId) +
                     " (HTTP_ATTACHMENT_FILE)");
  }
}

// ---- waiting ----------------------------------------------------------------------

int64_t IOSession::responseTimeout(int64_t timeoutMs) {
  // Zero and negative values mean the default: 0 gives 600000, while 1 stays 1.
  return timeoutMs < 1 ? kDefaultResponseTimeoutMs : timeoutMs;
}

std::unique_ptr<ResponseLease> IOSession::getResponseLeaseByMsgId(int32_t msgId,
                                                                  int64_t timeoutMs) {
  int64_t t = responseTimeout(timeoutMs);
  // The shared pointer keeps the entry usable during the wait even if the cleaner, a close or a
  // replacement takes it out of the table.
  auto entry = pending_->get(msgId);
  if (!entry) return nullptr;
  auto giveUp = [&]() -> std::unique_ptr<ResponseLease> {
    pending_->removeIf(msgId, entry);
    entry->releaseResponse();
    return nullptr;
  };
  // The selector thread is the only reader of answers: a wait there could never end
  // with one, so it ends at once.
  if (SelectorThread::isCurrent()) {
    // An answer that has already arrived can still be taken here, since that needs no waiting.
    if (auto lease = entry->claimResponse()) {
      pending_->removeIf(msgId, entry);
      return lease;
    }
    return giveUp();
  }
  // The answer's arrival unparks this thread, so the wait ends as soon as it is
  // there; without it the wait still looks again every 10 ms.
  struct WaiterScope {
    std::shared_ptr<PipeInfo> entry;
    explicit WaiterScope(std::shared_ptr<PipeInfo> e) : entry(std::move(e)) {
      entry->setWaiter(std::this_thread::get_id());
    }
    // Runs on every way out, exceptions included, so that a later answer does not try to wake a
    // thread that has stopped waiting.
    ~WaiterScope() { entry->setWaiter(std::nullopt); }
  };
  try {
    // The entry's expiry and the wait's deadline are read on the same clock.
    const int64_t start = clock_.nanoTime();
    // Keeps the cleaner from expiring the entry in mid-wait. With start at 5000000000 ns and t at
    // 2000, the expiry is 7000 ms and the deadline below 7000000000 ns, the same moment.
    entry->extendExpireAt(start / 1000000 + t);
    WaiterScope waiting(entry);
    const int64_t deadline = start + t * 1000000;
    for (;;) {
      // Asked before claiming, so an entry that was replaced or removed ends the wait even if it
      // holds an answer.
      if (!pending_->mapsTo(msgId, entry)) return giveUp();
      // Looked at before the deadline, so an answer that came during the last park is returned
      // even when time has just run out.
      if (auto lease = entry->claimResponse()) {
        pending_->removeIf(msgId, entry);
        return lease;
      }
      int64_t remaining = deadline - clock_.nanoTime();
      if (remaining <= 0) return giveUp();
      // Parks for the time left but at most 10 ms: with 3 ms left it parks 3 ms, with 2 s left 10
      // ms. A false result means the thread was interrupted, which ends the wait.
      if (!sleeper_.park(std::min<int64_t>(remaining, 10000000))) {
        ThreadInterrupts::interrupt(std::this_thread::get_id());  // keep the mark
        return giveUp();
      }
    }
  } catch (...) {
    // Without this, a throwing clock or sleeper would leave the entry and its budget charge
    // behind.
    giveUp();
    throw;
  }
}

// ---- incoming ---------------------------------------------------------------------

bool IOSession::deliverAnswerNow(const std::shared_ptr<DecodedPacketDispatchTask>& task) {
  const std::shared_ptr<MsgPacket>& packet = task->packet();
  if (packet->status != MsgPacketStatus::RESPONSE_SUCCESS &&
      packet->status != MsgPacketStatus::RESPONSE_ERROR) {
    // Not an answer, so the caller has to deal with the packet itself.
    return false;
  }
  auto entry = pending_->get(packet->msgId);
  if (!entry) {
    // Its request timed out, expired or was never sent: dropped.
    task->release();
    return true;
  }
  if (!entry->hasCallback()) {
    // Storing the answer for a waiter is short work, so it is done on the calling thread. The
    // release action travels with the stored answer and keeps the task alive until it runs.
    dispatchIfOpen(packet, [task] { task->release(); });
    return true;
  }
  // A callback may wait for the host itself: its answer counts as work in hand, so
  // it never holds up reading.
  if (decoder_) task->moveReservation(decoder_->workBudget(), true);
  // Capturing the shared pointer keeps the task alive until a callback thread has run it.
  callbacks_->execute([task] { task->run(); });
  return true;
}

void IOSession::answerBusy(const MsgPacket& request) {
  if (MsgPacketDispose::isProbe(request)) {
    // The probe asks whether the program is alive: it is, busy or not.
    sendMsg(ContentType::BYTE, BodyValue::bytes({}), request.methodStr, request.msgId,
            MsgPacketStatus::RESPONSE_SUCCESS);
    return;
  }
  bool answered = sendErrorAnswer(*this, request, kBusyMessage, kBusyPage);
  logger().warning(logPrefix("Busy: every message handler is occupied; " + request.methodStr +
                             " " + std::to_string(request.msgId) +
                             (answered ? " answered as busy" : " dropped (it takes no answer)")));
}

void IOSession::packetRefused(const MsgPacket& head, const std::string& reason) {
  if (head.status == MsgPacketStatus::SEND_REQUEST) {
    sendErrorAnswer(*this, head, reason, ClientActionHandler::kNotFoundPage);
    return;
  }
  // An answer too large to keep: its request ends as if it had expired (a waiter ends
  // without an answer, a callback's expiry action runs) on the cleaner's next round.
  if (auto entry = pending_->get(head.msgId)) entry->expireNow();
}

void IOSession::answerRefused(const MsgPacket& refused) {
  // A refused request fails its sender, and so does a refused file (sendFileMsg
  // raises): only other answers need one in their place.
  if (refused.status == MsgPacketStatus::SEND_REQUEST || refused.contentType == ContentType::FILE) {
    return;
  }
  // Encoded directly, not through sendMsg(), so a failure of this short answer cannot trigger yet
  // another replacement; it closes the session instead.
  auto brief = std::make_shared<MsgPacket>(BodyValue::text(kRefusedAnswerPage), ContentType::HTML,
                                           MsgPacketStatus::RESPONSE_ERROR, refused.msgId,
                                           refused.methodStr);
  try {
    encoder_->doEncode(*this, *brief);
  } catch (const std::exception& e) {
    logger().severe(logPrefix("Unable to send plugin message " + std::to_string(refused.msgId)), e);
    closeAfterSendFailure(e);
  }
}

// Takes over `release`: it is run at once when the session is closed, otherwise dispose() passes
// it on or runs it.
void IOSession::dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet, ReleaseAction release) {
  bool closed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed = closed_;
  }
  if (closed) {
    runTerminalAction(release, "Unable to release plugin response");
    return;
  }
  // Runs without the lock because handlers and callbacks may send, and sendMsgIfOpen() takes mu_.
  // A close may therefore start in between, which dispose() allows for by checking the table
  // again.
  dispose(packet, std::move(release));
  completeDispatch();
}

void IOSession::dispose(const std::shared_ptr<MsgPacket>& packet, ReleaseAction release) {
  bool kept = false;
  try {
    bool answer = packet->status == MsgPacketStatus::RESPONSE_SUCCESS ||
                  packet->status == MsgPacketStatus::RESPONSE_ERROR;
    std::shared_ptr<PipeInfo> entry = answer ? pending_->get(packet->msgId) : nullptr;
    if (entry) {
      bool withCallback = entry->hasCallback();
      // Set before the hand-over: from here the entry answers for `release`, and running it at the
      // end as well would release the packet twice.
      kept = true;
      bool accepted = withCallback ? entry->retainResponseForCallback(packet, release)
                                   : entry->setResponseMsgPacket(packet, release);
      if (!accepted) return;
      // The entry left the table while the answer was being stored, by expiry, replacement or
      // close. Nobody will come for it, so it is completed here and no callback runs.
      if (!pending_->mapsTo(packet->msgId, entry)) {
        if (withCallback) entry->finishResponseCallback();
        entry->completeResponse();
        return;
      }
      // The waiting thread claims the stored answer and removes the entry itself.
      if (!withCallback) return;
      try {
        entry->callback()(packet);
      } catch (...) {
        entry->finishResponseCallback();
        ClearIdlMsgPacketRunnable::removeCompletedPipe(*pending_, packet->msgId, entry);
        throw;
      }
      entry->finishResponseCallback();
      ClearIdlMsgPacketRunnable::removeCompletedPipe(*pending_, packet->msgId, entry);
      return;
    }
    dispatcher_->handler(*this, packet, *actionHandler_);
  } catch (const std::exception& e) {
    logger().severe("handle error", e);
  }
  // Reached by packets no entry took over, also after their handler threw a std::exception.
  if (!kept) runTerminalAction(release, "Unable to release plugin response");
}

// ---- closing ----------------------------------------------------------------------

void IOSession::close(std::exception_ptr cause) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(mu_);
    first = !closed_;
    closed_ = true;
    if (first) closeCause_ = cause;
  }
  if (first) closeResources();
  bool completing = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (first) resourcesClosed_ = true;
    if (closed_ && resourcesClosed_ && !closeCompleted_) {
      closeCompleted_ = true;
      completing = true;
    }
  }
  completeClose(completing);
}

std::exception_ptr IOSession::closeCause() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closeCause_;
}

void IOSession::completeDispatch() {
  bool completing = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ && resourcesClosed_ && !closeCompleted_) {
      closeCompleted_ = true;
      completing = true;
    }
  }
  if (completing) completeClose(true);
}

void IOSession::closeResources() {
  try {
    // A std::exception from the channel is only logged, so the decoder is still closed.
    if (channel_) channel_->close();
  } catch (const std::exception& e) {
    logger().severe("", e);
  }
  if (decoder_) decoder_->close();
}

void IOSession::completeClose(bool completing) {
  if (completing) ClearIdlMsgPacketRunnable::instance().removePipeMap(pending_);
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapping empties the list under the lock, so each listener runs once even when several
    // threads get here.
    if (closed_ && resourcesClosed_) listeners.swap(closeListeners_);
  }
  runCloseListeners(listeners);
}

void IOSession::addCloseListener(std::function<void()> listener) {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closeListeners_.push_back(std::move(listener));
    // Added after the resources are closed, a listener runs at once on the calling thread; added
    // earlier, it waits for completeClose().
    if (closed_ && resourcesClosed_) listeners.swap(closeListeners_);
  }
  runCloseListeners(listeners);
}

// Called while a send failure is being handled, so a std::exception from closing is logged and the
// sender still gets its plain false.
void IOSession::closeAfterSendFailure(const std::exception& failure) {
  try {
    close();
  } catch (const std::exception& e) {
    logger().warning(std::string("Unable to close after send failure: ") + failure.what(), e);
  }
}

}  // namespace nivra
