// Test helpers: a private temporary directory removed at the end of the test (also
// one on another file system than $TMPDIR), a scoped process property and a scoped
// environment variable, and small file helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "session/base/system_properties.h"
#include "session/base/temp_files.h"

namespace nivra::testutil {

class ScopedTempDir {
 public:
  ScopedTempDir() : path_(TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-test-")) {}
  ~ScopedTempDir() { TempFiles::removeTree(path_); }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A private directory on another file system than $TMPDIR (under /dev/shm, a tmpfs),
// removed at the end; for moves that cross file systems. When the machine has none,
// reason() says why: a test then skips, or fails under CI=true, where every test must
// run.
//
//   testutil::OtherFileSystemDir other;
//   if (!other.reason().empty()) {
//     if (OtherFileSystemDir::underCi()) FAIL() << other.reason();
//     GTEST_SKIP() << other.reason();
//   }
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    struct stat tmp {}, shm {};
    if (::stat(TempFiles::systemTempDir().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0) {
      reason_ = "no /dev/shm on this machine";
    } else if (tmp.st_dev == shm.st_dev) {
      reason_ = "/dev/shm is on the same file system as " + TempFiles::systemTempDir();
    } else {
      path_ = TempFiles::createDirectory("/dev/shm", "nivra-test-");
    }
  }
  ~OtherFileSystemDir() {
    if (!path_.empty()) TempFiles::removeTree(path_);
  }
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  static bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
  }

 private:
  std::string path_;
  std::string reason_;
};

// Sets a property for the scope and restores the earlier state afterwards.
class ScopedProperty {
 public:
  ScopedProperty(std::string name, const std::string& value)
      : name_(std::move(name)), before_(SystemProperties::get(name_)) {
    SystemProperties::set(name_, value);
  }
  ~ScopedProperty() {
    if (before_) {
      SystemProperties::set(name_, *before_);
    } else {
      SystemProperties::clear(name_);
    }
  }
  ScopedProperty(const ScopedProperty&) = delete;
  ScopedProperty& operator=(const ScopedProperty&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Sets (or, for a null value, unsets) an environment variable for the scope and
// restores the earlier state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) before_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in a directory, sorted; none when it does not exist.
inline std::vector<std::string> fileNames(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Sets a file's modification (and access) time, in whole seconds since the epoch.
inline bool setModifiedTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace nivra::testutil
