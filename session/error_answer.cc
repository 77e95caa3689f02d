/*
 * Decides from a request's status and method name whether it gets an error answer, and builds and
 * sends that answer. The sending function asks the deciding one first, so both follow the same
 * rule. The action then picks the body and content type, while the status, message id and method
 * name are set alike for each form.
 */
#include "session/error_answer.h"

#include <memory>
#include <optional>

#include "session/action_handler.h"
#include "session/action_type.h"
#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra {
namespace {

bool isAnswer(const MsgPacket& packet) {
  return packet.status == MsgPacketStatus::RESPONSE_SUCCESS ||
         packet.status == MsgPacketStatus::RESPONSE_ERROR;
}

// Names match by exact case, so "http_method" is no action and gets no answer.
std::optional<ActionType> actionOf(const MsgPacket& packet) {
  return json::enumFromName<ActionType>(packet.methodStr);
}

}  // namespace

bool hasErrorAnswer(const MsgPacket& request) {
  // Answering an answer could set two sides replying to each other, so these stop here whatever
  // their action.
  if (isAnswer(request)) return false;
  std::optional<ActionType> action = actionOf(request);
  if (!action) return false;
  switch (*action) {
    case ActionType::HTTP_METHOD:
      // Web requests other than SEND_REQUEST are never served, so never answered.
      return request.status == MsgPacketStatus::SEND_REQUEST &&
             !MsgPacketDispose::isProbe(request);
    // These are answered with any status that is not an answer, UNKNOWN included; the SEND_REQUEST
    // condition holds for web requests alone.
    case ActionType::HTTP_FILE:
    case ActionType::SERVICE:
    case ActionType::CAPABILITY_INVOKE: return true;
    default: return false;
  }
}

bool sendErrorAnswer(IOSession& session, const MsgPacket& request, const std::string& message,
                     std::string_view page) {
  if (!hasErrorAnswer(request)) return false;
  ContentType type = ContentType::JSON;
  BodyValue body = BodyValue::json(json::Json::object());
  // The dereference relies on the check above, which is true only for a known action.
  switch (*actionOf(request)) {
    case ActionType::HTTP_METHOD:
      type = ContentType::HTML;
      body = BodyValue::text(std::string(page));
      break;
    case ActionType::HTTP_FILE:
      type = ContentType::BYTE;
      body = BodyValue::bytes({});
      break;
    case ActionType::CAPABILITY_INVOKE: {
      CapabilityInvokeResult failure;
      failure.success = false;
      failure.errorMessage = message;
      body = BodyValue::record(failure);
      break;
    }
    default: break;  // SERVICE: "{}"
  }
  // The request's own id and name go back unchanged, which lets the sender pair the answer with
  // its request.
  auto answer = std::make_shared<MsgPacket>(std::move(body), type, MsgPacketStatus::RESPONSE_ERROR,
                                            request.msgId, request.methodStr);
  return session.sendMsgIfOpen(answer, nullptr, IOSession::kDefaultResponseTimeoutMs);
}

}  // namespace nivra
