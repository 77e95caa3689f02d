// Reads a backup file's dump block by block: a plain backup as it is stored, an
// encrypted one decrypted as it is read (the cipher's stream, so memory stays at one
// block whatever the file's size). IoError "Unable to read <path>" when the file
// cannot be opened, IoError "Unable to read a backup: <reason>" when reading fails.
// An encrypted file whose length or last block's padding is wrong (a wrong password,
// nearly always) raises CipherError as the reader is made, before any byte is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace nivra::vaultkeep {

class AESCrypto;

class BackupReader {
 public:
  static constexpr size_t kBlock = size_t{256} << 10;

  virtual ~BackupReader() = default;
  // Fills `out` with up to `want` bytes; fewer only at the end (none once it is reached).
  virtual void read(size_t want, std::string& out) = 0;

  static std::unique_ptr<BackupReader> plain(const std::string& path);
  // The cipher is needed only while the reader is made.
  static std::unique_ptr<BackupReader> decrypting(const std::string& path, const AESCrypto& cipher);
};

}  // namespace nivra::vaultkeep
