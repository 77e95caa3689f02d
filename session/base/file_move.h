// Putting a finished file in its place, replacing a file of that name, so that the
// name never shows half a file and the new name lasts across a crash (its folder is
// synced afterwards; a folder that cannot be synced is no failure: the file is in
// place either way).
//
// Within one file system this is a rename. Across file systems (EXDEV) the bytes are
// copied to a staging copy "<to>.part" beside the target, synced, renamed into place,
// and then the source is removed. The staging copy never remains: it is removed when
// the copy fails and, through ExitCleanup, when the process ends first. While it is
// being written its writer holds an exclusive flock on it, so a sweep of leftovers
// (removeAbandonedStaging) tells a copy in progress, in this process or another, from
// one a killed process left behind.
#pragma once

#include <string>

namespace nivra {

class FileMove {
 public:
  static constexpr const char* kStagingSuffix = ".part";

  // IoError naming the step and the system's reason: "Unable to read <from>: ...",
  // "Unable to write <to>.part: No space left on device", "Unable to rename ...".
  // On failure `from` is still in place and `to` is unchanged.
  static void moveReplacing(const std::string& from, const std::string& to);

  // Removes the staging copy `path` unless a live process is writing it; true when
  // it was removed.
  static bool removeAbandonedStaging(const std::string& path);
};

}  // namespace nivra
