/*
 * Makes, owns and deletes directories for private working data. Creation registers an exit cleanup
 * and takes a hold on the new directory; the path, the hold's descriptor and the registration then
 * move together from owner to owner, and an empty path marks an object that owns nothing. Removal
 * runs from the destructor, from move assignment and from a failed creation, and may be repeated
 * without harm.
 */
#include "vaultkeep/export/private_work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "session/base/errors.h"
#include "session/base/held_directory.h"
#include "session/base/temp_files.h"

namespace nivra::vaultkeep {
namespace {

constexpr const char* kExportPrefix = "nivra-site-export-";

// Removes the directory even while its owner is still adding files (the process is
// ending under a running export): it is first renamed out of the owner's way, so
// that nothing new can appear in it, then removed.
void removeForGood(const std::string& path) {
  std::string doomed = path + ".removing";
  // When the rename fails, the directory is removed under its own name instead.
  const std::string& target = ::rename(path.c_str(), doomed.c_str()) == 0 ? doomed : path;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TempFiles::removeTree(target)) return;
  }
}

}  // namespace

bool isUuidText(const std::string& name) {
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // A UUID's text has 32 hex digits and dashes at indexes 8, 13, 18 and 23, 36 characters in
    // all. Version and variant digits are not checked.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool isExportDirName(const std::string& name) {
  const size_t n = std::strlen(kExportPrefix);
  // The prefix test must come first: substr throws when the name is shorter than the prefix.
  return name.compare(0, n, kExportPrefix) == 0 && isUuidText(name.substr(n));
}

PrivateWorkDir PrivateWorkDir::create(const std::string& path, const std::string& failurePrefix) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // An error here is ignored because mkdir below then fails as well and reports it. The last
  // component is left to mkdir, which refuses an existing path instead of adopting it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (::mkdir(path.c_str(), 0700) != 0) {
    throw IoError(failurePrefix + path, std::make_exception_ptr(IoError(std::strerror(errno))));
  }
  PrivateWorkDir dir;
  dir.path_ = path;
  // Registered before the hold is taken, so that a process ending in between still removes the
  // directory.
  dir.cleanup_ = ExitCleanup::add("private work directory " + path,
                                  [path] { removeForGood(path); });
  // The mode stays 0700 whatever the umask says.
  ::chmod(path.c_str(), 0700);
  dir.lockFd_ = HeldDirectory::hold(path);
  if (dir.lockFd_ < 0) {
    // Saved first, since the system calls made by the removal can overwrite errno.
    int e = errno;
    dir.remove();
    throw IoError(failurePrefix + path, std::make_exception_ptr(IoError(std::strerror(e))));
  }
  return dir;
}

PrivateWorkDir::PrivateWorkDir(PrivateWorkDir&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(other.lockFd_), cleanup_(std::move(other.cleanup_)) {
  // The source must own nothing afterwards, or its destructor would delete the directory and close
  // the descriptor now held here.
  other.path_.clear();
  other.lockFd_ = -1;
}

PrivateWorkDir& PrivateWorkDir::operator=(PrivateWorkDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    lockFd_ = other.lockFd_;
    cleanup_ = std::move(other.cleanup_);
    other.path_.clear();
    other.lockFd_ = -1;
  }
  return *this;
}

void PrivateWorkDir::remove() {
  if (!path_.empty()) removeForGood(path_);
  // Closed only after the removal, so the directory stays held while its contents are being
  // deleted.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  path_.clear();
  cleanup_.release();
}

std::vector<std::string> PrivateWorkDir::sweepAbandoned(
    const std::string& parent, const std::function<bool(const std::string&)>& matches,
    std::chrono::seconds minAge) {
  return HeldDirectory::sweepAbandoned(parent, matches, minAge);
}

}  // namespace nivra::vaultkeep
