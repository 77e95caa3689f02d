#include "session/base/file_move.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/temp_files.h"

namespace nivra {
namespace {

IoError failure(const std::string& what, int error) {
  return IoError("Unable to " + what + ": " + std::strerror(error));
}

// Makes the new name last across a crash. Failures are ignored: the file is in its
// place either way, and some file systems cannot sync a folder at all.
void syncFolderOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  ScopedFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Creates the staging copy and takes its lock. A sweep that found the new file
// before the lock was taken may have removed it: then it is made again.
int createLockedStaging(const std::string& staging, TempFileGuard& guard) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST && FileMove::removeAbandonedStaging(staging)) continue;
    if (fd < 0) throw failure("create " + staging, errno);
    guard = TempFileGuard(staging);
    struct stat st {};
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    int error = rc != 0 ? errno : 0;
    ::close(fd);
    guard.release();
    if (error != 0) throw failure("lock " + staging, error);
  }
  throw IoError("Unable to create " + staging + ": it was removed while it was made");
}

}  // namespace

void FileMove::moveReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) {
    syncFolderOf(to);
    return;
  }
  if (errno != EXDEV) throw failure("rename " + from + " to " + to, errno);

  ScopedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw failure("read " + from, errno);
  std::string staging = to + kStagingSuffix;
  TempFileGuard guard;  // the staging copy goes unless it became the target
  ScopedFd out(createLockedStaging(staging, guard));
  copyFully(in.get(), out.get(), from, staging);
  if (::fsync(out.get()) != 0) throw failure("sync " + staging, errno);
  if (::rename(staging.c_str(), to.c_str()) != 0) {
    throw failure("rename " + staging + " to " + to, errno);
  }
  guard.release();
  out.close();  // the lock goes with it
  syncFolderOf(to);
  TempFiles::removeIfExists(from);
}

bool FileMove::removeAbandonedStaging(const std::string& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // being written
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

}  // namespace nivra
