/*
 * Sends the admin form to the host as one SET_WEBSITE request, blocks until the answer or the
 * time-out, and turns each outcome into a SettingsWriteResult. The message id links the two
 * halves: the packet goes out under it and the answer is looked up by it. Failures share one
 * prefix and differ in the reason after it, which may come from the host's own JSON message.
 * Exceptions end in the same result type, so the caller has a single path to handle.
 */
#include "tomeweaver/settings_writer.h"

#include "session/action_type.h"
#include "session/base/log.h"
#include "tomeweaver/error_page.h"

namespace nivra::tomeweaver {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.tomeweaver.SettingsWriter");
  return l;
}

SettingsWriteResult failed(const std::string& what) {
  return SettingsWriteResult{false, std::string(SettingsWriter::kFailurePrefix) + what};
}

// The host's own explanation in an error answer ({"message": "..."}), if any.
std::string hostMessage(const MsgPacket& answer) {
  if (answer.contentType != ContentType::JSON || !answer.data) return {};
  try {
    json::Json body = json::parse(answer.getDataStr());
    if (body.is_object() && body.contains("message") && body["message"].is_string()) {
      return body["message"].get<std::string>();
    }
  } catch (const std::exception&) {
    // An unreadable explanation is no explanation.
  }
  return {};
}

}  // namespace

SettingsWriteResult SettingsWriter::write(const ArrangerUpdateRequest& request) {
  try {
    int32_t msgId = session_.nextMsgId();
    auto packet = std::make_shared<MsgPacket>(BodyValue::record(request), ContentType::JSON,
                                              MsgPacketStatus::SEND_REQUEST, msgId,
                                              std::string(actionName(ActionType::SET_WEBSITE)));
    // With nothing sent there is no answer to wait for, so this returns at once instead of holding
    // the thread for the time-out.
    if (!session_.sendMsgIfOpen(packet, nullptr, IOSession::kDefaultResponseTimeoutMs)) {
      logger().warning(session_.logPrefix("Save settings not sent, msgId=" + std::to_string(msgId)));
      return failed("无法向主站发送设置");
    }
    auto lease = session_.getResponseLeaseByMsgId(msgId, timeout_.count());
    if (!lease) {
      logger().warning(session_.logPrefix("Save settings unanswered, msgId=" + std::to_string(msgId)));
      // Rounds up to whole seconds so that a short time-out is not reported as 0: 300 ms gives
      // (300 + 999) / 1000 = 1, and 15000 ms gives 15.
      return failed("主站未在 " + std::to_string((timeout_.count() + 999) / 1000) + " 秒内应答");
    }
    // The reference reaches the packet through the lease, so the lease has to stay in scope until
    // the last use of the answer.
    const MsgPacket& answer = *lease->packet();
    if (answer.status != MsgPacketStatus::RESPONSE_SUCCESS) {
      std::string why = hostMessage(answer);
      logger().warning(session_.logPrefix("Save settings refused by the host: " + why));
      return failed(why.empty() ? "主站拒绝保存设置" : "主站拒绝保存设置（" + why + "）");
    }
    return SettingsWriteResult{true, {}};
  } catch (const std::exception& e) {
    logger().severe(session_.logPrefix("Save settings error"), e);
    std::string what = e.what();
    // An exception with empty text would leave the prefix with no reason after it, so the error's
    // kind stands in.
    return failed(what.empty() ? errorKindName(e) : what);
  }
}

}  // namespace nivra::tomeweaver
