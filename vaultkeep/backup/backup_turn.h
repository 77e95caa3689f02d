// Backup runs of one process take turns. A BackupTurn, held for the whole of a run
// (the dump, change detection, storage, retention, history and evidence), makes a
// later run find the file of an earlier one, so overlapping runs of an unchanged
// database store one file and the others are skipped.
//
// A run that finds the turn taken logs that it waits and blocks its thread until the
// run in progress ends; that run is bounded by its dump's time-out and the host
// waits. A thread already holding the turn (runBackup calling backup) passes straight
// through.
#pragma once

#include <mutex>

namespace nivra::vaultkeep {

class BackupTurn {
 public:
  BackupTurn();
  BackupTurn(const BackupTurn&) = delete;
  BackupTurn& operator=(const BackupTurn&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace nivra::vaultkeep
