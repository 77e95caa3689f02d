/*
 * Parses the text once at construction, then renders the stored tree into a new string on each
 * call.
 */
#include "tomeweaver/ftl/template.h"

#include "tomeweaver/ftl/parser.h"
#include "tomeweaver/ftl/renderer.h"

namespace nivra::tomeweaver::ftl {

// name_ is declared before root_, so it is ready when the parse uses it.
Template::Template(std::string name, std::string_view text)
    : name_(std::move(name)), root_(parseTemplate(text, name_)) {}

std::string Template::render(const json::Json& model) const {
  const json::Json* layers[] = {&model};
  return renderLayers(layers);
}

std::string Template::renderLayers(std::span<const json::Json* const> layers) const {
  std::string out;
  renderBlock(root_, name_, layers, out);
  return out;
}

}  // namespace nivra::tomeweaver::ftl
