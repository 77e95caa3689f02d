/*
 * Reduces loosely typed ids and request paths to plain texts that can be compared or put into a
 * URL. Stored selections go through selectedStringSet, which hands the text of each non-null value
 * to idString, and that relies on the JSON record reader to decide what counts as a number. The
 * path helpers work purely by searching for and deleting fixed substrings. No state is kept, so
 * calls may come in any order.
 */
#include "tomeweaver/arranger/arranger_utils.h"

#include <cmath>
#include <limits>

#include "session/base/hex.h"
#include "session/base/text.h"

namespace nivra::tomeweaver {
namespace {

// The finite number a text holds, read the way the record reader reads a numeric
// string (blanks around it and a leading sign allowed).
std::optional<double> finiteNumber(std::string_view text) {
  // Blank text counts as no number here, so idString hands "" or "  " back untouched.
  if (text::isBlank(text)) return std::nullopt;
  try {
    // The text is wrapped as a JSON string, not parsed as JSON, so the reader's numeric-string
    // rules apply.
    return json::fromJson<double>(json::Json(std::string(text)));
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string ArrangerUtils::idString(std::string_view text) {
  std::optional<double> value = finiteNumber(text);
  if (!value || std::trunc(*value) != *value) return std::string(text);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  // The bounds are tested on the double because casting an out-of-range double to int32_t is
  // undefined.
  if (*value >= kMax) return std::to_string(std::numeric_limits<int32_t>::max());
  if (*value <= kMin) return std::to_string(std::numeric_limits<int32_t>::min());
  return std::to_string(static_cast<int32_t>(*value));
}

IdSet ArrangerUtils::selectedStringSet(const json::Json& stored) {
  auto textOf = [](const json::Json& value) {
    return value.is_string() ? value.get_ref<const std::string&>() : json::writePlain(value);
  };
  IdSet ids;
  if (stored.is_null()) return ids;
  if (stored.is_array()) {
    for (const json::Json& element : stored) {
      // The set merges equal ids: ["1", 2, "2.0"] leaves "1" and "2".
      if (!element.is_null()) ids.insert(idString(textOf(element)));
    }
    return ids;
  }
  ids.insert(idString(textOf(stored)));
  return ids;
}

std::string ArrangerUtils::idText(const std::optional<int64_t>& id) {
  return id ? std::to_string(*id) : std::string("null");
}

std::string ArrangerUtils::stringValue(const std::optional<std::string>& value,
                                       std::string_view fallback) {
  if (text::isBlank(value)) return std::string(fallback);
  return *value;
}

std::string ArrangerUtils::toActionUri(std::string_view requestPath) {
  return text::replaceAll(text::replaceAll(requestPath, ".action", ""), ".html", "");
}

bool ArrangerUtils::isTypePage(std::string_view pagePath) {
  return pagePath.find("sort/") != std::string_view::npos;
}

std::string ArrangerUtils::extractTypeAlias(std::string_view pagePath) {
  std::string_view rest = pagePath;
  size_t at = pagePath.find("sort/");
  // Skips the five characters of "sort/": in "/sort/travel/2" the match is at 1, so the rest
  // starts at 6.
  if (at != std::string_view::npos) rest = pagePath.substr(at + 5);
  return text::replaceAll(text::replaceAll(rest, "/", ""), ".html", "");
}

std::string ArrangerUtils::percentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out += HexaConversionUtil::bytesToHexString(&c, 1);
    }
  }
  return out;
}

}  // namespace nivra::tomeweaver
