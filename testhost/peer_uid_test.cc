// Finding the user behind a loopback connection in the kernel's socket tables.
#include "testhost/peer_uid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstring>

#include "protocol/testing/loopback.h"
#include "session/base/fd_util.h"

namespace nivra::testhost {
namespace {

SocketEndpoint endpoint(const char* address, uint16_t port) {
  sockaddr_storage addr{};
  if (std::strchr(address, ':') != nullptr) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET6, address, &in6->sin6_addr), 1) << address;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET, address, &in->sin_addr), 1) << address;
  }
  return endpointOf(addr).value();
}

// As a little-endian machine prints them: 127.0.0.1 is 0100007F, ::1 ends 01000000.
constexpr char kTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4100 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 4343 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:2710 0100007F:1F90 06 00000000:00000000 03:00000F4A 00000000  1003        0 0 3 0000000000000000\n"
    "   4: 0100007G:2711 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1004        0 4444 1\n"
    "   5: 0100007F:2712 0100007F:1F90 01 00000000:00000000\n";
// Row 0 is an IPv4 connection on IPv6 sockets: its third word, FFFF0000, is stored as 00 00 FF FF
// and gives the ::ffff: prefix. The ports C350, C351 and 1F90 are 50000, 50001 and 8080.
constexpr char kTcp6[] =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 777 1 0000000000000000 20 4 30 10 -1\n"
    "   1: 00000000000000000000000001000000:C351 00000000000000000000000001000000:1F90 01 00000000:00000000 00:00000000 00000000  1002        0 778 1 0000000000000000 20 4 30 10 -1\n";

TEST(PeerUidTest, TheOwnerIsTheLineWithBothEndpointsAndAnInode) {
  // parseEndpoint() copies each word in machine order, so on a big-endian machine these texts
  // would decode to other addresses.
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "tables written for little-endian";
  struct Case {
    const char* table;
    SocketEndpoint local;
    SocketEndpoint remote;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {kTcp, endpoint("127.0.0.1", 54321), endpoint("127.0.0.1", 8080), 1000},
      {kTcp, endpoint("127.0.0.1", 8080), endpoint("127.0.0.1", 54321), 0},      // the other end
      {kTcp, endpoint("127.0.0.1", 8080), endpoint("0.0.0.0", 0), 0},            // the listener
      {kTcp, endpoint("127.0.0.1", 10000), endpoint("127.0.0.1", 8080), std::nullopt},  // no inode
      {kTcp, endpoint("127.0.0.1", 10001), endpoint("127.0.0.1", 8080), std::nullopt},  // bad hex
      {kTcp, endpoint("127.0.0.1", 10002), endpoint("127.0.0.1", 8080), std::nullopt},  // cut short
      {kTcp, endpoint("127.0.0.1", 54321), endpoint("127.0.0.1", 8081), std::nullopt},
      {kTcp, endpoint("127.0.0.2", 54321), endpoint("127.0.0.1", 8080), std::nullopt},
      {kTcp6, endpoint("127.0.0.1", 50000), endpoint("127.0.0.1", 8080), 1001},  // ::ffff:127.0.0.1
      {kTcp6, endpoint("::ffff:127.0.0.1", 50000), endpoint("::ffff:127.0.0.1", 8080), 1001},
      {kTcp6, endpoint("::1", 50001), endpoint("::1", 8080), 1002},
      {kTcp6, endpoint("::1", 50000), endpoint("::1", 8080), std::nullopt},
      {"", endpoint("127.0.0.1", 54321), endpoint("127.0.0.1", 8080), std::nullopt},
  };
  for (const Case& c : cases) {
    // A failure in any case reports this same line, so the ports are added to tell which one it
    // was.
    EXPECT_EQ(socketOwner(c.table, c.local, c.remote), c.owner)
        << "port " << c.local.port << " -> " << c.remote.port;
  }
}

TEST(PeerUidTest, OurOwnConnectionBelongsToUs) {
  // This process holds both ends, so asking from either side must give its own effective uid. The
  // pair has to stay open during the lookups, since an end that is closed loses its owner in the
  // table.
  auto pair = nivra::testing::makeLoopbackPair();
  EXPECT_EQ(peerUid(pair.peer->fd()), ::geteuid());
  EXPECT_EQ(peerUid(pair.local->fd()), ::geteuid());
}

TEST(PeerUidTest, OurOwnIpv6ConnectionBelongsToUs) {
  // Sockets of the IPv6 family are listed in /proc/net/tcp6 only, so this test passes only if
  // peerUid() goes on to the second table.
  ScopedFd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 addr{};
  // The port stays 0, which lets the kernel choose a free one.
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  // A machine without IPv6 loopback skips the test instead of failing it.
  if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  // Reads back the port the kernel chose; connect() below needs it in addr.
  socklen_t len = sizeof addr;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  ScopedFd client(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // One thread can connect before it accepts, because the kernel completes the connection into the
  // listen queue.
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ScopedFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(accepted.get(), 0);
  EXPECT_EQ(peerUid(accepted.get()), ::geteuid());
}

TEST(PeerUidTest, ASocketWithoutPeerHasNoPeerUser) {
  ScopedFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // getsockname works on this socket but getpeername fails, as there is no peer.
  EXPECT_EQ(peerUid(unconnected.get()), std::nullopt);
  // An invalid descriptor gives the same empty result and no exception.
  EXPECT_EQ(peerUid(-1), std::nullopt);
}

}  // namespace
}  // namespace nivra::testhost
