/*
 * Turns settings reads, settings writes and the notification channel query into one request to the
 * host each, followed by a blocking wait for the answer. The settings calls meet in send() and
 * readExpression(), where a flag decides whether a missing answer raises an error or passes
 * quietly. The channel query draws a message id itself, waits for a lease on the answer and turns
 * failures into a result. Both classes keep a bare pointer to the session, so it must outlive
 * them.
 */
#include "session/kv_repository.h"

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra {
namespace {

// Called from the member initialisers, so no repository exists with a null session; the methods
// use the pointer without checking it again.
IOSession* requireSession(IOSession* session) {
  if (session == nullptr) throw ArgumentError("session");
  return session;
}

}  // namespace

// ---- settings -----------------------------------------------------------------------

SessionKvRepository::SessionKvRepository(IOSession* session) : session_(requireSession(session)) {}

void SessionKvRepository::write(const json::Json& values) { send(values, false); }

void SessionKvRepository::writeOrThrow(const json::Json& values) { send(values, true); }

void SessionKvRepository::send(const json::Json& values, bool required) {
  if (values.is_null()) return;
  if (!values.is_object()) throw ArgumentError("settings must be a JSON object");
  if (values.empty()) return;
  json::Json body = json::Json::object();
  // Null members are dropped after the check for an empty object, so {"a":null} still sends a
  // request, with {} as its body.
  for (const auto& [key, value] : values.items()) {
    if (!value.is_null()) body[key] = value;
  }
  // The call comes first in the condition, so the request is sent in either case; the flag only
  // matters once no answer came.
  if (!HostCalls(*session_).getResponseSyncJson(BodyValue::json(std::move(body)),
                                                ActionType::SET_WEBSITE) &&
      required) {
    throw StateError("No answer from the host to SET_WEBSITE");
  }
}

json::Json SessionKvRepository::readByKeyExpression(const std::string& keyExpression) {
  return readExpression(keyExpression, false);
}

json::Json SessionKvRepository::readByKeyExpressionOrThrow(const std::string& keyExpression) {
  return readExpression(keyExpression, true);
}

json::Json SessionKvRepository::readExpression(const std::string& keyExpression, bool required) {
  std::optional<json::Json> answer = HostCalls(*session_).getResponseSyncJson(
      BodyValue::record(WebsiteKeyRequest::of(keyExpression)), ActionType::GET_WEBSITE);
  if (!answer && required) throw StateError("No answer from the host to GET_WEBSITE");
  // A null answer counts as an answer: even the OrThrow form returns an empty object for it.
  if (!answer || answer->is_null()) return json::Json::object();
  // The record reader's check, so a wrong shape gets its usual error text.
  json::fromJson<json::StringMap<json::Json>>(*answer);
  return std::move(*answer);
}

json::Json SessionKvRepository::read(const KeyList& keys) {
  std::string expression = keyExpression(keys);
  if (expression.empty()) return json::Json::object();
  return readByKeyExpression(expression);
}

std::optional<std::string> SessionKvRepository::get(const std::string& key) {
  json::Json values = read({key});
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return valueText(*it);
}

void SessionKvRepository::put(const std::string& key, const std::string& value) {
  json::Json values = json::Json::object();
  values[key] = value;
  write(values);
}

std::string SessionKvRepository::keyExpression(const KeyList& keys) {
  std::string expression;
  for (const auto& key : keys) {
    if (!key) continue;
    std::string trimmed = text::trim(*key);
    if (trimmed.empty()) continue;
    // The comma depends on the text built so far, not on the position, so skipped keys leave none
    // behind: " a ", "" and "b" give "a,b".
    if (!expression.empty()) expression += ",";
    expression += trimmed;
  }
  return expression;
}

std::optional<std::string> SessionKvRepository::valueText(const json::Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_object() || value.is_array()) return json::writePlain(value);
  return json::fromJson<std::string>(value);
}

// ---- notification channels ------------------------------------------------------------

SessionNotificationChannelRepository::SessionNotificationChannelRepository(IOSession* session)
    : session_(requireSession(session)) {}

int32_t SessionNotificationChannelRepository::request() {
  int32_t msgId = session_->nextMsgId();
  session_->sendMsg(ContentType::JSON, BodyValue::json(json::Json::object()),
                    std::string(actionName(ActionType::NOTIFICATION_CHANNEL_QUERY)), msgId,
                    MsgPacketStatus::SEND_REQUEST);
  return msgId;
}

std::chrono::milliseconds SessionNotificationChannelRepository::normalizeTimeout(
    std::chrono::milliseconds timeout) {
  return timeout.count() < 1 ? kDefaultTimeout : timeout;
}

NotificationChannelQueryResult SessionNotificationChannelRepository::query(
    std::chrono::milliseconds timeout) {
  std::unique_ptr<ResponseLease> lease;
  try {
    // Sending is inside the try as well, so an error from either step becomes the failed result.
    int32_t msgId = request();
    lease = session_->getResponseLeaseByMsgId(msgId, normalizeTimeout(timeout).count());
  } catch (...) {
    return NotificationChannelQueryResult::error(kFailedMessage);
  }
  if (!lease) return NotificationChannelQueryResult::error(kTimeoutMessage);
  try {
    // The lease is held until the function returns, so the packet is still there while its data is
    // read.
    const std::shared_ptr<MsgPacket>& answer = lease->packet();
    if (!answer) return NotificationChannelQueryResult::error(kFailedMessage);
    std::optional<NotificationChannelQueryResult> result =
        json::readRecord<NotificationChannelQueryResult>(answer->dataView());
    if (!result) return NotificationChannelQueryResult::error(kFailedMessage);
    if (answer->status == MsgPacketStatus::RESPONSE_ERROR) {
      // The packet's status outranks the body's own success flag. A code of 7 is kept, while 0
      // becomes 1 so that a failure never carries the success code.
      result->success = false;
      if (result->code == 0) result->code = 1;
      if (text::isBlank(result->message)) result->message = kFailedMessage;
    }
    result->normalize();
    return std::move(*result);
  } catch (...) {
    return NotificationChannelQueryResult::error(kFailedMessage);
  }
}

}  // namespace nivra
