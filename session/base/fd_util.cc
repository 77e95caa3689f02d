/*
 * Moves bytes through POSIX descriptors in loops that go on until the data ends or a call fails;
 * copyFully hands each chunk it reads to writeFully.
 */
#include "session/base/fd_util.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "session/base/errors.h"

namespace nivra {

// Storing -1 makes a second call, or the destructor after an explicit close, do nothing.
void ScopedFd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void writeFully(int fd, std::string_view bytes, const std::string& what) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported and the loop cannot spin.
      throw IoError("Unable to write " + what + ": " + std::strerror(n < 0 ? errno : EIO));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void copyFully(int from, int to, const std::string& fromWhat, const std::string& toWhat) {
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError("Unable to read " + fromWhat + ": " + std::strerror(errno));
    if (n == 0) return;
    writeFully(to, std::string_view(buffer.data(), static_cast<size_t>(n)), toWhat);
  }
}

}  // namespace nivra
