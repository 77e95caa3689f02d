// The built-ins, written after a value as value?name or value?name(arguments):
//
//   ?size         number of elements of a sequence or members of a hash
//   ?length       length of a string in UTF-16 code units
//   ?has_content  false for a missing value, the empty value and an empty string,
//                 sequence or hash; true otherwise (never fails on a missing value)
//   ?c            a number in computer form, a boolean as "true"/"false", a string
//                 as it is
//   ?string       a string or number as text, a boolean as "true"/"false";
//                 ?string(a, b) on a boolean gives a when true, b when false
//   ?html         a string or number with & < > " ' written as &amp; &lt; &gt;
//                 &quot; &#39;
//   ?trim         a string without the characters up to U+0020 at both ends
//   ?index        position of a loop variable, from 0
//   ?counter      position of a loop variable, from 1
//   ?has_next     whether a loop variable has another element after it
#pragma once

#include <string_view>
#include <vector>

#include "tomeweaver/ftl/value.h"

namespace nivra::tomeweaver::ftl {

enum class BuiltInKind {
  OfValue,     // works on the value alone
  HasContent,  // tolerates a missing value
  OfLoop,      // works on a loop variable
};

struct BuiltInInfo {
  std::string_view name;
  BuiltInKind kind;
  unsigned argCounts;  // bit n set: takes n arguments

  bool takes(size_t count) const { return count < 8 && (argCounts & (1u << count)) != 0; }
};

// The built-in of that name, or nullptr.
const BuiltInInfo* findBuiltIn(std::string_view name);

// Applies an OfValue built-in to a present (or empty) value and its arguments.
// Raises ValueError when the value or an argument has the wrong type.
Value applyBuiltIn(const BuiltInInfo& info, const Value& target, const std::vector<Value>& args);

// & < > " ' as entities.
std::string escapeHtml(std::string_view text);

}  // namespace nivra::tomeweaver::ftl
