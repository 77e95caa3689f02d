// Turns the dump program's standard output into the dump file, as bytes: lines
// ending in "\n", "\r" or "\r\n" are written ending in "\n" (the last line too), and
// every line beginning with "-- Dump completed on" (the only time-stamped one) is
// dropped, so two dumps of an unchanged database are byte-identical. Nothing else
// changes: binary and non-UTF-8 bytes pass through as they are.
//
// With a cipher the file receives the ciphertext of those lines as they are
// produced; no plain copy touches the disk. The writer keeps the figures change
// detection needs: the plain text's length and MD5, the stored bytes' length and
// SHA-256. The storing runs on a thread of its own (DumpSink); the writer itself is
// used from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/dump_sink.h"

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

  // Whether a completion line came by: the dump program writes it last, so a dump
  // without one stopped early.
  bool sawCompletionLine() const { return sawCompletion_; }
  // Available after finish().
  uint64_t plainLength() const { return sink_.plainLength(); }
  uint64_t storedLength() const { return sink_.storedLength(); }
  const std::string& plainMd5() const { return sink_.plainMd5(); }
  const std::string& storedSha256() const { return sink_.storedSha256(); }

 private:
  enum class Mode { kLineStart, kCopy, kSkip };
  void emit(const char* data, size_t size);
  void flush();

  DumpSink sink_;
  Mode mode_ = Mode::kLineStart;
  bool afterCarriageReturn_ = false;
  std::string prefix_;  // the start of a line not yet known to be the marker
  std::string plain_;   // plain text waiting to be stored
  bool finished_ = false;
  bool sawCompletion_ = false;
};

}  // namespace nivra::vaultkeep
