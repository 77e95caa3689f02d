// Test helpers: a private temporary directory removed at the end of the test, and a
// scoped process property.
#pragma once

#include <fstream>
#include <optional>
#include <string>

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

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace nivra::testutil
