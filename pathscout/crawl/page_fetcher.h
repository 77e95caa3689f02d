// One page of the site fetched through the host (an HTTP GET the host makes on the
// program's behalf), with the settings' User-Agent as its only header, waiting the
// settings' time-out. The body comes back as text (invalid UTF-8 replaced).
//
// Failures: IoError "Response is null" when no answer came in time; IoError "Error
// send http request, status code:<code> body => <body>" for a status other than 200;
// ArgumentError "The User-Agent setting holds control characters" (a header
// injection) before anything is sent.
#pragma once

#include <string>

#include "pathscout/common/path_scout_config.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

std::string fetchPage(IOSession& session, const std::string& url, const PathScoutConfig& settings);

}  // namespace nivra::pathscout
