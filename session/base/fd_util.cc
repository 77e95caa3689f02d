#include "session/base/fd_util.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"

namespace nivra {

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
      throw IoError("Unable to write " + what + ": " + std::strerror(n < 0 ? errno : EIO));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace nivra
