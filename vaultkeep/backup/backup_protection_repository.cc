/*
 * Turns a result into one JSON object of text values and hands it to the session's key-value store
 * in a single write, so the fields of one event travel together. An exception from that write
 * reaches the caller.
 */
#include "vaultkeep/backup/backup_protection_repository.h"

#include "session/kv_repository.h"

namespace nivra::vaultkeep {
namespace {

void putIfPresent(json::Json& values, const char* key, const std::optional<std::string>& value) {
  if (value) values[key] = *value;
}

}  // namespace

void BackupProtectionRepository::recordBackup(IOSession& session, const BackupRunResult& result) {
  // A failed run returns before the write, leaving the evidence of the last good backup untouched.
  if (!result.success) return;
  json::Json values = json::Json::object();
  values[kLastBackupAt] = std::to_string(result.completedAt);
  putIfPresent(values, kLastBackupFile, result.fileName);
  putIfPresent(values, kLastBackupSha256, result.fileSha256);
  SessionKvRepository::of(session).writeOrThrow(values);
}

void BackupProtectionRepository::recordVerification(IOSession& session,
                                                    const RestoreDrillResult& result) {
  json::Json values = json::Json::object();
  values[kLastVerifiedAt] = std::to_string(result.completedAt);
  putIfPresent(values, kLastVerifiedFile, result.fileName);
  putIfPresent(values, kLastVerifiedSha256, result.fileSha256);
  // The outcome is stored as text, like the time above.
  values[kLastVerificationSuccess] = result.success ? "true" : "false";
  putIfPresent(values, kLastVerificationMessage, result.message);
  SessionKvRepository::of(session).writeOrThrow(values);
}

}  // namespace nivra::vaultkeep
