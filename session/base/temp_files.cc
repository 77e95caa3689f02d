/*
 * Creates and removes temporary files and directories, and lets a guard tie one file to its owner.
 * Failed creation throws IoError, while removal reports through its result or stays silent. A
 * guard notes the file's device and inode at construction and registers an exit cleanup with the
 * same identity, so both routes unlink the path only while it still names that file. An empty
 * path_ marks a guard with nothing to remove.
 */
#include "session/base/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace nivra {

namespace {

IoError errnoError(const std::string& what, const std::string& path) {
  // errno is read here, so this must be called straight after the failing system call.
  return IoError(what + " " + path + " (" + std::strerror(errno) + ")");
}

std::vector<char> writable(const std::string& s) { return std::vector<char>(s.begin(), s.end() + 1); }

}  // namespace

std::string TempFiles::systemTempDir() {
  std::optional<std::string> dir = environmentVariable("TMPDIR");
  // Trailing slashes are cut so that joined paths do not double them: "/var/tmp//" becomes
  // "/var/tmp", while "/" stays as it is.
  if (!dir || dir->empty()) return "/tmp";
  while (dir->size() > 1 && dir->back() == '/') dir->pop_back();
  return *dir;
}

std::string TempFiles::createDirectory(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  std::vector<char> buf = writable(pattern);
  if (::mkdtemp(buf.data()) == nullptr) throw errnoError("Cannot create directory", pattern);
  return std::string(buf.data());
}

int TempFiles::createExclusive(const std::string& path) {
  // O_EXCL makes the call fail when the path exists, even as a symbolic link. The caller owns the
  // returned descriptor and must close it.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw errnoError("Cannot create", path);
  return fd;
}

std::string TempFiles::createFile(const std::string& dir, const std::string& prefix,
                                  const std::string& suffix) {
  std::string pattern = dir + "/" + prefix + "XXXXXX" + suffix;
  std::vector<char> buf = writable(pattern);
  // The suffix length tells mkstemps where the X's end, for example 4 for ".tmp"; it overwrites
  // them in the buffer with the chosen name.
  int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw errnoError("Cannot create", pattern);
  ::fchmod(fd, 0600);
  ::close(fd);
  return std::string(buf.data());
}

bool TempFiles::removeIfExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is removed itself and its target stays. A path
  // that is already gone counts as success.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // rmdir takes only an empty directory; one with content stays and gives false.
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  return rc == 0 || errno == ENOENT;
}

bool TempFiles::removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec;
}

namespace {

// Removes `path` when it is still the file (device, inode) that was guarded.
void removeIfSame(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (st.st_dev != dev || st.st_ino != ino) return;
  ::unlink(path.c_str());
}

}  // namespace

TempFileGuard::TempFileGuard(std::string path) : path_(std::move(path)) {
  struct stat st;
  // A path that cannot be examined gives an inert guard with no exit cleanup.
  if (::lstat(path_.c_str(), &st) != 0) {
    path_.clear();
    return;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  // The callback copies the path and identity instead of capturing this, so it stays valid when
  // the guard is moved.
  cleanup_ = ExitCleanup::add("temporary file " + path_,
                              [path = path_, dev = dev_, ino = ino_] { removeIfSame(path, dev, ino); });
}

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      cleanup_(std::move(other.cleanup_)) {
  // A moved-from string may keep its text, and the old guard must not remove the file.
  other.path_.clear();
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
    // The file guarded so far is removed before the new one is taken over; without the
    // self-assignment test a guard would delete its own file.
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    dev_ = other.dev_;
    ino_ = other.ino_;
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

void TempFileGuard::release() {
  cleanup_.release();
  path_.clear();
}

void TempFileGuard::remove() {
  if (path_.empty()) return;
  // This must precede release, which clears the path.
  removeIfSame(path_, dev_, ino_);
  release();
}

}  // namespace nivra
