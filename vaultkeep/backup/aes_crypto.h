// The cipher of encrypted backups: AES-256-CBC with PKCS#5 padding, keyed by the
// backup password. The key is the 32 ASCII characters of the password's MD5 in
// lower-case hex, the IV their first 16; the password is used untrimmed. An
// encrypted file is the bare ciphertext (no header, no IV, no tag), so a dump of n
// bytes encrypts to 16 * (n / 16 + 1) bytes, and the same password and dump always
// give the same bytes. Whole-buffer calls and streams give the same output.
// Thread-safe: an AESCrypto holds only its key and IV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/base/errors.h"

namespace nivra::vaultkeep {

// A ciphertext whose length or padding is not valid (a wrong password, nearly always).
class CipherError : public StateError {
 public:
  using StateError::StateError;
};

class AESCrypto {
 public:
  static constexpr size_t kBlockSize = 16;

  // ArgumentError "backup password is absent" for no password.
  explicit AESCrypto(const std::optional<std::string>& password);

  std::string encrypt(std::string_view plain) const;
  // CipherError when the length is not a multiple of 16 or the padding is wrong.
  std::string decrypt(std::string_view cipher) const;

  // Length of the ciphertext of `plainLength` bytes.
  static uint64_t encryptedLength(uint64_t plainLength) {
    return kBlockSize * (plainLength / kBlockSize + 1);
  }

  // Incremental transformation: update() appends what is ready to `out`, finish()
  // the rest (the padding block when encrypting; CipherError when decrypting bad
  // input). Each stream has a fresh cipher state.
  class Stream {
   public:
    ~Stream();
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    void update(const char* data, size_t size, std::string& out);
    void finish(std::string& out);

   private:
    friend class AESCrypto;
    struct Impl;
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
  };
  Stream encryptor() const;
  Stream decryptor() const;

 private:
  Stream open(bool encrypting) const;
  uint8_t key_[32];
  uint8_t iv_[16];
};

}  // namespace nivra::vaultkeep
