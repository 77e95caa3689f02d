#include "vaultkeep/backup/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/path_kit.h"
#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool BackupFiles::isSqlFile(const std::string& fileName) {
  return endsWith(fileName, ".sql") || endsWith(fileName, ".sql.encrypted");
}

bool BackupFiles::isSqlEncryptedFile(const std::string& fileName) {
  return endsWith(fileName, ".sql.encrypted");
}

std::string BackupFiles::buildSqlFileName(const std::string& dbName, bool encrypted) {
  return buildSqlFileName(dbName, encrypted, std::chrono::system_clock::now());
}

std::string BackupFiles::buildSqlFileName(const std::string& dbName, bool encrypted,
                                          std::chrono::system_clock::time_point when) {
  std::string uuid = text::replaceAll(IdUtil::randomUuid(), "-", "");
  std::string name = dbName + "_" + formatLocalTime(when, "%Y%m%d%H%M%S") + "_" + uuid + ".sql";
  if (encrypted) name += ".encrypted";
  return name;
}

std::string BackupFiles::defaultBackupDir() {
  static const std::string dir = PathKit::getRootPath().value_or("null") + "/sql/";
  return dir;
}

std::string BackupFiles::resolveBackupFilePath(const BackupConfigValues& values) {
  if (!values.backupFilePath || values.backupFilePath->empty()) return defaultBackupDir();
  return *values.backupFilePath;
}

std::vector<std::string> BackupFiles::list(const std::string& dir) {
  std::vector<std::string> files;
  if (dir.empty()) return files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder not made yet holds nothing; any other failure must not pass for an
  // empty folder (every run would then store a new copy and retention never run).
  if (ec == std::errc::no_such_file_or_directory) return files;
  auto fail = [&] {
    throw IoError("Unable to list the backup folder " + dir + ": " + ec.message());
  };
  if (ec) fail();
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) fail();
    std::string name = it->path().filename().string();
    if (!isSqlFile(name)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    files.push_back(it->path().string());
  }
  return files;
}

int32_t BackupFiles::countSqlFiles(const std::string& dir) {
  return static_cast<int32_t>(list(dir).size());
}

void BackupFiles::clearFile(const std::string& dir) {
  std::vector<std::string> files;
  try {
    files = list(dir);
  } catch (const std::exception&) {
    return;  // retention runs again with the next backup
  }
  if (files.size() <= static_cast<size_t>(kMaxKeepSize)) return;
  struct Entry {
    std::string path;
    int64_t mtimeNs;
  };
  std::vector<Entry> entries;
  entries.reserve(files.size());
  for (auto& f : files) {
    struct stat st {};
    int64_t t = 0;
    if (::stat(f.c_str(), &st) == 0) {
      t = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    entries.push_back({std::move(f), t});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.mtimeNs < b.mtimeNs; });
  size_t drop = entries.size() - static_cast<size_t>(kMaxKeepSize);
  // Freeing a large file's blocks takes a while. The name goes at once (so counts
  // after this are right); the blocks are freed when the last descriptor closes,
  // which a thread of its own does afterwards. A process that ends first frees them
  // as it exits.
  std::vector<int> open;
  for (size_t i = 0; i < drop; ++i) {
    int fd = ::open(entries[i].path.c_str(), O_RDONLY | O_CLOEXEC);
    std::error_code ignored;
    std::filesystem::remove(entries[i].path, ignored);
    if (fd >= 0) open.push_back(fd);
  }
  if (open.empty()) return;
  try {
    std::thread([open] {
      for (int fd : open) ::close(fd);
    }).detach();
  } catch (const std::exception&) {
    for (int fd : open) ::close(fd);
  }
}

std::string BackupFiles::join(const std::string& dir, const std::string& name) {
  std::string joined = dir + "/" + name;
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string BackupFiles::fileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace nivra::vaultkeep
