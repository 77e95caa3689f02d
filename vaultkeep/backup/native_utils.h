// The platform folder of the embedded dump programs: "Linux-amd64", "Linux-arm64",
// "Darwin-arm64", "Darwin-x86_64" or "Windows-x86_64".
#pragma once

#include <string>

namespace nivra::vaultkeep {

class NativeUtils {
 public:
  // From a system name ("Linux", "Mac OS X", "Windows 10") and an architecture name
  // as Java-style platforms report them ("amd64", "aarch64", "x86_64").
  static std::string getRealFileArch(const std::string& osName, const std::string& archName);
  // This machine's folder.
  static std::string getRealFileArch();
};

}  // namespace nivra::vaultkeep
