#include "session/error_answer.h"

#include "session/io_session.h"

namespace nivra {

bool sendErrorAnswer(IOSession& session, const MsgPacket& request, const std::string&,
                     std::string_view page) {
  if (request.status != MsgPacketStatus::SEND_REQUEST) return false;
  if (request.methodStr != "HTTP_METHOD") return false;
  session.sendMsg(ContentType::HTML, BodyValue::text(std::string(page)), request.methodStr,
                  request.msgId, MsgPacketStatus::RESPONSE_ERROR);
  return true;
}

}  // namespace nivra
