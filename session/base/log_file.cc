#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/log_factory.h"

namespace nivra {

namespace log_internal {

int makeDirectory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  int failure = errno;
  // Someone else may have made it meanwhile.
  if (failure == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return failure;
}

int makeParentDirectories(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  // Each prefix that ends before a slash, shortest first; "a//b" has no empty step.
  for (size_t pos = path.find('/', 1); pos != std::string::npos && pos <= slash;
       pos = path.find('/', pos + 1)) {
    if (path[pos - 1] == '/') continue;
    if (int failure = makeDirectory(path.substr(0, pos))) return failure;
  }
  return 0;
}

}  // namespace log_internal

LogFile::LogFile(const std::string& path) : path_(path) {
  if (int failure = log_internal::makeParentDirectories(path)) {
    throw IoError(path + " (" + std::strerror(failure) + ")");
  }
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
