// The program's side of its one connection to the host.
//
// Sends answers and requests through the encoder; pairs each request with its answer
// by message id in the pending-request table (at most 128 entries, request bodies
// charged to a 32 MiB session budget and a 32 MiB process budget); lets a thread
// wait for the answer or leave a callback; receives every decoded packet (answers
// to their entries, everything else to the dispatcher); closes once, releasing all
// pending entries, then runs its close listeners. No wait ever runs on the selector
// thread: there it ends at once without an answer. Waits, time-outs and the expiry
// of pending requests are durations on the session's monotonic clock, and waits
// park on the session's sleeper (both given by the client; the system ones unless a
// test hands in fakes). The typed calls to the host are in session/host_calls.h,
// the HTML answers in session/render.h, the attribute names in
// session/session_attributes.h.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/codec_session.h"
#include "protocol/json/json_record.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "session/action_type.h"
#include "session/attribute_table.h"
#include "session/base/clock.h"
#include "session/pending_request.h"
#include "session/pending_table.h"
#include "session/records/plugin.h"

namespace nivra {

class IActionHandler;
class IRenderHandler;
class MsgPacketDispose;

// Marks the calling thread as the selector thread (the only reader of answers).
class SelectorThread {
 public:
  static void markCurrent();
  static bool isCurrent();
};

class IOSession : public CodecSession {
 public:
  static constexpr int kPendingRequestLimit = 128;
  static constexpr int64_t kPendingBudgetBytes = 33554432;
  static constexpr int64_t kDefaultResponseTimeoutMs = 600000;
  static constexpr int kMaxLogLabel = 128;
  // The page of a web request that finds every message handler busy.
  static constexpr const char* kBusyPage =
      "<html><body><h1>Busy</h1><p>The plug-in is busy; please try again in a moment.</p>"
      "</body></html>";
  // What the host gets in place of an answer that could not be sent.
  static constexpr const char* kRefusedAnswerPage =
      "<html><body><h1>Internal Server Error</h1><p>The answer could not be sent.</p></body></html>";
  static constexpr const char* kBusyMessage = "The plug-in is busy; please try again in a moment";

  IOSession(std::shared_ptr<Channel> channel, std::shared_ptr<Selector> selector,
            std::shared_ptr<SocketDecode> decoder, std::shared_ptr<SocketEncode> encoder,
            std::shared_ptr<IActionHandler> actionHandler,
            std::shared_ptr<IRenderHandler> renderer, Clock& clock = Clock::system(),
            Sleeper& sleeper = Sleeper::system());
  ~IOSession() override;
  IOSession(const IOSession&) = delete;
  IOSession& operator=(const IOSession&) = delete;

  // ---- attributes, description, label
  AttributeTable& attributes() { return attributes_; }
  AttributeTable& systemAttributes() { return systemAttributes_; }
  void setPlugin(const Plugin& plugin);
  std::shared_ptr<const Plugin> getPlugin() const;
  static std::optional<std::string> normalize(const std::optional<std::string>& label);
  void setPluginLogLabel(const std::optional<std::string>& label) override;
  std::optional<std::string> pluginLogLabel() const;
  void ensurePluginLogLabel();
  std::string logPrefix(std::string_view message) const override;
  IActionHandler& actionHandler() { return *actionHandler_; }
  Clock& clock() { return clock_; }
  IRenderHandler* renderer() { return renderer_.get(); }

  // ---- the codec's view
  bool isClosed() const override;
  Channel* channel() override { return channel_.get(); }
  Selector* selector() override { return selector_.get(); }
  std::atomic<int64_t>& sentPacketCounter() override { return sent_; }
  std::atomic<int64_t>& receivedPacketCounter() override { return received_; }
  void dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet, ReleaseAction release) override;
  // Every answer is taken here, on the selector thread: one without a pending entry is
  // dropped, one for a waiter is stored at once, one with a callback goes to the
  // callback threads (never to the busy message handlers).
  bool deliverAnswerNow(const std::shared_ptr<DecodedPacketDispatchTask>& task) override;
  bool limitsWorkInHand() const override { return true; }
  void answerBusy(const MsgPacket& request) override;
  void packetRefused(const MsgPacket& head, const std::string& reason) override;

