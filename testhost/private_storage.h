// The host's private storage as the service "uploadToPrivateService" reaches it. The
// service's parameters carry "fileInfo": an array of texts "<local path>,<key>",
// where the key is the name to store under, e.g. "blog/blog_20260101020000_<hex>.sql"
// (a single text is taken as a one-element array; without a comma the key is the
// file's name). Each file is copied to <dir>/<key>; keys with ".." or empty names
// are refused. Every attempt is recorded. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::testhost {

struct StoredUpload {
  std::string source;      // the program's local path
  std::string key;         // the storage key as given
  std::string storedPath;  // our copy ("" when it failed)
  int64_t size = 0;
  bool ok = false;
  std::string error;
};

class PrivateStorage {
 public:
  explicit PrivateStorage(std::string dir) : dir_(std::move(dir)) {}

  // Stores what the parameters name; the entries of this call.
  std::vector<StoredUpload> store(const json::Json& params);
  std::vector<StoredUpload> uploads() const;
  const std::string& dir() const { return dir_; }

 private:
  StoredUpload storeOne(const std::string& entry);

  std::string dir_;
  mutable std::mutex mu_;
  std::vector<StoredUpload> uploads_;
};

}  // namespace nivra::testhost
