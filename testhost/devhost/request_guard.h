// Which browser requests the development host answers at all. It listens on
// 127.0.0.1 only, yet any web page open in the same browser can send it requests:
// through a DNS name made to point at 127.0.0.1 (DNS rebinding), or with a form
// posted from another site. So:
//   - the Host header must name the development host itself: 127.0.0.1:PORT,
//     localhost:PORT or [::1]:PORT (the port may be left out only when it is 80);
//     otherwise the answer is 421;
//   - a request other than GET and HEAD that carries an Origin header must come from
//     one of those addresses (http://127.0.0.1:PORT, ...); otherwise 403.
// Names are compared without regard to ASCII case. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivra::testhost::devhost {

bool isOwnHost(std::string_view hostHeader, int port);
bool isOwnOrigin(std::string_view origin, int port);

struct GuardRefusal {
  int status;        // 421 or 403
  std::string text;  // a line for the answer's body
};

// The refusal for a request with this method, Host header and Origin header (absent
// headers as nothing), or nothing when it may be answered.
std::optional<GuardRefusal> guardRequest(std::string_view method,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& origin, int port);

}  // namespace nivra::testhost::devhost
