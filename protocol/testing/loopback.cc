/*
 * Builds a connected pair of TCP sockets within the process and moves bytes over them for tests. A
 * read or write that returns 0 means nothing can move now and a negative result means the
 * connection is over, so the helpers poll on 0 and stop on a negative result.
 */
#include "protocol/testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nivra::testing {

LoopbackPair makeLoopbackPair() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back for the connect.
  addr.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0) {
    ::close(listener);
    throw std::runtime_error("loopback listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  LoopbackPair pair;
  // The kernel completes the connection in the listen queue, so one thread can connect first and
  // accept afterwards.
  pair.local.reset(SocketChannel::connectLoopback(ntohs(addr.sin_port)));
  int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (accepted < 0) throw std::runtime_error("loopback accept failed");
  pair.peer = std::make_unique<SocketChannel>(accepted);
  return pair;
}

bool waitReadable(SocketChannel& channel, std::chrono::milliseconds timeout) {
  pollfd p{channel.fd(), POLLIN, 0};
  // Also true when the peer has closed, as poll reports that too; the next read tells the two
  // apart.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void writeAll(SocketChannel& channel, const Bytes& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    long n = channel.write(bytes.data() + off, bytes.size() - off);
    if (n < 0) throw std::runtime_error("peer gone");
    if (n == 0) {
      // There is no overall deadline: something must drain the other end, or a full buffer keeps
      // this loop going.
      pollfd p{channel.fd(), POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    off += static_cast<size_t>(n);
  }
}

Bytes readUpTo(SocketChannel& channel, size_t n, std::chrono::milliseconds timeout) {
  Bytes out(n);
  size_t off = 0;
  // One deadline covers the whole call, not each read. On time-out or end of stream the bytes read
  // so far are returned.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (off < n) {
    long r = channel.read(out.data() + off, n - off);
    if (r < 0) break;
    if (r == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !waitReadable(channel, left)) break;
      continue;
    }
    off += static_cast<size_t>(r);
  }
  out.resize(off);
  return out;
}

// Linux doubles the size asked for and enforces a minimum, so the buffers end up small but not
// exactly this size.
void shrinkBuffers(SocketChannel& channel, int bytes) {
  ::setsockopt(channel.fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(channel.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace nivra::testing
