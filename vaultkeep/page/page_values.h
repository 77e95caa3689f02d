// Small readings of stored and answered values the admin page's data is built from.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

class PageValues {
 public:
  // Present and not empty after trimming.
  static bool notBlank(const std::optional<std::string>& text);
  // A value as text: absent or null -> ""; a non-empty list -> the text of its first
  // element; anything else -> its text (a string as it is, a number or flag as
  // written, an object as its JSON), trimmed.
  static std::string stringValue(const json::Json& value);
  // The stored history text as a list: absent, blank, not JSON or not a JSON array
  // give an empty list; the elements stay as stored.
  static json::Json historyList(const std::optional<std::string>& text);
  // The backup folder for a stored backupFilePath: the default folder (the working
  // directory + "/sql/") when the value is absent or blank, else the value as stored.
  static std::string backupFolder(const std::optional<std::string>& path);
};

}  // namespace nivra::vaultkeep
