/*
 * Settles at construction whether a run encrypts: a missing or blank password means plain backups.
 */
#include "vaultkeep/backup/backup_encryption.h"

#include <utility>

#include "session/base/text.h"

namespace nivra::vaultkeep {

// encrypts_ tests password_, not the moved-from parameter, so password_ must stay declared first.
BackupEncryption::BackupEncryption(std::optional<std::string> storedPassword)
    : password_(std::move(storedPassword)), encrypts_(!text::isBlank(password_)) {}

}  // namespace nivra::vaultkeep
