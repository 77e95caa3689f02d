// The user behind the other end of a loopback TCP connection.
//
// TCP sockets have no SO_PEERCRED, but the kernel lists every TCP socket of this
// network namespace in /proc/net/tcp (IPv4) and /proc/net/tcp6 (IPv6, where an IPv4
// peer on a dual-stack socket shows as ::ffff:a.b.c.d) with the uid that owns it. The
// peer's socket is the line whose local address is our remote one and whose remote
// address is our local one. Lines without an owner (inode 0: a socket in TIME_WAIT
// or one no process holds any more) never count.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nivra::testhost {

// An address in IPv6 form (IPv4 addresses as ::ffff:a.b.c.d) and a port.
struct SocketEndpoint {
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;
  bool operator==(const SocketEndpoint&) const = default;
};

// The endpoint of an AF_INET or AF_INET6 address; nothing for other families.
std::optional<SocketEndpoint> endpointOf(const sockaddr_storage& address);

// The uid of the socket whose local endpoint is `local` and remote one `remote`, in
// a table with the text of /proc/net/tcp or /proc/net/tcp6 (read on this machine:
// addresses are printed as 32-bit words in its byte order). Nothing when no owned
// socket matches; a malformed line is skipped.
std::optional<uid_t> socketOwner(std::string_view table, const SocketEndpoint& local,
                                 const SocketEndpoint& remote);

// The uid owning the other end of the connected TCP socket `fd`; nothing when the
// peer's socket is not (or no longer) listed.
std::optional<uid_t> peerUid(int fd);

}  // namespace nivra::testhost
