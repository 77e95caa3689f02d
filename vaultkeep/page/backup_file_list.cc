/*
 * Turns a folder's backup paths into the rows of the admin page. The paths from BackupFiles are
 * paired with their stat time and size, the pairs are sorted, and only then are records built, so
 * numbering follows the final order. No state is kept: each call reads the folder anew.
 */
#include "vaultkeep/page/backup_file_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "session/base/display_format.h"
#include "vaultkeep/backup/backup_files.h"

namespace nivra::vaultkeep {

std::vector<BackupFileRecord> BackupFileList::list(const std::string& dir) {
  std::vector<std::string> paths;
  try {
    paths = BackupFiles::list(dir);
  } catch (const std::exception&) {
    return {};
  }
  struct Entry {
    std::string path;
    int64_t mtimeNs = 0;
    int64_t size = 0;
  };
  std::vector<Entry> entries;
  entries.reserve(paths.size());
  for (std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // gone since the listing
    // Seconds and nanoseconds are joined into one number so that files written within the same
    // second still sort by age; the minute text shown later could not tell them apart.
    entries.push_back({std::move(path),
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       static_cast<int64_t>(st.st_size)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.mtimeNs > b.mtimeNs; });
  std::vector<BackupFileRecord> records;
  records.reserve(entries.size());
  for (const Entry& e : entries) {
    BackupFileRecord r;
    r.fileName = BackupFiles::fileName(e.path);
    // Counts the records built so far, so files skipped above leave no gap in the numbering.
    r.index = static_cast<int32_t>(records.size() + 1);
    r.size = formatFileSize(e.size);
    auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<
        std::chrono::system_clock::duration>(std::chrono::nanoseconds(e.mtimeNs)));
    r.lastModified = formatLocalTime(when, "%Y-%m-%d %H:%M");
    records.push_back(std::move(r));
  }
  return records;
}

std::string BackupFileList::formatFileSize(int64_t bytes) {
  return nivra::formatFileSize(bytes, LargestSizeUnit::GIGA);
}

}  // namespace nivra::vaultkeep
