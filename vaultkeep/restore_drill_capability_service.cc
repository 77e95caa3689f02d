#include "vaultkeep/restore_drill_capability_service.h"

#include "vaultkeep/capability_answer.h"
#include "vaultkeep/capability_defaults.h"

namespace nivra::vaultkeep {

ServiceClass RestoreDrillCapabilityService::serviceClass() {
  return ServiceClass::of<RestoreDrillCapabilityService>(
      "nivra::vaultkeep::RestoreDrillCapabilityService", ServiceDecl{SERVICE_NAME, true},
      capabilityDecl(CAPABILITY_KEY, "high"),
      scheduledDecl(CAPABILITY_KEY, "验证数据库备份可恢复性",
                    "把最新备份恢复到同一 MySQL 服务的随机临时数据库，验证核心表后立即删除。",
                    DEFAULT_CRON, TIMEOUT_SECONDS));
}

void RestoreDrillCapabilityService::handle(IOSession& session,
                                           const std::shared_ptr<MsgPacket>& packet) {
  answerNotAvailable(session, packet, SERVICE_NAME);
}

}  // namespace nivra::vaultkeep
