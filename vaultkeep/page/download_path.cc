#include "vaultkeep/page/download_path.h"

#include <filesystem>
#include <vector>

#include "session/base/errors.h"
#include "vaultkeep/backup/backup_files.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

// The components of a normalised path, without the empty one a trailing "/" leaves.
std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(path).lexically_normal()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

}  // namespace

std::string DownloadPath::safeAppendFilePath(const std::string& folder, const std::string& name) {
  return (fs::path(folder + "/" + name)).lexically_normal().string();
}

bool DownloadPath::isWithin(const std::string& folder, const std::string& path) {
  std::vector<std::string> outer = componentsOf(folder);
  std::vector<std::string> inner = componentsOf(path);
  // "." alone stands for the working directory: no component of its own.
  if (outer.size() == 1 && outer.front() == ".") outer.clear();
  if (inner.size() < outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (outer[i] != inner[i]) return false;
  }
  // A relative folder never holds what climbs out of the working directory.
  return inner.size() == outer.size() || inner[outer.size()] != "..";
}

std::string DownloadPath::resolve(const std::string& folder, const std::string& name) {
  std::string path = safeAppendFilePath(folder, name);
  if (!isWithin(folder, path)) throw ArgumentError("Invalid file path " + name);
  if (!BackupFiles::isSqlFile(BackupFiles::fileName(path))) {
    throw ArgumentError("Not a backup file: " + name);
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw ArgumentError("Backup file not found: " + name);
  fs::path realFolder = fs::canonical(folder, ec);
  fs::path realFile = ec ? fs::path() : fs::canonical(path, ec);
  if (ec || !isWithin(realFolder.string(), realFile.string())) {
    throw ArgumentError("Invalid file path " + name);
  }
  return path;
}

}  // namespace nivra::vaultkeep
