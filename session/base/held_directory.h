// Private directories a process holds while it uses them: the holder keeps an
// exclusive flock on the directory, so that a sweep, in this process or another,
// tells a live directory from one a killed process (kill -9) left behind. The lock
// goes with the holder's descriptor, so it ends with the process however it ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nivra {

class HeldDirectory {
 public:
  // Opens `path` (a directory, links not followed) and locks it: the descriptor to
  // keep open while the directory is in use, or -1 (errno set) when that fails.
  static int hold(const std::string& path);

  // Removes, with everything in them, the directories in `parent` whose name
  // `matches`, that belong to this user, have not changed for `minAge` (one just
  // made may not be held yet) and that no live holder locks. Returns their paths.
  static std::vector<std::string> sweepAbandoned(const std::string& parent,
                                                 const std::function<bool(const std::string&)>& matches,
                                                 std::chrono::seconds minAge = std::chrono::seconds(60));
};

}  // namespace nivra
