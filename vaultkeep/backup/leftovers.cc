/*
 * Recognises abandoned files by the exact shape of their names and deletes those no live process
 * holds. sweepTmp() guards a whole folder with flock: an exclusive lock while deleting, then a
 * shared one kept for the life of the process. sweepBackupFolder() takes no folder lock and leaves
 * the decision on each staging copy to FileMove. A folder that cannot be opened or listed ends a
 * sweep early without an error.
 */
#include "vaultkeep/backup/leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "session/base/file_move.h"
#include "session/base/log.h"
#include "session/base/temp_files.h"
#include "vaultkeep/backup/backup_execution.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::Leftovers"); }

// False when the range runs past the end. The cast matters because the character tests are
// undefined for negative values, which bytes above 127 can be as plain char.
bool hasAt(const std::string& s, size_t at, size_t count, int (*is)(int)) {
  if (at + count > s.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (!is(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

int isLowerHex(int c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// prefix, six letters or digits (mkstemps), suffix: nothing more, nothing less.
bool isTempName(const std::string& name, const std::string& prefix, const std::string& suffix) {
  return name.size() == prefix.size() + 6 + suffix.size() && startsWith(name, prefix) &&
         endsWith(name, suffix) && hasAt(name, prefix.size(), 6, [](int c) { return std::isalnum(c); });
}

// Looks at the entry itself, so a symbolic link does not count, nor does a missing path.
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

void removed(std::vector<std::string>& out, const std::string& path) {
  logger().info("Removed " + path + ", left behind by an earlier run");
  out.push_back(path);
}

// The folders this process uses, each with a shared lock held for the process's
// life; a sweep needs the exclusive lock, which no other live user holds then.
struct UsedFolders {
  std::mutex mu;
  // Open descriptor by folder path. Closing one would give up its lock.
  std::map<std::string, int> fds;
};

UsedFolders& usedFolders() {
  static UsedFolders* folders = new UsedFolders();  // held to the end of the process
  return *folders;
}

}  // namespace

bool Leftovers::isDumpTempName(const std::string& name) {
  return isTempName(name, "temp", ".sql") || isTempName(name, "temp", ".sql.encrypted") ||
         isTempName(name, "mysqldump-", ".cnf") || isTempName(name, "mysqldump-", ".err");
}

// Takes off ".part", then ".encrypted" if present, and what remains must be a full backup name:
// "x.sql.encrypted.part" is checked as "x.sql", which fails for want of date and hash.
bool Leftovers::isBackupStagingName(const std::string& name) {
  const std::string staging = FileMove::kStagingSuffix;
  const std::string encrypted = ".encrypted";
  if (!endsWith(name, staging)) return false;
  std::string backup = name.substr(0, name.size() - staging.size());
  if (endsWith(backup, encrypted)) backup.resize(backup.size() - encrypted.size());
  return isSqlExportName(backup);
}

bool Leftovers::isSqlExportName(const std::string& name) {
  // <db>_<14 digits>_<32 hex digits>.sql
  const size_t tail = 1 + 14 + 1 + 32 + 4;
  if (name.size() <= tail || !endsWith(name, ".sql")) return false;
  size_t at = name.size() - tail;
  return name[at] == '_' && hasAt(name, at + 1, 14, [](int c) { return std::isdigit(c); }) &&
         name[at + 15] == '_' && hasAt(name, at + 16, 32, isLowerHex);
}

std::vector<std::string> Leftovers::sweepTmp(const std::string& tmpDir) {
  std::vector<std::string> out;
  UsedFolders& used = usedFolders();
  std::lock_guard<std::mutex> lock(used.mu);
  int fd;
  // A repeated sweep must reuse the descriptor. flock locks belong to the opened file, so a fresh
  // one would collide with this process's own shared lock.
  if (auto it = used.fds.find(tmpDir); it != used.fds.end()) {
    fd = it->second;
  } else {
    fd = ::open(tmpDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;  // no folder, nothing left in it
    used.fds[tmpDir] = fd;
  }
  // Does not wait: failure normally means another live user holds the folder.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ec;
    for (fs::directory_iterator it(tmpDir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if ((isDumpTempName(name) || isSqlExportName(name)) && isRegularFile(it->path()) &&
          TempFiles::removeIfExists(it->path().string())) {
        removed(out, it->path().string());
      }
    }
    // The loop above does not enter subfolders, so the half-written program is looked up by its
    // full path.
    std::string program = tmpDir + "/" + NativeUtils::getRealFileArch() + "/" +
                          BackupExecution::kProgramName + FileMove::kStagingSuffix;
    if (isRegularFile(program) && TempFiles::removeIfExists(program)) removed(out, program);
  } else {
    logger().info("Another vaultkeep uses " + tmpDir + ": its files there are left alone");
  }
  // Needed on both paths: after a sweep it lets other users in again, and after a refused upgrade
  // the earlier shared lock may be lost, as flock drops it before trying for the new one. This
  // call may wait until another sweep is over.
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return out;
}

std::vector<std::string> Leftovers::sweepBackupFolder(const std::string& dir) {
  std::vector<std::string> out;
  if (dir.empty()) return out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The name is checked first, so a foreign ".part" file is never offered for removal.
    if (isBackupStagingName(name) && FileMove::removeAbandonedStaging(it->path().string())) {
      removed(out, it->path().string());
    }
  }
  return out;
}

}  // namespace nivra::vaultkeep
