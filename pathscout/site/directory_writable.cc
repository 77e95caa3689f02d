/*
 * Finds out whether a directory takes files by creating, writing and deleting one, since
 * permission bits alone would not prove it. inspectDirectoryWritable() runs
 * checkDirectoryWritable() on both directories, which creates a missing one and then calls
 * tryWriteProbe(). File system failures come back as reason texts and are collected as samples, so
 * one bad directory does not stop the check of the next.
 */
#include "pathscout/site/directory_writable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "pathscout/articles/static_files.h"
#include "pathscout/common/values.h"
#include "session/base/exit_cleanup.h"
#include "session/base/fd_util.h"
#include "session/base/id_util.h"
#include "session/base/path_kit.h"

namespace nivra::pathscout {

namespace {

namespace fs = std::filesystem;

const char* kindOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "AccessDeniedException";
    case ENOENT:
      return "NoSuchFileException";
    case ENOTDIR:
      return "NotDirectoryException";
    default:
      return "FileSystemException";
  }
}

// The error number arrives by value, so building the string cannot disturb it even if errno
// changes.
std::string failure(int error, const std::string& what) {
  return std::string(kindOf(error)) + ": " + what + ": " + std::strerror(error);
}

// A probe that could not be removed now goes when the process ends.
void removeAtExit(const std::string& path) {
  static std::mutex mu;
  // Allocated once and never deleted, so no static destructor ends the registrations during
  // shutdown. The path is captured by value below because the caller's string is gone by then.
  static auto* kept = new std::vector<ExitCleanup::Registration>();
  std::lock_guard<std::mutex> lock(mu);
  kept->push_back(ExitCleanup::add("directory probe " + path, [path] { ::unlink(path.c_str()); }));
}

}  // namespace

std::string tryWriteProbe(const std::string& directory) {
  return tryWriteProbe(directory, ".nivra-pathscout-" + IdUtil::randomUuid() + ".tmp");
}

std::string tryWriteProbe(const std::string& directory, const std::string& probeName) {
  const std::string path = (fs::path(directory) / probeName).string();
  // Creating and unlinking both go through this descriptor, so they act on the same directory even
  // if its path is renamed in between.
  ScopedFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure(errno, directory);
  // O_EXCL refuses any existing name, symbolic links included, so no existing file is opened or
  // overwritten.
  ScopedFd probe(::openat(dir.get(), probeName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (probe.get() < 0) {
    if (errno == EEXIST) return "cannot create probe file";
    return failure(errno, path);
  }
  std::string reason;
  try {
    // The close is inside the try as well, so an exception from it counts as a failed write.
    writeFully(probe.get(), "pathscout\n", path);
    probe.close();
  } catch (const std::exception& e) {
    reason = std::string("IOException: ") + text(e.what());
  }
  // Removal is tried after a failed write too. If both fail, the write error remains the answer
  // and the removal is left to process exit.
  if (::unlinkat(dir.get(), probeName.c_str(), 0) != 0) {
    if (reason.empty()) return "probe file cannot be deleted";
    removeAtExit(path);
  }
  return reason;
}

void checkDirectoryWritable(const std::string& label, const std::string& directory, std::vector<std::string>& samples) {
  std::error_code ec;
  if (!fs::exists(directory, ec)) {
    fs::create_directories(directory, ec);
    // The second look accepts a directory that someone else created in the meantime, despite the
    // error.
    if (ec && !fs::is_directory(directory, ec)) {
      samples.push_back(label + ": " + directory + " (cannot create directory)");
      return;
    }
  }
  if (!fs::is_directory(directory, ec)) {
    samples.push_back(label + ": " + directory + " (not a directory)");
    return;
  }
  std::string reason = tryWriteProbe(directory);
  if (notBlank(reason)) samples.push_back(label + ": " + directory + " (" + reason + ")");
}

DirectoryWritableResult inspectDirectoryWritable(StaticFiles& files) {
  DirectoryWritableResult result;
  checkDirectoryWritable("static", files.staticRoot(), result.samples);
  checkDirectoryWritable("tmp", PathKit::getTmpPath(), result.samples);
  // Each directory adds at most one sample, so the count runs from 0 to 2.
  result.count = static_cast<int64_t>(result.samples.size());
  return result;
}

}  // namespace nivra::pathscout
