#include "vaultkeep/restore_drill_capability_service.h"

#include "vaultkeep/capability_answer.h"
#include "vaultkeep/capability_defaults.h"

namespace nivra::vaultkeep {

ServiceClass RestoreDrillCapabilityService::serviceClass() {
  CapabilityDecl capability;
  capability.key = CAPABILITY_KEY;
  capability.riskLevel = "high";
  capability.readOnly = kDefaultReadOnly;
  capability.requiresConfirmation = kDefaultRequiresConfirmation;
  capability.concurrency = kDefaultConcurrency;

  ScheduledCapabilityDecl scheduled;
  scheduled.key = CAPABILITY_KEY;
  scheduled.label = "验证数据库备份可恢复性";
  scheduled.description = "把最新备份恢复到同一 MySQL 服务的随机临时数据库，验证核心表后立即删除。";
  scheduled.defaultCron = DEFAULT_CRON;
  scheduled.timezone = kDefaultTimezone;
  scheduled.timeoutSeconds = TIMEOUT_SECONDS;
  scheduled.concurrency = kDefaultConcurrency;

  return ServiceClass::of<RestoreDrillCapabilityService>(
      "nivra::vaultkeep::RestoreDrillCapabilityService", ServiceDecl{SERVICE_NAME, true},
      capability, scheduled);
}

void RestoreDrillCapabilityService::handle(IOSession& session,
                                           const std::shared_ptr<MsgPacket>& packet) {
  answerNotAvailable(session, packet, SERVICE_NAME);
}

}  // namespace nivra::vaultkeep
