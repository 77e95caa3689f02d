// A digest computed on a thread of its own, fed through a small ring of buffers, so
// that whoever fills the buffers (the FILE receiver: reading the socket and writing
// the file) and the digest run side by side. Memory stays at `slots` x `slotBytes`.
//
//   DigestRing ring(Digest::Kind::MD5, 4, 256 << 10);
//   uint8_t* b = ring.buffer();      // waits until the slot is free again
//   size_t n = fill(b, ring.slotBytes());
//   ring.submit(n);                  // the digest thread takes it from here
//   std::string hex = ring.finish(); // after the last submit
//
// The filler may keep reading a submitted buffer (to write it out) until its next
// buffer() call. With `background` false there is no thread: submit() digests at
// once (for inputs too small to be worth one). One filler thread at a time; the
// destructor stops the digest thread and waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/base/security.h"

namespace nivra {

class DigestRing {
 public:
  DigestRing(Digest::Kind kind, size_t slots, size_t slotBytes, bool background);
  ~DigestRing();
  DigestRing(const DigestRing&) = delete;
  DigestRing& operator=(const DigestRing&) = delete;

  size_t slotBytes() const { return slotBytes_; }
  // The next buffer to fill (slotBytes() long). Raises what the digest failed with.
  uint8_t* buffer();
  // Hands the first `size` bytes of the buffer from buffer() to the digest.
  void submit(size_t size);
  // Waits for every submitted byte; the digest in lower-case hexadecimal. The ring
  // takes nothing more afterwards.
  std::string finish();

 private:
  void digestLoop();
  void rethrowFailure();

  const size_t slots_;
  const size_t slotBytes_;
  std::unique_ptr<uint8_t[]> memory_;
  Digest digest_;
  std::vector<size_t> sizes_;  // of each submitted slot

  std::mutex mu_;
  std::condition_variable submittedCv_;  // the digest thread waits for work here
  std::condition_variable digestedCv_;   // the filler waits for a free slot here
  uint64_t submitted_ = 0;  // slots handed over so far
  uint64_t digested_ = 0;   // slots digested so far
  bool stopping_ = false;
  std::exception_ptr failure_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace nivra
