// The site's public address, without a trailing "/": the host's public information
// (LOAD_PUBLIC_INFO, its homeUrl trimmed) when that is an http(s) URL, else the blog
// setting "host" (a bare host name gets "http://"). Empty when neither gives one.
// A failure to ask the host and a database error of the fallback give the empty
// text; other failures of the fallback (database settings the host cannot give)
// reach the caller.
#pragma once

#include <string>

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class WebsiteSettings;

std::string publicBaseUrl(IOSession& session, WebsiteSettings& website);

}  // namespace nivra::pathscout
