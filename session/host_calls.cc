/*
 * Sends requests to the host over a session and, depending on the method, waits for the answer,
 * leaves it to a callback or ignores it. Each call draws a fresh message id, puts it in the packet
 * and uses that same id to wait or returns it to the caller. Waiting methods work with a lease on
 * the answer, and no answer shows as null or an empty optional, not as an exception.
 */
#include "session/host_calls.h"

#include <algorithm>

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/io_session.h"

namespace nivra {

// Null means that no answer was obtained. An answer that is not a success, or is not JSON, throws,
// and the lease is then destroyed on the way out; otherwise the caller owns it.
std::unique_ptr<ResponseLease> HostCalls::getJsonAnswer(BodyValue body, ActionType action) {
  int32_t msgId = session_.nextMsgId();
  session_.sendMsg(std::make_shared<MsgPacket>(std::move(body), ContentType::JSON,
                                               MsgPacketStatus::SEND_REQUEST, msgId,
                                               std::string(actionName(action))));
  auto lease = session_.getResponseLeaseByMsgId(msgId, IOSession::kDefaultResponseTimeoutMs);
  if (!lease) return nullptr;
  const auto& answer = lease->packet();
  if (answer->status != MsgPacketStatus::RESPONSE_SUCCESS) throw StateError("some error");
  if (answer->contentType != ContentType::JSON) {
    throw StateError("unSupport response " + std::string(contentTypeName(answer->contentType)));
  }
  return lease;
}

// Has three outcomes to tell apart: no value when no answer came, a JSON null for a blank body,
// and the parsed body otherwise. Exceptions from getJsonAnswer pass through.
std::optional<json::Json> HostCalls::getResponseSyncJson(BodyValue body, ActionType action) {
  auto lease = getJsonAnswer(std::move(body), action);
  if (!lease) return std::nullopt;
  // A view into the packet's data, so the lease has to stay alive until the parsing below is done.
  std::string_view answerText = lease->packet()->dataView();
  if (text::isBlank(answerText)) return json::Json();  // an empty body is no record
  return json::parse(answerText);                      // and so is a JSON null
}

// Hands the answer over unchecked: unlike getJsonAnswer it looks at neither status nor content
// type, so the caller must do both.
std::unique_ptr<ResponseLease> HostCalls::requestWithin(BodyValue body, ActionType action,
                                                       std::chrono::milliseconds timeout) {
  int32_t msgId = session_.nextMsgId();
  auto packet = std::make_shared<MsgPacket>(std::move(body), ContentType::JSON,
                                            MsgPacketStatus::SEND_REQUEST, msgId,
                                            std::string(actionName(action)));
  session_.sendRequestOrThrow(packet, nullptr, IOSession::kDefaultResponseTimeoutMs);
  // At least 1 ms: below that the session would wait its default 600 s.
  return session_.getResponseLeaseByMsgId(msgId, std::max<int64_t>(1, timeout.count()));
}

// Does not wait for the answer, which goes to the callback; the returned id is the one the request
// was sent with.
int32_t HostCalls::publishNotification(BodyValue request, MsgPacketCallback callback) {
  int32_t msgId = session_.nextMsgId();
  session_.sendRequestOrThrow(
      std::make_shared<MsgPacket>(std::move(request), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, msgId, "NOTIFICATION_PUBLISH"),
      std::move(callback), IOSession::kDefaultResponseTimeoutMs);
  return msgId;
}

int32_t HostCalls::querySchedule(const std::string& capabilityKey, MsgPacketCallback callback) {
  int32_t msgId = session_.nextMsgId();
  json::Json body = json::Json::object();
  body["capabilityKey"] = capabilityKey;
  session_.sendRequestOrThrow(
      std::make_shared<MsgPacket>(BodyValue::json(std::move(body)), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, msgId, "SCHEDULER_QUERY"),
      std::move(callback), IOSession::kDefaultResponseTimeoutMs);
  return msgId;
}

int32_t HostCalls::requestService(const std::string& name, json::Json& params,
                                  MsgPacketCallback callback, int64_t timeoutMs) {
  // Changes the caller's params: anything that is not an object, null included, is replaced by an
  // empty one, and a "name" already present is overwritten. The body is built from params without
  // a move, so the caller keeps the completed object.
  if (!params.is_object()) params = json::Json::object();
  params["name"] = name;
  int32_t msgId = session_.nextMsgId();
  session_.sendRequestOrThrow(
      std::make_shared<MsgPacket>(BodyValue::json(params), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, msgId, "SERVICE"),
      std::move(callback), timeoutMs);
  return msgId;
}

bool HostCalls::sendWithoutWaiting(ContentType type, BodyValue body, ActionType action) {
  auto packet = std::make_shared<MsgPacket>(std::move(body), type, MsgPacketStatus::SEND_REQUEST,
                                            session_.nextMsgId(), std::string(actionName(action)));
  // The callback does nothing, so an answer is dropped. The result tells only whether the request
  // was sent, not whether the host accepted it.
  return session_.sendMsgIfOpen(
      packet, [](const std::shared_ptr<MsgPacket>&) {}, IOSession::kDefaultResponseTimeoutMs);
}

std::shared_ptr<MsgPacket> HostCalls::getResponseMsgPacketByMsgId(int32_t msgId,
                                                                  int64_t timeoutMs) {
  auto lease = session_.getResponseLeaseByMsgId(msgId, timeoutMs);
  if (!lease) return nullptr;
  // Copies the shared pointer before the lease is closed, so the packet object outlives the lease.
  auto packet = lease->packet();
  lease->close();
  return packet;
}

}  // namespace nivra
