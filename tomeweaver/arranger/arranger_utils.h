// Small text and id helpers of the arranger. All pure.
//
// Ids are compared as canonical texts: a stored id "3", 3, "3.0" or 3.0 is "3"
// (idString), and an article's or category's id is its decimal text, "null" when
// absent (idText).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

// A set of canonical id texts.
using IdSet = std::set<std::string>;

class ArrangerUtils {
 public:
  // A text that reads as a finite floating-point number (blanks around it allowed)
  // with no fractional part gives that value's decimal integer text, clamped to the
  // signed 32-bit range: "3.0" -> "3", " 7 " -> "7", "1e2" -> "100", "1e20" ->
  // "2147483647". Every other text is returned unchanged ("3.5", "abc", "").
  static std::string idString(std::string_view text);

  // The id set of a stored `type` or `item` value: null (absent) gives the empty set;
  // an array gives the canonical text of each element that is not null (a string's
  // content, any other value's JSON text); a single string, number or flag gives its
  // canonical text; an object gives its JSON text (which matches no id).
  static IdSet selectedStringSet(const json::Json& stored);

  // The comparison text of an id: its decimal text, "null" when absent.
  static std::string idText(const std::optional<int64_t>& id);

  // `fallback` when `value` is absent or blank after trimming; otherwise the value
  // itself, untrimmed.
  static std::string stringValue(const std::optional<std::string>& value,
                                 std::string_view fallback);

  // The page path of a request path: every ".action", then every ".html" removed
  // ("/sort/travel.html" -> "/sort/travel", "/12.html" -> "/12").
  static std::string toActionUri(std::string_view requestPath);
  // A category page: the path contains "sort/".
  static bool isTypePage(std::string_view pagePath);
  // The text after the first "sort/" (the whole path when there is none), with every
  // "/" and every ".html" removed ("/sort/travel" -> "travel", "/sort/travel/2" ->
  // "travel2").
  static std::string extractTypeAlias(std::string_view pagePath);

  // The text as one URL query value: the RFC 3986 unreserved characters (ASCII
  // letters, digits, "-", ".", "_", "~") kept, every other byte of its UTF-8 form
  // written as "%" and two upper-case hexadecimal digits. "a&b=c#d" ->
  // "a%26b%3Dc%23d", so a visitor's path can never add parameters or a fragment.
  static std::string percentEncode(std::string_view text);
};

}  // namespace nivra::tomeweaver
