// Private temporary files and directories: unique names, directories 0700, files
// created exclusively 0600. One place for every temporary file of the system.
#pragma once

#include <string>

namespace nivra {

class TempFiles {
 public:
  // The system's temporary directory ($TMPDIR or /tmp), without a trailing "/".
  static std::string systemTempDir();
  // A new directory "<parent>/<prefix>XXXXXX", mode 0700; IoError on failure.
  static std::string createDirectory(const std::string& parent, const std::string& prefix);
  // Creates `path` exclusively (O_CREAT|O_EXCL, mode 0600) and returns its open
  // descriptor; IoError when it exists or cannot be created.
  static int createExclusive(const std::string& path);
  // A new file "<dir>/<prefix>XXXXXX<suffix>", mode 0600, closed; returns its path.
  static std::string createFile(const std::string& dir, const std::string& prefix,
                                const std::string& suffix);
  // Removes a file or an empty directory when it exists; false when removal failed.
  static bool removeIfExists(const std::string& path);
  // Removes a directory tree; false when something could not be removed.
  static bool removeTree(const std::string& path);
};

}  // namespace nivra
