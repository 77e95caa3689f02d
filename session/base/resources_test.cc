/*
 * Checks exact lookup, replacement and parallel reading of the process-wide resource table. The
 * table outlives a test, so each test installs its own entries first and depends on nothing an
 * earlier one left.
 */
#include "session/base/resources.h"

#include <gtest/gtest.h>

#include <thread>

namespace nivra {
namespace {

// "/plugin.properties" occurs twice, so installing these four entries gives three paths, and the
// later data "shadowed" is not reachable.
constexpr EmbeddedResource kFirst[] = {
    {"/plugin.properties", "name=demo\n"},
    {"/templates/index.html", "<html></html>"},
    {"/empty", ""},
    {"/plugin.properties", "shadowed"},
};

constexpr EmbeddedResource kSecond[] = {
    {"/other.txt", "other"},
};

TEST(Resources, FindByExactPathOnly) {
  Resources::install(kFirst, std::size(kFirst));
  EXPECT_EQ(Resources::find("/plugin.properties"), "name=demo\n");
  EXPECT_EQ(Resources::find("/templates/index.html"), "<html></html>");
  EXPECT_EQ(Resources::find("/empty"), "");
  // No form is normalised: a missing or doubled slash, a trailing slash, another letter case and a
  // bare directory name all miss.
  for (const char* miss : {"plugin.properties", "/templates", "/templates/", "/PLUGIN.properties",
                           "/plugin.properties/", "//plugin.properties", ""}) {
    EXPECT_EQ(Resources::find(miss), std::nullopt) << miss;
  }
  EXPECT_EQ(Resources::paths(), (std::vector<std::string_view>{"/plugin.properties",
                                                               "/templates/index.html", "/empty"}));
}

TEST(Resources, InstallReplacesTheTable) {
  Resources::install(kFirst, std::size(kFirst));
  Resources::install(kSecond, std::size(kSecond));
  EXPECT_EQ(Resources::find("/plugin.properties"), std::nullopt);
  EXPECT_EQ(Resources::find("/other.txt"), "other");
  EXPECT_EQ(Resources::paths(), (std::vector<std::string_view>{"/other.txt"}));
  // With a count of zero the null pointer is not dereferenced, and the table ends up empty.
  Resources::install(nullptr, 0);
  EXPECT_TRUE(Resources::paths().empty());
}

TEST(Resources, ConcurrentReads) {
  Resources::install(kFirst, std::size(kFirst));
  std::vector<std::thread> readers;
  // Four threads add to this counter, so it is atomic; it is checked after all of them have
  // joined.
  std::atomic<int> misses{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        if (Resources::find("/templates/index.html") != "<html></html>") ++misses;
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(misses.load(), 0);
}

}  // namespace
}  // namespace nivra
