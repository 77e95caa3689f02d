// A package entry too large to hold in memory (articles, comments, the media index,
// AI messages): written to a private file of its own while its SHA-256 and size are
// taken, so that the zip writer reads it back at close time. The file is removed
// with the package's directory; the writer only creates it (exclusively, 0600).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/base/fd_util.h"
#include "session/base/security.h"

namespace nivra::vaultkeep {

class StagedEntry {
 public:
  // IoError when `path` cannot be created (also when it exists).
  explicit StagedEntry(std::string path);
  StagedEntry(const StagedEntry&) = delete;
  StagedEntry& operator=(const StagedEntry&) = delete;

  // IoError "Unable to write <path>: <reason>" (a full disk among them).
  void append(std::string_view bytes);
  // Writes what is buffered and closes the file; then sha256() and size() hold.
  void finish();

  const std::string& path() const { return path_; }
  const std::string& sha256() const { return sha256_; }
  uint64_t size() const { return size_; }

 private:
  void flush();

  std::string path_;
  ScopedFd fd_;
  Digest digest_{Digest::Kind::SHA256};
  std::string buffer_;
  uint64_t size_ = 0;
  std::string sha256_;
};

}  // namespace nivra::vaultkeep
