/*
 * Sends a failed result back through the session, reusing the request's method and msgId to tie
 * the answer to its question; serviceName "x" gives "x is not available yet".
 */
#include "vaultkeep/capability_answer.h"

#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra::vaultkeep {

void answerNotAvailable(IOSession& session, const std::shared_ptr<MsgPacket>& request,
                        const std::string& serviceName) {
  CapabilityInvokeResult result;
  result.success = false;
  result.errorMessage = serviceName + " is not available yet";
  session.sendMsg(ContentType::JSON, BodyValue::record(result), request->methodStr, request->msgId,
                  MsgPacketStatus::RESPONSE_ERROR);
}

}  // namespace nivra::vaultkeep
