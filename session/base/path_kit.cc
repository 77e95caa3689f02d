/*
 * Builds paths by appending a fixed suffix to the `user.dir` property, which is looked up on each
 * call.
 */
#include "session/base/path_kit.h"

#include <filesystem>
#include <system_error>

#include "session/base/system_properties.h"

namespace nivra {

std::optional<std::string> PathKit::getRootPath() { return SystemProperties::get("user.dir"); }

std::string PathKit::getTmpPath() {
  std::string path = getRootPath().value_or("null") + "/tmp";
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so the path is returned either way.
  std::filesystem::create_directories(path, ignored);
  return path;
}

std::string PathKit::getStaticPath() { return getRootPath().value_or("null") + "/static/"; }

}  // namespace nivra
