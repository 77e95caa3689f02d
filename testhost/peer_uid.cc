/*
 * Finds which user owns the far end of a TCP connection by searching the kernel's socket tables.
 * peerUid() asks the socket for both its endpoints, then passes each table's text to socketOwner()
 * with the two swapped, since the line wanted is written from the peer's side. Socket addresses
 * and table text are both turned into a SocketEndpoint, so a plain comparison decides a match.
 */
#include "testhost/peer_uid.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "session/base/io_util.h"

namespace nivra::testhost {
namespace {

// Splits a line at runs of blanks.
std::vector<std::string_view> fields(std::string_view line) {
  // The pieces are views into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line leave start equal to i, so no empty field is added.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <typename T>
bool parseHex(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits and fit T: "1F9G" fails, and so does "1F90F" for a 16-bit port.
  return ec == std::errc() && end == text.data() + text.size();
}

template <typename T>
bool parseDecimal(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6): each group of eight
// digits is one 32-bit word of the address as this machine holds it in memory.
std::optional<SocketEndpoint> parseEndpoint(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  uint8_t bytes[16];
  for (size_t word = 0; word * 8 < address.size(); ++word) {
    uint32_t value = 0;
    if (!parseHex(address.substr(word * 8, 8), value)) return std::nullopt;
    // Copying the number in machine order restores the address bytes: on a little-endian machine
    // 0100007F becomes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(bytes + word * 4, &value, 4);
  }
  SocketEndpoint e;
  if (address.size() == 8) {
    // Bytes 10 and 11 form the ::ffff: prefix, so an IPv4 line equals the same address found in
    // the IPv6 table.
    e.address[10] = 0xff;
    e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, bytes, 4);
  } else {
    std::memcpy(e.address.data(), bytes, 16);
  }
  // The port is printed as an ordinary number and needs no swapping: 1F90 is 8080.
  if (!parseHex(text.substr(colon + 1), e.port)) return std::nullopt;
  return e;
}

std::optional<SocketEndpoint> endpoint(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* raw = reinterpret_cast<sockaddr*>(&addr);
  int rc = peer ? ::getpeername(fd, raw, &len) : ::getsockname(fd, raw, &len);
  // getpeername fails on a socket that is not connected, which ends as "nothing" in peerUid().
  if (rc != 0) return std::nullopt;
  return endpointOf(addr);
}

}  // namespace

std::optional<SocketEndpoint> endpointOf(const sockaddr_storage& address) {
  SocketEndpoint e;
  if (address.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    e.address[10] = 0xff;
    e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
    return e;
  }
  if (address.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address, sizeof in6);
    std::memcpy(e.address.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
    return e;
  }
  return std::nullopt;
}

std::optional<uid_t> socketOwner(std::string_view table, const SocketEndpoint& local,
                                 const SocketEndpoint& remote) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  while (!table.empty()) {
    size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // In a data line the queue pair and the timer pair are one field each, so uid is field 7 and
    // inode field 9, although the heading shows more names.
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 10) continue;
    auto l = parseEndpoint(f[1]);
    auto r = parseEndpoint(f[2]);
    uid_t uid = 0;
    unsigned long inode = 0;
    // The heading line is dropped here too, as "local_address" has no colon and is no endpoint.
    if (!l || !r || !parseDecimal(f[7], uid) || !parseDecimal(f[9], inode)) continue;
    if (inode != 0 && *l == local && *r == remote) return uid;
  }
  return std::nullopt;
}

std::optional<uid_t> peerUid(int fd) {
  auto ours = endpoint(fd, false);
  auto theirs = endpoint(fd, true);
  if (!ours || !theirs) return std::nullopt;
  // Both tables are tried, because an IPv4 connection made through an IPv6 socket is listed only
  // in the second.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text;
    try {
      text = IOUtil::readFile(table);
    } catch (const std::exception&) {
      continue;  // no IPv6 on this machine, say
    }
    if (auto uid = socketOwner(text, *theirs, *ours)) return uid;
  }
  return std::nullopt;
}

}  // namespace nivra::testhost
