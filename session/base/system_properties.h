// The process properties: "-Dname=value" options taken off the command line, plus
// "user.dir" (the working directory, read when first asked). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

class SystemProperties {
 public:
  static std::optional<std::string> get(std::string_view name);
  static void set(std::string_view name, std::string_view value);
  static void clear(std::string_view name);
  // Removes every "-Dname=value" (and "-Dname", value "") from `args`, setting each
  // property; returns the remaining arguments in order.
  static std::vector<std::string> takeOptions(const std::vector<std::string>& args);
};

// The environment variable, or nothing when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);

}  // namespace nivra
