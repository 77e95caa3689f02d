// Turns the dump program's standard output into the dump file, as bytes: lines
// ending in "\n", "\r" or "\r\n" are written ending in "\n" (the last line too), and
// every line beginning with "-- Dump completed on" (the only time-stamped one) is
// dropped, so two dumps of an unchanged database are byte-identical. Nothing else
// changes: binary and non-UTF-8 bytes pass through as they are.
//
// With a cipher the file receives the ciphertext of those lines as they are
// produced; no plain copy touches the disk. The writer keeps the figures change
// detection needs: the plain text's length and MD5, the stored bytes' length and
// SHA-256. Not thread-safe; one writer per dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "session/base/security.h"
#include "vaultkeep/backup/aes_crypto.h"

namespace nivra::vaultkeep {

class DumpFileWriter {
 public:
  static constexpr const char* kCompletedMarker = "-- Dump completed on";

  // Writes to the open descriptor `fd` (not owned); encrypts when `cipher` is given.
  DumpFileWriter(int fd, const AESCrypto* cipher);
  DumpFileWriter(const DumpFileWriter&) = delete;
  DumpFileWriter& operator=(const DumpFileWriter&) = delete;

  // IoError "Unable to write the dump file" when the file cannot take the bytes.
  void write(const char* data, size_t size);
  // Ends the last line, completes the cipher and writes what is left. Once.
  void finish();

  uint64_t plainLength() const { return plainLength_; }
  uint64_t storedLength() const { return storedLength_; }
  // Available after finish().
  const std::string& plainMd5() const { return plainMd5_; }
  const std::string& storedSha256() const { return storedSha256_; }

 private:
  enum class Mode { kLineStart, kCopy, kSkip };
  void emit(const char* data, size_t size);
  void flush();

  int fd_;
  std::optional<AESCrypto::Stream> cipher_;
  Mode mode_ = Mode::kLineStart;
  bool afterCarriageReturn_ = false;
  std::string prefix_;  // the start of a line not yet known to be the marker
  std::string plain_;   // plain text waiting to be stored
  std::string stored_;  // bytes waiting for the file
  Digest md5_{Digest::Kind::MD5};
  Digest sha256_{Digest::Kind::SHA256};
  uint64_t plainLength_ = 0;
  uint64_t storedLength_ = 0;
  std::string plainMd5_;
  std::string storedSha256_;
  bool finished_ = false;
};

}  // namespace nivra::vaultkeep
