// Builds the tree of a template from its tokens (see lexer.h for the tokens and
// template.h for the grammar). Directive nesting is handled with an explicit stack
// and limited to kMaxNesting levels; expressions are limited to kMaxExpressionDepth
// levels, so neither parsing nor rendering can run out of stack.
#pragma once

#include <string>
#include <string_view>

#include "tomeweaver/ftl/ast.h"

namespace nivra::tomeweaver::ftl {

inline constexpr int kMaxNesting = 128;
inline constexpr int kMaxExpressionDepth = 256;

// The root block of the template `text`. Raises ParseException.
Block parseTemplate(std::string_view text, const std::string& templateName);

}  // namespace nivra::tomeweaver::ftl
