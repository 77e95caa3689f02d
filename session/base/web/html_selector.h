// A small CSS selector matcher over gumbo's elements: a comma-separated list of
// compound selectors, each a tag name or "*" followed by attribute tests, or only
// attribute tests:
//   a[href]   meta[name=description]   [src], a[href]   link[rel="canonical"]
// Tag and attribute names compare without ASCII case; "[name=value]" holds when the
// element's value, trimmed, equals the value without ASCII case (value quoted with
// ' or ", or bare). Combinators and pseudo-classes are not part of it: such a
// selector is refused with ArgumentError "Unsupported selector: <text>".
#pragma once

#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

class HtmlSelector {
 public:
  explicit HtmlSelector(std::string_view selector);

  bool matches(const GumboNode* node) const;
  const std::string& text() const { return text_; }

 private:
  struct AttributeTest {
    std::string name;                  // lower case
    std::optional<std::string> value;  // lower case; none: presence only
  };
  struct Compound {
    std::string tag;  // lower case; "" for any
    std::vector<AttributeTest> attributes;
  };

  std::string text_;
  std::vector<Compound> alternatives_;
};

}  // namespace nivra