  // ---- sending (none waits for an answer)
  // `onExpired` (requests only) runs on the cleaner's thread when the request expires
  // without any answer, `timeoutMs` after sending; never when an answer arrives.
  bool sendMsgIfOpen(const std::shared_ptr<MsgPacket>& packet, MsgPacketCallback callback,
                     int64_t timeoutMs, ReleaseAction onExpired = nullptr);
  void sendMsg(const std::shared_ptr<MsgPacket>& packet, MsgPacketCallback callback = nullptr);
  void sendMsg(ContentType type, BodyValue body, const std::string& method, int32_t msgId,
               MsgPacketStatus status, MsgPacketCallback callback = nullptr);
  void sendJsonMsg(BodyValue body, const std::string& method, int32_t msgId,
                   MsgPacketStatus status, MsgPacketCallback callback = nullptr);
  // StateError "Unable to send plugin request <id> (<method>)" when refused.
  void sendRequestOrThrow(const std::shared_ptr<MsgPacket>& packet, MsgPacketCallback callback,
                          int64_t timeoutMs);
  // A file download answer under "HTTP_ATTACHMENT_FILE".
  void sendFileMsg(const std::string& file, int32_t msgId, MsgPacketStatus status);
  // A fresh message id that no pending request uses.
  int32_t nextMsgId() const;

  // ---- waiting
  // The answer of a request already sent, as a lease; nothing when none came within
  // the time-out (below 1 ms: 600 s), the entry was replaced or released, or the
  // session closed. The wait moves the request's expiry to its own end.
  std::unique_ptr<ResponseLease> getResponseLeaseByMsgId(int32_t msgId, int64_t timeoutMs);
  static int64_t responseTimeout(int64_t timeoutMs);

  // ---- closing
  // The first close records `cause` (nothing: a plain end), which the close
  // listeners read through closeCause().
  void close(std::exception_ptr cause = nullptr);
  std::exception_ptr closeCause() const;
  void addCloseListener(std::function<void()> listener);
  void closeAfterSendFailure(const std::exception& failure);

  // For tests and the process view.
  size_t pendingCount() const { return pending_->size(); }
  const std::shared_ptr<SocketPacketMemoryBudget>& sessionPendingBudget() const {
    return sessionBudget_;
  }
  static const std::shared_ptr<SocketPacketMemoryBudget>& processPendingBudget();

 private:
  void dispose(const std::shared_ptr<MsgPacket>& packet, ReleaseAction release);
  void closeResources();
  void completeClose(bool completing);
  void completeDispatch();
  void rollback(int32_t msgId, const std::shared_ptr<PipeInfo>& entry);
  // A refused answer (too large, ...) becomes a short error answer, so the host does
  // not wait for one that never comes.
  void answerRefused(const MsgPacket& refused);

  Clock& clock_;
  Sleeper& sleeper_;
  AttributeTable attributes_;
  std::shared_ptr<PendingTable> pending_;
  AttributeTable systemAttributes_;
  std::shared_ptr<IActionHandler> actionHandler_;
  mutable std::mutex pluginMu_;
  std::shared_ptr<const Plugin> plugin_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> received_{0};
  std::unique_ptr<MsgPacketDispose> dispatcher_;
  std::shared_ptr<IRenderHandler> renderer_;
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<Selector> selector_;
  std::shared_ptr<SocketDecode> decoder_;
  std::shared_ptr<SocketEncode> encoder_;
  std::unique_ptr<Executor> callbacks_;
  std::shared_ptr<SocketPacketMemoryBudget> sessionBudget_;
  std::shared_ptr<SocketPacketMemoryBudget> processBudget_;
  mutable std::mutex mu_;
  std::vector<std::function<void()>> closeListeners_;
  std::exception_ptr closeCause_;
  bool closed_ = false;
  bool resourcesClosed_ = false;
  bool closeCompleted_ = false;
};

}  // namespace nivra
