// Files embedded in the executable, looked up by exact path ("/plugin.properties",
// "/templates/index.html"), never by a path on disk. An executable installs its
// generated table once at start-up; lookups are thread-safe afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace nivra {

struct EmbeddedResource {
  std::string_view path;  // starts with "/"
  std::string_view data;
};

class Resources {
 public:
  static void install(const EmbeddedResource* table, size_t count);
  static std::optional<std::string_view> find(std::string_view path);
  static std::vector<std::string_view> paths();
};

}  // namespace nivra
