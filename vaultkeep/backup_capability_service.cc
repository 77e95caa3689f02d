#include "vaultkeep/backup_capability_service.h"

#include "vaultkeep/capability_answer.h"
#include "vaultkeep/capability_defaults.h"

namespace nivra::vaultkeep {

ServiceClass BackupCapabilityService::serviceClass() {
  CapabilityDecl capability;
  capability.key = CAPABILITY_KEY;
  capability.riskLevel = "medium";
  capability.readOnly = kDefaultReadOnly;
  capability.requiresConfirmation = kDefaultRequiresConfirmation;
  capability.concurrency = kDefaultConcurrency;

  ScheduledCapabilityDecl scheduled;
  scheduled.key = CAPABILITY_KEY;
  scheduled.label = "执行数据库备份";
  scheduled.description = "导出 MySQL 备份文件；产生新文件时同步到私有存储。";
  scheduled.defaultCron = DEFAULT_CRON;
  scheduled.timezone = kDefaultTimezone;
  scheduled.timeoutSeconds = TIMEOUT_SECONDS;
  scheduled.concurrency = kDefaultConcurrency;

  return ServiceClass::of<BackupCapabilityService>("nivra::vaultkeep::BackupCapabilityService",
                                                   ServiceDecl{SERVICE_NAME, true}, capability,
                                                   scheduled);
}

void BackupCapabilityService::handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) {
  answerNotAvailable(session, packet, SERVICE_NAME);
}

}  // namespace nivra::vaultkeep
