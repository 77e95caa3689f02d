/*
 * Judges a request by its method, Host and Origin alone, keeping no state. guardRequest is the
 * entry: it checks the Host first and the Origin only after that. Both checks end in isOwnHost, so
 * an origin follows the same name and port rules once its scheme is cut off.
 */
#include "testhost/devhost/request_guard.h"

#include "session/base/text.h"

namespace nivra::testhost::devhost {
namespace {

bool isOwnName(std::string_view name) {
  return name == "127.0.0.1" || text::equalsIgnoreCaseAscii(name, "localhost") || name == "[::1]";
}

}  // namespace

bool isOwnHost(std::string_view hostHeader, int port) {
  std::string_view name = hostHeader;
  std::optional<int32_t> given;
  size_t colon = hostHeader.rfind(':');
  // A colon followed by "]" belongs to an IPv6 address, not to a port: "[::1]" stays whole, while
  // "[::1]:8600" splits into "[::1]" and "8600".
  if (colon != std::string_view::npos && hostHeader.find(']', colon) == std::string_view::npos) {
    name = hostHeader.substr(0, colon);
    std::string_view digits = hostHeader.substr(colon + 1);
    // Digits only: no sign, no blanks.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    given = text::parseInt32(digits);
    // A number parseInt32 cannot take is refused here; otherwise it would pass for a missing port.
    if (!given) return false;
  }
  if (!isOwnName(name)) return false;
  return given ? *given == port : port == 80;
}

bool isOwnOrigin(std::string_view origin, int port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() ||
      !text::equalsIgnoreCaseAscii(origin.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  // Whatever follows the scheme must be name and port only, so a trailing slash ends up in the
  // port digits and fails.
  return isOwnHost(origin.substr(kScheme.size()), port);
}

std::optional<GuardRefusal> guardRequest(std::string_view method,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& origin, int port) {
  std::string own = std::to_string(port);
  if (!host || !isOwnHost(*host, port)) {
    return GuardRefusal{421, "This development host answers only requests for 127.0.0.1:" + own +
                                 ", localhost:" + own + " or [::1]:" + own + ".\n"};
  }
  if (method != "GET" && method != "HEAD" && origin && !isOwnOrigin(*origin, port)) {
    return GuardRefusal{403, "Requests from other sites (Origin " + *origin +
                                 ") may not change anything here.\n"};
  }
  return std::nullopt;
}

}  // namespace nivra::testhost::devhost
