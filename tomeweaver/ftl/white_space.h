// White-space stripping: a line that holds nothing but directive tags, closing tags
// and comments (and blanks) leaves no trace in the output. Its indentation, its
// trailing blanks and its line end are dropped, so that
//
//   <ul>
//     <#list items as item>
//     <li>${item}</li>
//     </#list>
//   </ul>
//
// gives one "<li>" line per item and nothing for the two directive lines. Lines
// holding an interpolation or other text are left alone. A tag that spans several
// lines counts as standing on its first line for the left side and on its last line
// for the right side.
#pragma once

#include <vector>

#include "tomeweaver/ftl/lexer.h"

namespace nivra::tomeweaver::ftl {

// Shortens the Text tokens around tag-only lines (a Text token may become empty).
void stripWhiteSpace(std::vector<Token>& tokens);

}  // namespace nivra::tomeweaver::ftl
