#include "vaultkeep/backup/native_utils.h"

#include <sys/utsname.h>

#include "session/base/text.h"

namespace nivra::vaultkeep {

std::string NativeUtils::getRealFileArch(const std::string& osName, const std::string& archName) {
  if (osName.rfind("Windows", 0) == 0) return "Windows-" + archName;
  std::string arch = text::replaceAll(archName, "aarch64", "arm64");
  if (osName.rfind("Mac", 0) == 0) {
    return text::replaceAll(osName, "Mac OS X", "Darwin") + "-" + arch;
  }
  return osName + "-" + arch;
}

std::string NativeUtils::getRealFileArch() {
  struct utsname u {};
  if (::uname(&u) != 0) return "Linux-amd64";
  std::string os = u.sysname;
  std::string arch = u.machine;
  // The names Java-style platforms report: "Mac OS X" for Darwin, and on Linux
  // "amd64" for x86-64 ("x86_64" stays so on macOS).
  if (os == "Darwin") {
    os = "Mac OS X";
    if (arch == "arm64") arch = "aarch64";
  } else if (arch == "x86_64") {
    arch = "amd64";
  }
  return getRealFileArch(os, arch);
}

}  // namespace nivra::vaultkeep
