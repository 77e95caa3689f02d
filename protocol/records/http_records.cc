/*
 * Works out a request's headers, theme colour and dark mode from optional fields. Both settings
 * prefer their own field and fall back to getHeaderValue, which tries exact keys before ignoring
 * case.
 */
#include "protocol/records/http_records.h"

#include "session/base/text.h"

namespace nivra {

std::optional<std::string> BaseHttpRequestInfo::getHeaderValue(
    std::string_view name, std::initializer_list<std::string_view> aliases) const {
  if (!header || header->empty()) return std::nullopt;
  auto exact = [&](std::string_view key) -> const std::string* {
    for (const auto& [k, v] : *header) {
      if (k == key) return text::isBlank(std::string_view(v)) ? nullptr : &v;
    }
    return nullptr;
  };
  if (const std::string* v = exact(name)) return *v;
  for (std::string_view alias : aliases) {
    if (const std::string* v = exact(alias)) return *v;
  }
  // Header order decides here, not alias order: an H1 entry standing before host wins even when
  // the name is host. This pass can also return the blank value skipped above, so
  // getAdminColorPrimary checks for blanks again.
  for (const auto& [k, v] : *header) {
    if (text::equalsIgnoreCaseAscii(k, name)) return v;
    for (std::string_view alias : aliases) {
      if (text::equalsIgnoreCaseAscii(k, alias)) return v;
    }
  }
  return std::nullopt;
}

std::string BaseHttpRequestInfo::getAdminColorPrimary() const {
  if (!text::isBlank(adminColorPrimary)) return *adminColorPrimary;
  std::optional<std::string> fromHeader =
      getHeaderValue(ADMIN_COLOR_PRIMARY_HEADER, {"admin_color_Primary", "admin_color_primary"});
  if (!text::isBlank(fromHeader)) return *fromHeader;
  return std::string(DEFAULT_ADMIN_COLOR_PRIMARY);
}

bool BaseHttpRequestInfo::getDarkMode() const {
  if (darkMode) return *darkMode;
  std::optional<std::string> fromHeader =
      getHeaderValue(DARK_MODE_HEADER, {"Dark_mode", "dark_mode"});
  // The value is not trimmed, so " true" counts as false.
  return fromHeader && text::equalsIgnoreCaseAscii(*fromHeader, "true");
}

}  // namespace nivra
