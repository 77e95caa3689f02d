// The storing half of a dump, on a thread of its own so that the program's output
// keeps flowing while earlier text is stored: the MD5 of the plain text, the cipher
// (when given), the SHA-256 of the stored bytes, the writes, and early write-back of
// what was written (so the final sync has little left to do). At most a few buffers
// wait at any time. A failure of the storing thread comes back from the next push()
// or from finish().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/base/security.h"
#include "vaultkeep/backup/aes_crypto.h"

namespace nivra::vaultkeep {

class DumpSink {
 public:
  // Writes to `fd` (not owned).
  DumpSink(int fd, const AESCrypto* cipher);
  ~DumpSink();
  DumpSink(const DumpSink&) = delete;
  DumpSink& operator=(const DumpSink&) = delete;

  // Hands over the plain text in `buffer`, which comes back empty (reusing an
  // earlier buffer's memory). Waits while the queue is full.
  void push(std::string& buffer);
  // Stores what is left and the cipher's final block; waits for the thread. Once.
  void finish();

  uint64_t plainLength() const { return plainLength_; }
  uint64_t storedLength() const { return storedLength_; }
  const std::string& plainMd5() const { return plainMd5_; }
  const std::string& storedSha256() const { return storedSha256_; }

 private:
  static constexpr size_t kQueued = 4;

  void run();
  void store(const std::string& plain);
  void writeOut(const char* data, size_t size);
  void rethrow();

  int fd_;
  std::optional<AESCrypto::Stream> cipher_;
  Digest md5_{Digest::Kind::MD5};
  Digest sha256_{Digest::Kind::SHA256};
  std::string stored_;
  uint64_t plainLength_ = 0;
  uint64_t storedLength_ = 0;
  uint64_t writtenBack_ = 0;  // write-back started below this offset
  uint64_t settled_ = 0;      // on disk below this offset
  std::string plainMd5_;
  std::string storedSha256_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool ending_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace nivra::vaultkeep
