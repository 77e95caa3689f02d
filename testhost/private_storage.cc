/*
 * Copies uploaded files into a directory tree under dir_ and keeps a record of each attempt.
 * store() gathers the texts, hands them one at a time to storeOne(), then appends the results to
 * the shared list, of which uploads() returns a copy. A failed entry does not stop the others: its
 * reason is in error and ok stays false.
 */
#include "testhost/private_storage.h"

#include <filesystem>
#include <system_error>

#include "session/base/text.h"

namespace nivra::testhost {
namespace fs = std::filesystem;

std::vector<StoredUpload> PrivateStorage::store(const json::Json& params) {
  std::vector<std::string> entries;
  if (params.is_object() && params.contains("fileInfo")) {
    const json::Json& info = params["fileInfo"];
    if (info.is_string()) {
      entries.push_back(info.get<std::string>());
    } else if (info.is_array()) {
      for (const auto& e : info) {
        if (e.is_string()) entries.push_back(e.get<std::string>());
      }
    }
  }
  std::vector<StoredUpload> done;
  for (const auto& e : entries) done.push_back(storeOne(e));
  // Taken after the copying, so a slow disk does not block uploads(); mu_ guards the list, not the
  // files.
  std::lock_guard<std::mutex> lock(mu_);
  uploads_.insert(uploads_.end(), done.begin(), done.end());
  return done;
}

std::vector<StoredUpload> PrivateStorage::uploads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploads_;
}

StoredUpload PrivateStorage::storeOne(const std::string& entry) {
  StoredUpload up;
  // Splits at the last comma, so a local path may contain commas but a key cannot:
  // "/tmp/a,b.sql,blog/b.sql" gives the source "/tmp/a,b.sql" and the key "blog/b.sql".
  size_t comma = entry.rfind(',');
  up.source = comma == std::string::npos ? entry : entry.substr(0, comma);
  up.key = comma == std::string::npos ? fs::path(up.source).filename().string()
                                      : entry.substr(comma + 1);
  fs::path relative;
  for (const std::string& part : text::split(up.key, "/")) {
    // Dropping empty parts also drops a leading slash, so "/blog//b.sql" becomes blog/b.sql below
    // dir_.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      up.error = "invalid key " + up.key;
      return up;
    }
    relative /= part;
  }
  if (relative.empty()) {
    up.error = "empty key";
    return up;
  }
  std::error_code ec;
  if (!fs::is_regular_file(up.source, ec)) {
    up.error = "not a readable file: " + up.source;
    return up;
  }
  fs::path target = fs::path(dir_) / relative;
  fs::create_directories(target.parent_path(), ec);
  if (!fs::copy_file(up.source, target, fs::copy_options::overwrite_existing, ec)) {
    up.error = "copy failed: " + ec.message();
    return up;
  }
  up.storedPath = target.string();
  up.size = static_cast<int64_t>(fs::file_size(target, ec));
  up.ok = true;
  return up;
}

}  // namespace nivra::testhost
