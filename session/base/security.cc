// Digests over OpenSSL, and the digest helpers built on them.
#include "session/base/security.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/hex.h"
#include "session/base/log.h"
#include "session/base/stream_blocks.h"

namespace nivra {

namespace {

constexpr size_t kBlockSize = 8192;

// The name serves both the OpenSSL lookup and the error messages.
const char* algorithmName(Digest::Kind kind) {
  return kind == Digest::Kind::MD5 ? "MD5" : "SHA-256";
}

Logger& logger() { return LoggerUtil::getLogger("SecurityUtils"); }

// Reads a file in blocks into the digest. Opening failures raise IoError; a read
// failure is logged as "<label> error ..." and gives nothing.
std::optional<std::string> digestFile(Digest::Kind kind, const std::string& path,
                                      const char* label) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The errno text goes into a nested cause, while the outer error names only the path.
    IoError reason(path + " (" + std::strerror(errno) + ")");
    throw IoError(std::string("Unable to open ") + path, std::make_exception_ptr(reason));
  }
  Digest digest(kind);
  char buf[kBlockSize];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal before it got data is repeated, not treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the close, which could overwrite errno.
      IoError failure(path + " (" + std::strerror(errno) + ")");
      ::close(fd);
      logger().warning(std::string(label) + " error " + failure.what(), failure);
      return std::nullopt;
    }
    // Zero means the end of the file. An empty file arrives here at once and yields the digest of
    // empty input.
    if (n == 0) break;
    digest.update(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return digest.hexDigest();
}

}  // namespace

// Owns the OpenSSL objects. Both pointers start as null and the free functions accept null, so a
// constructor that throws halfway still releases what it had obtained.
struct Digest::Impl {
  Kind kind;
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  bool finished = false;
  std::string result;

  ~Impl() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

Digest::Digest(Kind kind) : impl_(std::make_unique<Impl>()) {
  impl_->kind = kind;
  impl_->md = EVP_MD_fetch(nullptr, algorithmName(kind), nullptr);
  if (impl_->md != nullptr) impl_->ctx = EVP_MD_CTX_new();
  // A failed fetch leaves ctx null, so this one test covers a missing algorithm, a failed
  // allocation and a failed initialisation.
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, impl_->md, nullptr) != 1) {
    throw StateError(std::string(algorithmName(kind)) + " is unavailable");
  }
}

Digest::~Digest() = default;

void Digest::update(const void* data, size_t size) {
  // This comes before the size test, so even an empty update is refused once the digest is
  // finished.
  if (impl_->finished) throw StateError("digest already finished");
  if (size == 0) return;
  if (EVP_DigestUpdate(impl_->ctx, data, size) != 1) {
    throw StateError(std::string(algorithmName(impl_->kind)) + " update failed");
  }
}

std::string Digest::hexDigest() {
  // OpenSSL can finalise a context only once, so the text is kept and later calls return it again.
  // A failed final throws before anything is kept. For MD5, len is 16 and the text has 32 digits.
  if (!impl_->finished) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out, &len) != 1) {
      throw StateError(std::string(algorithmName(impl_->kind)) + " final failed");
    }
    impl_->finished = true;
    impl_->result = toHexLower(out, len);
  }
  return impl_->result;
}

std::optional<std::string> SecurityUtils::md5(const std::optional<std::string>& text) {
  // Absent text gives nothing, whereas present but empty text gives the digest of zero bytes.
  if (!text) return std::nullopt;
  return md5(std::string_view(*text));
}

std::string SecurityUtils::md5(std::string_view bytes) {
  Digest d(Digest::Kind::MD5);
  d.update(bytes);
  return d.hexDigest();
}

std::optional<std::string> SecurityUtils::md5(std::istream& in) {
  // The digest is created inside the try block, so an unavailable algorithm is also logged and
  // gives nothing here, while the overload for bytes lets that StateError through.
  try {
    Digest d(Digest::Kind::MD5);
    char buf[kBlockSize];
    // readBlocks throws when the stream goes bad, so the digest of a partly read stream is not
    // returned.
    stream_internal::readBlocks(in, buf, sizeof buf,
                                [&](const char* data, size_t n) { d.update(data, n); });
    return d.hexDigest();
  } catch (const std::exception& e) {
    logger().warning("md5 error " + std::string(e.what()), e);
    return std::nullopt;
  }
}

std::optional<std::string> SecurityUtils::md5ByFile(const std::string& path) {
  return digestFile(Digest::Kind::MD5, path, "md5");
}

std::string SecurityUtils::sha256(std::string_view bytes) {
  Digest d(Digest::Kind::SHA256);
  d.update(bytes);
  return d.hexDigest();
}

std::optional<std::string> SecurityUtils::sha256ByFile(const std::string& path) {
  return digestFile(Digest::Kind::SHA256, path, "sha256");
}

}  // namespace nivra
