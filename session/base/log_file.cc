#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/log.h"

namespace nivra {

LogFile::LogFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw IoError(path + " (" + std::strerror(errno) + ")");
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  const char* p = line.data();
  size_t left = line.size();
  // One write() per record; the loop only finishes a short write.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log file
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace nivra
