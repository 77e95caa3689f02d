// Private temporary files and directories: unique names, directories 0700, files
// created exclusively 0600. One place for every temporary file of the system.
#pragma once

#include <sys/types.h>

#include <string>

#include "session/base/exit_cleanup.h"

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

// A file that must not outlive the work that made it: removed when the guard ends
// (unless released), and through ExitCleanup when the process ends first. Only the
// file it was made for is removed: once its name holds another file (it was moved
// away and the name taken again), nothing is.
//
//   TempFileGuard guard(TempFiles::createFile(dir, "temp", ".sql"));
//   ...                          // fails: the file goes; SIGTERM: the file goes
//   guard.release();             // it became something lasting
class TempFileGuard {
 public:
  TempFileGuard() = default;
  // `path` names an existing file.
  explicit TempFileGuard(std::string path);
  ~TempFileGuard() { remove(); }
  TempFileGuard(TempFileGuard&& other) noexcept;
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  // Keeps the file.
  void release();
  // Removes the file now (when it is still the one guarded).
  void remove();
  bool active() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  ExitCleanup::Registration cleanup_;
};

}  // namespace nivra
