#include "protocol/channel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session/base/errors.h"

namespace nivra {

SocketChannel::SocketChannel(int fd) : fd_(fd) {
  int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketChannel::~SocketChannel() {
  close();
  ::close(fd_);
}

SocketChannel* SocketChannel::connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw IoError(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    throw IoError("Connection refused: 127.0.0.1:" + std::to_string(port) + " (" +
                  std::strerror(err) + ")");
  }
  return new SocketChannel(fd);
}

long SocketChannel::read(uint8_t* buffer, size_t size) {
  if (!isOpen()) return -1;
  if (size == 0) return 0;
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // A reset is an error, not an end: it is reported as such.
    if (errno == EBADF || errno == ENOTCONN) return -1;
    throw IoError(std::string("socket read failed: ") + std::strerror(errno));
  }
}

long SocketChannel::write(const uint8_t* buffer, size_t size) {
  if (!isOpen()) return -1;
  if (size == 0) return 0;
  for (;;) {
    ssize_t n = ::send(fd_, buffer, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool SocketChannel::isOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

void SocketChannel::close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return;
  open_ = false;
  // Shutting down wakes every thread polling or reading the socket; the descriptor
  // itself is closed by the destructor, so its number cannot be reused while
  // another thread may still use it.
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace nivra
