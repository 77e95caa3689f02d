#include "vaultkeep/backup/backup_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "vaultkeep/backup/aes_crypto.h"

namespace nivra::vaultkeep {
namespace {

class FileReader : public BackupReader {
 public:
  explicit FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_.get() < 0) throw IoError("Unable to read " + path);
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  void read(size_t want, std::string& out) override {
    out.resize(want);
    size_t have = 0;
    while (have < want) {
      ssize_t n = ::read(fd_.get(), out.data() + have, want - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail();
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  }

  uint64_t size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) fail();
    return static_cast<uint64_t>(st.st_size);
  }

  // The `n` bytes at `offset` (fewer past the end), without moving the read position.
  std::string readAt(uint64_t offset, size_t n) const {
    std::string out(n, '\0');
    size_t have = 0;
    while (have < n) {
      ssize_t got = ::pread(fd_.get(), out.data() + have, n - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail();
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    out.resize(have);
    return out;
  }

 private:
  [[noreturn]] static void fail() {
    throw IoError(std::string("Unable to read a backup: ") + std::strerror(errno));
  }

  ScopedFd fd_;
};

class DecryptingReader : public BackupReader {
 public:
  DecryptingReader(const std::string& path, const AESCrypto& cipher)
      : file_(path), stream_(cipher.decryptor()) {
    checkTail(cipher);
  }
  void read(size_t want, std::string& out) override {
    while (pending_.size() - taken_ < want && !ended_) {
      pending_.erase(0, taken_);
      taken_ = 0;
      file_.read(kBlock, chunk_);
      if (chunk_.empty()) {
        stream_.finish(pending_);  // CipherError for a bad length or padding
        ended_ = true;
      } else {
        stream_.update(chunk_.data(), chunk_.size(), pending_);
      }
    }
    size_t n = std::min(want, pending_.size() - taken_);
    out.assign(pending_, taken_, n);
    taken_ += n;
  }

 private:
  // In CBC the last block decrypts with the one before it as its vector, so the
  // padding (what a wrong password nearly always breaks) is checked before the first
  // byte is handed out, without reading the file twice.
  void checkTail(const AESCrypto& cipher) const {
    uint64_t size = file_.size();
    constexpr uint64_t kBlockSize = AESCrypto::kBlockSize;
    if (size == 0 || size % kBlockSize != 0) {
      throw CipherError("Bad encrypted data: wrong length or padding");
    }
    uint64_t from = size > 2 * kBlockSize ? size - 2 * kBlockSize : 0;
    cipher.decrypt(file_.readAt(from, static_cast<size_t>(size - from)));
  }

  FileReader file_;
  AESCrypto::Stream stream_;
  std::string chunk_;
  std::string pending_;
  size_t taken_ = 0;  // bytes of pending_ already handed out
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<BackupReader> BackupReader::plain(const std::string& path) {
  return std::make_unique<FileReader>(path);
}

std::unique_ptr<BackupReader> BackupReader::decrypting(const std::string& path,
                                                       const AESCrypto& cipher) {
  return std::make_unique<DecryptingReader>(path, cipher);
}

}  // namespace nivra::vaultkeep
