#include "vaultkeep/backup/backup_matcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/backup_files.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kBlock = size_t{256} << 10;

class Reader {
 public:
  virtual ~Reader() = default;
  // Fills `out` with up to `want` bytes; fewer only at the end.
  virtual void read(size_t want, std::string& out) = 0;
};

class FileReader : public Reader {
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
      if (n < 0) throw IoError(std::string("Unable to read a backup: ") + std::strerror(errno));
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  }

 private:
  ScopedFd fd_;
};

class DecryptingReader : public Reader {
 public:
  DecryptingReader(const std::string& path, const AESCrypto& cipher)
      : file_(path), stream_(cipher.decryptor()) {}
  void read(size_t want, std::string& out) override {
    while (pending_.size() < want && !ended_) {
      file_.read(kBlock, chunk_);
      if (chunk_.empty()) {
        stream_.finish(pending_);  // CipherError for a bad length or padding
        ended_ = true;
      } else {
        stream_.update(chunk_.data(), chunk_.size(), pending_);
      }
    }
    size_t n = std::min(want, pending_.size());
    out.assign(pending_, 0, n);
    pending_.erase(0, n);
  }

 private:
  FileReader file_;
  AESCrypto::Stream stream_;
  std::string chunk_;
  std::string pending_;
  bool ended_ = false;
};

bool equalStreams(Reader& a, Reader& b) {
  std::string x, y;
  for (;;) {
    a.read(kBlock, x);
    b.read(kBlock, y);
    if (x != y) return false;
    if (x.size() < kBlock) return true;
  }
}

std::optional<uint64_t> fileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

bool BackupMatcher::equalToPlainDump(const std::string& entryPath, bool decryptEntry) const {
  std::unique_ptr<Reader> entry;
  std::optional<AESCrypto> entryCipher;
  if (decryptEntry) {
    entryCipher.emplace(dump_.encryption.password());
    entry = std::make_unique<DecryptingReader>(entryPath, *entryCipher);
  } else {
    entry = std::make_unique<FileReader>(entryPath);
  }
  std::unique_ptr<Reader> plain;
  std::optional<AESCrypto> dumpCipher;
  if (dump_.encryption.encrypts()) {
    dumpCipher.emplace(dump_.encryption.password());
    plain = std::make_unique<DecryptingReader>(dump_.file, *dumpCipher);
  } else {
    plain = std::make_unique<FileReader>(dump_.file);
  }
  return equalStreams(*entry, *plain);
}

BackupMatcher::Match BackupMatcher::matches(const std::string& entryPath) const {
  std::optional<uint64_t> length = fileLength(entryPath);
  if (!length) return {};
  if (BackupFiles::isSqlEncryptedFile(BackupFiles::fileName(entryPath)) &&
      dump_.encryption.password() && *length == AESCrypto::encryptedLength(dump_.plainLength)) {
    try {
      // One key always gives one ciphertext, so equal ciphertexts mean equal dumps.
      if (dump_.encryption.encrypts()) {
        FileReader entry(entryPath), stored(dump_.file);
        if (equalStreams(entry, stored)) return {true, true};
      } else if (equalToPlainDump(entryPath, true)) {
        return {true, false};
      }
    } catch (const std::exception&) {
      // Not decryptable with this password, or unreadable: no match this way.
    }
  }
  if (*length == dump_.plainLength) {
    try {
      if (equalToPlainDump(entryPath, false)) return {true, !dump_.encryption.encrypts()};
    } catch (const std::exception&) {
    }
  }
  return {};
}

}  // namespace nivra::vaultkeep
