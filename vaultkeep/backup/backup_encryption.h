// Whether a backup run encrypts, decided once from the stored backup password and
// handed to every step of the run: it encrypts when a password is stored and is not
// blank (text::isBlank: nothing left after trimming). The password, untrimmed, is
// the key (AESCrypto). A blank password that is stored is kept all the same: change
// detection tries older encrypted backups with it.
#pragma once

#include <optional>
#include <string>

namespace nivra::vaultkeep {

class BackupEncryption {
 public:
  // No backup password stored: plain backups.
  BackupEncryption() = default;
  explicit BackupEncryption(std::optional<std::string> storedPassword);

  bool encrypts() const { return encrypts_; }
  // The stored password as it is; absent when none is stored.
  const std::optional<std::string>& password() const { return password_; }

 private:
  std::optional<std::string> password_;
  bool encrypts_ = false;
};

}  // namespace nivra::vaultkeep
