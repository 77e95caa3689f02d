/*
 * Serialises runs on one process-wide recursive mutex, held from a BackupTurn's construction to
 * its destruction.
 */
#include "vaultkeep/backup/backup_turn.h"

#include "session/base/log.h"

namespace nivra::vaultkeep {
namespace {

std::recursive_mutex& turn() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// Trying first lets an uncontended run go unlogged.
BackupTurn::BackupTurn() : lock_(turn(), std::try_to_lock) {
  if (lock_.owns_lock()) return;
  LoggerUtil::getLogger("nivra::vaultkeep::BackupTurn")
      .info("Another backup run is in progress; this run waits for it to end");
  lock_.lock();
}

}  // namespace nivra::vaultkeep
