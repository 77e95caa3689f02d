// The backup files of a folder as the admin page lists them: the backup files
// (BackupFiles::isSqlFile, regular files only), newest first by last-modified time
// (a stable sort: equal times keep listing order), numbered from 1, with the size
// as formatFileSize writes it and the local time as "yyyy-MM-dd HH:mm". A folder
// that cannot be listed lists nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct BackupFileRecord {
  std::string fileName;
  int32_t index = 0;
  std::string size;
  std::string lastModified;
};
NIVRA_RECORD(BackupFileRecord, fileName, index, size, lastModified)

class BackupFileList {
 public:
  static std::vector<BackupFileRecord> list(const std::string& dir);

  // Below 1024 the bytes with "B", then K, M and G (powers of 1024), each in the
  // "#.00" format: 0 -> ".00B", 1536 -> "1.50K", 5242880 -> "5.00M".
  static std::string formatFileSize(int64_t bytes);
};

}  // namespace nivra::vaultkeep
