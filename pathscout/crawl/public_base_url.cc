/*
 * Finds the site's address by asking the host first and reading the blog settings only when that
 * answer is no http(s) URL. Both sources pass the same isHttpUrl test before one is returned.
 */
#include "pathscout/crawl/public_base_url.h"

#include "dataaccess/db_error.h"
#include "pathscout/articles/website_settings.h"
#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "session/action_type.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra::pathscout {

std::string publicBaseUrl(IOSession& session, WebsiteSettings& website) {
  std::string address;
  try {
    std::optional<PublicInfo> info =
        HostCalls(session).getResponseSync<PublicInfo>(BodyValue::json(json::Json::object()), ActionType::LOAD_PUBLIC_INFO);
    // Without an answer the address stays empty, which fails the check below and leads to the
    // fallback.
    if (info) address = text(info->homeUrl);
  } catch (const std::exception&) {
    address.clear();
  }
  if (!isHttpUrl(address)) {
    try {
      address = normalizeHost(text(website.websiteInfo({"host"}).get("host")));
    } catch (const dao::DbError&) {
      address.clear();
    }
  }
  // Tested again because the fallback may have produced an empty or unusable address.
  return isHttpUrl(address) ? trimTrailingSlash(address) : "";
}

}  // namespace nivra::pathscout
