/*
 * Reads loosely formed stored values into plain ones, with a fallback in place of an error for
 * blank or unusable input.
 */
#include "vaultkeep/page/page_values.h"

#include <exception>

#include "session/base/text.h"
#include "session/kv_repository.h"
#include "vaultkeep/backup/backup_files.h"

namespace nivra::vaultkeep {

bool PageValues::notBlank(const std::optional<std::string>& text) { return !text::isBlank(text); }

std::string PageValues::stringValue(const json::Json& value) {
  if (value.is_null()) return "";
  // The first element is returned untrimmed; an empty list skips this branch and reads "[]".
  if (value.is_array() && !value.empty()) {
    return SessionKvRepository::valueText(value.front()).value_or("");
  }
  return text::trim(SessionKvRepository::valueText(value).value_or(""));
}

json::Json PageValues::historyList(const std::optional<std::string>& text) {
  if (text::isBlank(text)) return json::Json::array();
  try {
    json::Json parsed = json::parse(*text);
    // Valid JSON of another kind, such as null or an object, falls through to the empty list.
    if (parsed.is_array()) return parsed;
  } catch (const std::exception&) {
    // Not JSON: no history to show.
  }
  return json::Json::array();
}

std::string PageValues::backupFolder(const std::optional<std::string>& path) {
  // Blankness only picks the branch; " /data/b " comes back with its spaces.
  return text::isBlank(path) ? BackupFiles::defaultBackupDir() : *path;
}

}  // namespace nivra::vaultkeep
