/*
 * Keeps the program's end of a connection to the host: a reader thread decodes packets, two
 * workers pass incoming requests to the handler, and request() blocks its caller until the
 * matching answer arrives. Requests are queued in work_, while other packets fill the slot waiting
 * under their msgId in answers_ or are dropped. Handlers run off the reader thread, so they can
 * call request() themselves. Closing the link wakes every waiter.
 */
#include "testhost/testing/echo_link.h"

#include "session/base/id_util.h"

namespace nivra::testhost::echo {

EchoLink::EchoLink(int port, RequestHandler handler)
    : ThreadedCodecSession(std::unique_ptr<SocketChannel>(SocketChannel::connectLoopback(port))),
      handler_(std::move(handler)) {
  reader_ = std::thread([this] { readLoop(); });
  for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { workLoop(); });
}

EchoLink::~EchoLink() {
  // Must precede the joins: it ends the reader's blocking read and the workers' wait. Requests
  // still queued are dropped.
  markClosed();
  if (reader_.joinable()) reader_.join();
  for (auto& w : workers_) w.join();
  decoder_->close();
}

void EchoLink::readLoop() {
  try {
    decodeUntilClosed();
  } catch (const std::exception&) {
  }
  markClosed();
}

void EchoLink::markClosed() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_ so that a thread between testing its condition and going to sleep cannot miss
    // the wake-up.
    closed_ = true;
  }
  channel_->close();
  cv_.notify_all();
}

void EchoLink::dispatchIfOpen(const std::shared_ptr<MsgPacket>& packet,
                              std::function<void()> release) {
  if (packet->status == MsgPacketStatus::SEND_REQUEST) {
    // The request keeps its body; only the budget goes back now.
    auto copy = std::make_shared<MsgPacket>(*packet);
    // The copy outlives this call in the queue, so it gives up the file payload before release().
    copy->filePayload.reset();
    release();
    {
      std::lock_guard<std::mutex> lock(mu_);
      work_.push_back(copy);
    }
    cv_.notify_all();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = answers_.find(packet->msgId); it != answers_.end()) {
      HostAnswer a;
      a.status = packet->status;
      a.contentType = packet->contentType;
      if (packet->data) a.body.assign(packet->data->begin(), packet->data->end());
      it->second = a;
    }
  }
  release();
  cv_.notify_all();
}

void EchoLink::workLoop() {
  for (;;) {
    std::shared_ptr<MsgPacket> request;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return closed_.load() || !work_.empty(); });
      if (closed_.load()) return;
      request = work_.front();
      work_.pop_front();
    }
    try {
      handler_(*request);
    } catch (const std::exception&) {
      // A failing route answers nothing, like a failing handler in the framework.
    }
  }
}

bool EchoLink::send(BodyValue body, ContentType type, MsgPacketStatus status, int32_t msgId,
                    const std::string& method) {
  try {
    MsgPacket packet(std::move(body), type, status, msgId, method);
    // Handlers and callers send from several threads; the lock keeps their packets from mixing on
    // the wire.
    std::lock_guard<std::mutex> lock(sendMu_);
    encoder_.doEncode(*this, packet);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<HostAnswer> EchoLink::request(const std::string& method, const json::Json& body,
                                            std::chrono::milliseconds timeout) {
  int32_t id = IdUtil::getInt();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The slot exists before sending, because the answer may arrive before the wait begins.
    answers_[id] = std::nullopt;
  }
  std::optional<HostAnswer> out;
  if (send(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, id, method)) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closed_.load() || answers_[id].has_value(); });
  }
  std::lock_guard<std::mutex> lock(mu_);
  out = answers_[id];
  // After a time-out, a late answer finds no slot and is ignored.
  answers_.erase(id);
  return out;
}

void EchoLink::waitClosed() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_.load(); });
}

}  // namespace nivra::testhost::echo
