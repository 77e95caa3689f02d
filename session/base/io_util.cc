/*
 * Reads streams and files whole and writes byte buffers to files through POSIX calls. Stream and
 * write errors end up in the log, while readFile throws, so its callers must handle IoError.
 */
#include "session/base/io_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/stream_blocks.h"

namespace nivra {

namespace {

Logger& logger() { return LoggerUtil::getLogger("IOUtil"); }

IoError errnoError(const std::string& path) {
  // Reads errno, so call it straight after the failing call, before another one can overwrite it.
  return IoError(path + " (" + std::strerror(errno) + ")");
}

}  // namespace

Bytes IOUtil::getByteByInputStream(std::istream& in) {
  Bytes out;
  char buf[1024];
  try {
    stream_internal::readBlocks(in, buf, sizeof buf, [&](const char* data, size_t n) {
      // Each block is appended as it arrives, which is why bytes from before an exception survive
      // it.
      out.insert(out.end(), data, data + n);
    });
  } catch (const std::exception& e) {
    logger().severe("", e);
  }
  return out;
}

std::string IOUtil::getStringInputStream(std::istream& in) {
  Bytes bytes = getByteByInputStream(in);
  return std::string(bytes.begin(), bytes.end());
}

void IOUtil::writeBytesToFile(const Bytes& bytes, const std::string& path) {
  // O_TRUNC empties an existing file at once, so empty input still leaves an empty file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    logger().severe("", errnoError(path));
    return;
  }
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // An interrupted write stored nothing; retry with the same pointer and count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      logger().severe("", errnoError(path));
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // With bytes left over, the write error is already logged, so a close failure is not reported as
  // well.
  if (::close(fd) != 0 && left == 0) logger().severe("", errnoError(path));
}

std::string IOUtil::readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError("Unable to read " + path, std::make_exception_ptr(errnoError(path)));
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Build the error before close(), which may change errno.
      IoError reason = errnoError(path);
      ::close(fd);
      throw IoError("Unable to read " + path, std::make_exception_ptr(reason));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace nivra
