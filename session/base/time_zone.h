// The id of the process's default time zone, as the host's runtime names it
// ("Asia/Shanghai", "Etc/UTC"): the TZ variable when it names a zone, else the first
// line of /etc/timezone, else the zone /etc/localtime links to, else "GMT".
#pragma once

#include <optional>
#include <string>

namespace nivra {

class TimeZones {
 public:
  static std::string defaultId();
  // The same choice from the three sources as given (absent when missing): TZ
  // ("Europe/Paris", ":Europe/Paris", or a path below a "zoneinfo/" folder), the
  // text of /etc/timezone, and the target of the /etc/localtime link.
  static std::string idFrom(const std::optional<std::string>& tz,
                            const std::optional<std::string>& etcTimezone,
                            const std::optional<std::string>& localtimeTarget);
};

}  // namespace nivra
