/*
 * Derives key and IV once, in the constructor, and then runs OpenSSL's EVP cipher over the data.
 * encryptor() and decryptor() both go through open(), which gives the new Stream an EVP context of
 * its own, so streams of one AESCrypto do not disturb each other. A stream takes any number of
 * update() calls and then one finish(); both append to the caller's string, and a call after
 * finish() throws. encrypt() and decrypt() are one update() and one finish() on such a stream.
 */
#include "vaultkeep/backup/aes_crypto.h"

#include <openssl/evp.h>

#include <cstring>

#include "session/base/security.h"

namespace nivra::vaultkeep {

struct AESCrypto::Stream::Impl {
  EVP_CIPHER_CTX* ctx = nullptr;
  bool encrypting = true;
  bool finished = false;
  // EVP_CIPHER_CTX_free accepts null, so an Impl whose context could not be created is destroyed
  // without harm.
  ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AESCrypto::Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it. A
// moved-from stream has no Impl and must not be used again.
AESCrypto::Stream::~Stream() = default;
AESCrypto::Stream::Stream(Stream&&) noexcept = default;
AESCrypto::Stream& AESCrypto::Stream::operator=(Stream&&) noexcept = default;

void AESCrypto::Stream::update(const char* data, size_t size, std::string& out) {
  if (impl_->finished) throw StateError("cipher stream already finished");
  // EVP takes int lengths: feed large buffers in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    size_t n = size < kPiece ? size : kPiece;
    size_t at = out.size();
    // One block more than the input, because bytes held back earlier may come out now: with 15
    // bytes pending, 17 more yield 32.
    out.resize(at + n + kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(impl_->ctx, reinterpret_cast<unsigned char*>(out.data() + at), &written,
                         reinterpret_cast<const unsigned char*>(data), static_cast<int>(n)) != 1) {
      // Takes back the room for the failed piece; pieces converted before it stay in `out`.
      out.resize(at);
      throw CipherError("AES transformation failed");
    }
    // Cuts the unused room: a first update of 5 bytes writes nothing and leaves `out` as it was.
    out.resize(at + static_cast<size_t>(written));
    data += n;
    size -= n;
  }
}

void AESCrypto::Stream::finish(std::string& out) {
  if (impl_->finished) throw StateError("cipher stream already finished");
  // Set before the final step, so a finish() that fails ends the stream too.
  impl_->finished = true;
  size_t at = out.size();
  out.resize(at + kBlockSize);
  int written = 0;
  if (EVP_CipherFinal_ex(impl_->ctx, reinterpret_cast<unsigned char*>(out.data() + at),
                         &written) != 1) {
    out.resize(at);
    throw CipherError(impl_->encrypting ? "AES encryption failed"
                                        : "Bad encrypted data: wrong length or padding");
  }
  out.resize(at + static_cast<size_t>(written));
}

AESCrypto::AESCrypto(const std::optional<std::string>& password) {
  if (!password) throw ArgumentError("backup password is absent");
  std::string hex = SecurityUtils::md5(std::string_view(*password));
  // Copies exactly 32 characters, so the digest text must not be shorter: 16 MD5 bytes give 32 hex
  // digits.
  std::memcpy(key_, hex.data(), sizeof key_);
  std::memcpy(iv_, hex.data(), sizeof iv_);
}

AESCrypto::Stream AESCrypto::open(bool encrypting) const {
  auto impl = std::make_unique<Stream::Impl>();
  impl->encrypting = encrypting;
  impl->ctx = EVP_CIPHER_CTX_new();
  // The context takes its own copy of key and IV, so a stream may outlive the AESCrypto it came
  // from.
  if (impl->ctx == nullptr ||
      EVP_CipherInit_ex(impl->ctx, EVP_aes_256_cbc(), nullptr, key_, iv_, encrypting ? 1 : 0) != 1) {
    throw StateError("AES-256-CBC is unavailable");
  }
  return Stream(std::move(impl));
}

AESCrypto::Stream AESCrypto::encryptor() const { return open(true); }
AESCrypto::Stream AESCrypto::decryptor() const { return open(false); }

std::string AESCrypto::encrypt(std::string_view plain) const {
  std::string out;
  out.reserve(encryptedLength(plain.size()));
  Stream s = encryptor();
  s.update(plain.data(), plain.size(), out);
  s.finish(out);
  return out;
}

std::string AESCrypto::decrypt(std::string_view cipher) const {
  // Refuses a broken length before any work is done. Empty input passes, as 0 % 16 is 0, and fails
  // in finish() for want of a padding block.
  if (cipher.size() % kBlockSize != 0) {
    throw CipherError("Bad encrypted data: wrong length or padding");
  }
  std::string out;
  out.reserve(cipher.size());
  Stream s = decryptor();
  s.update(cipher.data(), cipher.size(), out);
  s.finish(out);
  return out;
}

}  // namespace nivra::vaultkeep
