// Runs a parsed template over a data model and appends the output to a text.
// Names are looked up in the loop variables (innermost first), then in the layers
// of the data model in order; the first layer holding a name wins. Recursion
// follows the tree, whose depth the parser bounds.
#pragma once

#include <span>
#include <string>

#include "protocol/json/json_record.h"
#include "tomeweaver/ftl/ast.h"

namespace nivra::tomeweaver::ftl {

// Raises TemplateException (InvalidReferenceException for missing values).
// Layers that are not JSON objects hold no names.
void renderBlock(const Block& root, const std::string& templateName,
                 std::span<const json::Json* const> layers, std::string& out);

}  // namespace nivra::tomeweaver::ftl
