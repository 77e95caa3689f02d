/*
 * Sends one GET through the session with a checked User-Agent and hands back the body as text;
 * failures of the request reach the caller as exceptions.
 */
#include "pathscout/crawl/page_fetcher.h"

#include <chrono>

#include "session/base/errors.h"
#include "session/http_client.h"

namespace nivra::pathscout {

namespace {

bool holdsControlCharacters(const std::string& s) {
  // Reading bytes as unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be
  // negative and count as below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string fetchPage(IOSession& session, const std::string& url, const PathScoutConfig& settings) {
  // The default applies only when no agent is set.
  std::string agent = settings.userAgent.value_or(PathScoutConfig::DEFAULT_USER_AGENT);
  if (holdsControlCharacters(agent)) throw ArgumentError("The User-Agent setting holds control characters");
  HttpHeaders headers;
  headers["User-Agent"] = agent;
  return HttpClientUtils::sendGetRequest<std::string>(url, headers, session,
                                                      std::chrono::seconds(settings.timeoutSeconds));
}

}  // namespace nivra::pathscout
