/*
 * Marks a directory as in use by an exclusive flock on its descriptor and sweeps the ones whose
 * lock is free; both sides ask for the lock without waiting, so whichever gets it first shuts out
 * the other.
 */
#include "session/base/held_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "session/base/fd_util.h"
#include "session/base/temp_files.h"

namespace nivra {

int HeldDirectory::hold(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close() may change errno, and the caller is to see why the lock failed.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

std::vector<std::string> HeldDirectory::sweepAbandoned(
    const std::string& parent, const std::function<bool(const std::string&)>& matches,
    std::chrono::seconds minAge) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return removed;
  // Names are gathered first, so that nothing is removed from the folder while readdir is still
  // going through it.
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (matches(name)) candidates.push_back(name);
  }
  ::closedir(dir);
  const time_t now = ::time(nullptr);
  for (const std::string& name : candidates) {
    std::string path = parent + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // With a minAge of 60, a directory changed 59 seconds ago is skipped and one changed 60
    // seconds ago goes on to the lock.
    if (now - st.st_mtime < minAge.count()) continue;  // just made: its owner may not hold it yet
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // alive
    // fd keeps the lock until the end of this round, so hold() on this directory fails while its
    // tree is being removed.
    if (TempFiles::removeTree(path)) removed.push_back(path);
  }
  return removed;
}

}  // namespace nivra
