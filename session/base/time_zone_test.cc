/*
 * Checks how the default zone id is chosen, with a table of the three sources passed in as plain
 * values and one call that reads the running process's own settings.
 */
#include "session/base/time_zone.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(TimeZonesTest, TakesTheFirstSourceThatNamesAZone) {
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> tz, etc, link;
    std::string id;
  } cases[] = {
      {"Asia/Tokyo", "Etc/UTC\n", "/usr/share/zoneinfo/Europe/Paris", "Asia/Tokyo"},
      {":Europe/Berlin", none, none, "Europe/Berlin"},
      {":/usr/share/zoneinfo/America/New_York", none, none, "America/New_York"},
      {"", "Etc/UTC\n", none, "Etc/UTC"},
      {"  ", " Asia/Shanghai \nsecond line\n", none, "Asia/Shanghai"},
      {"./relative", "", "/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {none, "not a zone\n", "../zoneinfo/Etc/UTC", "Etc/UTC"},
      {none, none, "/etc/some-file", "GMT"},
      {none, none, none, "GMT"},
  };
  // The "./relative" row pairs an unusable TZ with an empty second source, so the link target
  // decides and gives "Europe/Paris".
  for (const Case& c : cases) {
    EXPECT_EQ(TimeZones::idFrom(c.tz, c.etc, c.link), c.id)
        << c.tz.value_or("-") << " | " << c.etc.value_or("-") << " | " << c.link.value_or("-");
  }
}

// The id depends on the host, so the test can only ask that there is one.
TEST(TimeZonesTest, TheProcessHasADefault) { EXPECT_FALSE(TimeZones::defaultId().empty()); }

}  // namespace
}  // namespace nivra
