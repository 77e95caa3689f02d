// Which file of the backup folder a download may send. The folder and the asked
// name are joined once and normalised ("." removed, ".." resolved, no file system
// access); the result must lie inside the folder compared component by component
// ("/data/sql" does not hold "/data/sql-other/x.sql"), must carry a backup name
// (BackupFiles::isSqlFile), must exist as a regular file, and its real path (links
// followed) must lie inside the folder's real path, so a link inside the folder that
// points elsewhere is refused.
#pragma once

#include <string>

namespace nivra::vaultkeep {

class DownloadPath {
 public:
  // The folder, "/", the name, normalised.
  static std::string safeAppendFilePath(const std::string& folder, const std::string& name);
  // `path` equals `folder` or lies below it, both normalised, by whole components.
  static bool isWithin(const std::string& folder, const std::string& path);
  // The file to send for `name`; ArgumentError "Invalid file path <name>" for a path
  // that leaves the folder (lexically or through a link), "Not a backup file: <name>"
  // for another name, "Backup file not found: <name>" when there is no such file.
  static std::string resolve(const std::string& folder, const std::string& name);
};

}  // namespace nivra::vaultkeep
