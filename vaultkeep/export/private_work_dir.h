// A private directory (mode 0700) for one job that holds the blog's
// private data: an export package while it is built and sent, an uploaded package
// while it is prechecked. It is removed with everything in it when its owner ends
// (on every path, failures included) and, through ExitCleanup, when the process
// ends first (SIGTERM, the host hanging up). While it lives its owner holds it
// (session/base/held_directory.h), so that sweepAbandoned, in this process or
// another, tells a live directory from one a killed process (kill -9) left behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "session/base/exit_cleanup.h"
#include "session/base/fd_util.h"

namespace nivra::vaultkeep {

class PrivateWorkDir {
 public:
  PrivateWorkDir() = default;
  // Creates the missing parents, then `path` itself, which must not exist yet.
  // IoError `failurePrefix` + path when it cannot be made.
  static PrivateWorkDir create(const std::string& path, const std::string& failurePrefix);
  ~PrivateWorkDir() { remove(); }
  PrivateWorkDir(PrivateWorkDir&& other) noexcept;
  PrivateWorkDir& operator=(PrivateWorkDir&& other) noexcept;
  PrivateWorkDir(const PrivateWorkDir&) = delete;
  PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;

  const std::string& path() const { return path_; }
  bool active() const { return !path_.empty(); }
  // Removes the directory and its contents now, ignoring failures.
  void remove();

  // Removes the directories in `parent` whose name `matches`, that belong to this
  // user, have not changed for `minAge` and that no live owner holds. Returns their
  // paths.
  static std::vector<std::string> sweepAbandoned(const std::string& parent,
                                                 const std::function<bool(const std::string&)>& matches,
                                                 std::chrono::seconds minAge = std::chrono::seconds(60));

 private:
  std::string path_;
  int lockFd_ = -1;
  ExitCleanup::Registration cleanup_;
};

// "nivra-site-export-" followed by a UUID's text form, and a bare UUID's text form.
bool isExportDirName(const std::string& name);
bool isUuidText(const std::string& name);

}  // namespace nivra::vaultkeep
