// Typed calls to the host over a session: a request under an action whose JSON
// answer is waited for (the session's default 600 s) and read as a record, a request
// whose answer is waited for a bounded time whatever it says, the
// notification, schedule and service requests, a request whose answer nobody waits
// for, and the answer packet of a request already sent. A cheap object made per use
// around the session, like the settings and fetch repositories beside it; the waits
// block the calling thread (on the selector thread they end at once, unanswered).
//
//   auto db = HostCalls(session).getResponseSync<DbPropertiesResponse>(
//       BodyValue::json(json::Json::object()), ActionType::GET_DB_PROPERTIES);
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "protocol/msg_packet.h"
#include "session/action_type.h"
#include "session/pending_request.h"

namespace nivra {

class IOSession;

class HostCalls {
 public:
  explicit HostCalls(IOSession& session) : session_(session) {}

  // Sends `body` under the action and waits for a JSON answer: nothing when none
  // came; StateError "some error" for an error answer, "unSupport response <TYPE>"
  // for one that is not JSON. An empty body or JSON null reads as a null value.
  std::optional<json::Json> getResponseSyncJson(BodyValue body, ActionType action);
  // The same, read straight into a record; an empty or null answer is no record.
  template <typename T>
  std::optional<T> getResponseSync(BodyValue body, ActionType action) {
    auto lease = getJsonAnswer(std::move(body), action);
    if (!lease) return std::nullopt;
    return json::readRecord<T>(lease->packet()->dataView());
  }
  // The claimed JSON success answer to `body` sent under the action, with the errors
  // of getResponseSyncJson; nothing when none came.
  std::unique_ptr<ResponseLease> getJsonAnswer(BodyValue body, ActionType action);

  // Sends `body` (JSON) under the action and waits at most `timeout` for the answer,
  // whatever its status or content: nothing when no answer came in time (the request
  // is then forgotten; a late answer is dropped). A refused send raises as
  // sendRequestOrThrow does. For callers that must answer their own request within a
  // bound.
  std::unique_ptr<ResponseLease> requestWithin(BodyValue body, ActionType action,
                                               std::chrono::milliseconds timeout);

  // Each sends with sendRequestOrThrow and returns the request's message id.
  // `request` is a NotificationRequest record (BodyValue::record); NOTIFICATION_PUBLISH.
  int32_t publishNotification(BodyValue request, MsgPacketCallback callback);
  // SCHEDULER_QUERY with {"capabilityKey": key}.
  int32_t querySchedule(const std::string& capabilityKey, MsgPacketCallback callback);
  // SERVICE with the parameters, the service name put into them under "name" (the
  // caller's object is changed; a non-object becomes one).
  int32_t requestService(const std::string& name, json::Json& params, MsgPacketCallback callback,
                         int64_t timeoutMs);

  // A request whose answer nobody waits for (cache refresh and the like): its pending
  // slot is freed as soon as the answer arrives, or when it expires. False when the
  // session refused the send.
  bool sendWithoutWaiting(ContentType type, BodyValue body, ActionType action);

  // The answer packet of a request already sent (the session's wait, below 1 ms
  // meaning 600 s), its lease closed: a FILE body is gone, other bodies stay readable.
  std::shared_ptr<MsgPacket> getResponseMsgPacketByMsgId(int32_t msgId, int64_t timeoutMs);

 private:
  IOSession& session_;
};

}  // namespace nivra
