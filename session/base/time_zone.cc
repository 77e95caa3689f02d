/*
 * Finds the system's time zone id from the TZ variable, then /etc/timezone, then the target of the
 * /etc/localtime link, with "GMT" when none gives a usable one. defaultId() gathers the three
 * sources and idFrom() chooses among them without touching the system. Ids are checked for form
 * only, not looked up in a zone database.
 */
#include "session/base/time_zone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/base/text.h"

namespace nivra {
namespace {

// The zone named by a path below a zoneinfo folder ("/usr/share/zoneinfo/Asia/Tokyo").
std::optional<std::string> zoneOfPath(const std::string& path) {
  static constexpr std::string_view kFolder = "zoneinfo/";
  size_t at = path.rfind(kFolder);
  if (at == std::string::npos) return std::nullopt;
  std::string zone = path.substr(at + kFolder.size());
  if (zone.empty()) return std::nullopt;
  return zone;
}

// A text that can be a zone id: not blank, no blanks inside, not a relative path.
bool plausibleId(const std::string& id) {
  if (id.empty() || id.front() == '.' || id.front() == '/') return false;
  for (char c : id) {
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  return true;
}

}  // namespace

std::string TimeZones::idFrom(const std::optional<std::string>& tz,
                              const std::optional<std::string>& etcTimezone,
                              const std::optional<std::string>& localtimeTarget) {
  if (tz && !text::isBlank(*tz)) {
    std::string value = text::trim(*tz);
    // POSIX allows a leading colon: ":Asia/Tokyo" becomes "Asia/Tokyo".
    if (value.front() == ':') value.erase(0, 1);
    // Comes before plausibleId(), which would turn down an absolute path.
    if (auto zone = zoneOfPath(value)) return *zone;
    if (plausibleId(value)) return value;
  }
  if (etcTimezone) {
    // split() returns at least one piece, so front() is valid even for an empty file.
    std::string first = text::trim(text::split(*etcTimezone, "\n").front());
    if (plausibleId(first)) return first;
  }
  if (localtimeTarget) {
    if (auto zone = zoneOfPath(*localtimeTarget)) return *zone;
  }
  return "GMT";
}

std::string TimeZones::defaultId() {
  std::optional<std::string> tz;
  if (const char* value = std::getenv("TZ")) tz = value;
  std::optional<std::string> etcTimezone;
  if (std::ifstream in("/etc/timezone"); in) {
    std::ostringstream text;
    text << in.rdbuf();
    etcTimezone = text.str();
  }
  std::optional<std::string> target;
  std::error_code ec;
  std::filesystem::path link = std::filesystem::read_symlink("/etc/localtime", ec);
  // When /etc/localtime is missing or not a link, ec is set and this source stays absent.
  if (!ec) target = link.string();
  return idFrom(tz, etcTimezone, target);
}

}  // namespace nivra
