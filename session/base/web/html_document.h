// An HTML text parsed by gumbo (HTML5), as a whole document or as the contents of a
// <body>, with the reads the programs' checks need. The tree is only data: nothing in
// it is run or fetched.
//
//   HtmlDocument page = HtmlDocument::parse(body);
//   std::string title = page.title();
//   for (const GumboNode* a : page.select(HtmlSelector("a[href]"))) use(html::attribute(a, "href"));
//
// Limits, so that no text can exhaust the stack, the memory or the time of a check:
//   - texts nesting their elements deeper than kMaxNestingDepth (html_nesting.h) are
//     refused with ArgumentError "The HTML nests its elements deeper than 8000 levels";
//   - the tree lives in an arena of its own, at most kMemoryFactor times the text's
//     size plus kMemoryBase; a text needing more (the parser can multiply formatting
//     elements) is refused with ArgumentError "The HTML needs more memory than its
//     size allows (<n> bytes)";
//   - the tree is released all at once and every walk over it is iterative.
// Parse errors are not recorded: the parser repairs the text as browsers do.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/base/web/html_selector.h"

namespace nivra {

class HtmlDocument {
 public:
  static constexpr size_t kMaxNestingDepth = 8000;
  static constexpr size_t kMemoryFactor = 64;
  static constexpr size_t kMemoryBase = 8 << 20;

  static HtmlDocument parse(std::string_view html);
  static HtmlDocument parseBodyFragment(std::string_view html);

  HtmlDocument(HtmlDocument&&) noexcept;
  HtmlDocument& operator=(HtmlDocument&&) noexcept;
  ~HtmlDocument();

  // The document node (a fragment's elements sit under its <html> element).
  const GumboNode* document() const;
  // Elements matching the selector, in document order, each once.
  std::vector<const GumboNode*> select(const HtmlSelector& selector) const;
  const GumboNode* selectFirst(const HtmlSelector& selector) const;
  // Calls `visit` for each matching element in document order until it answers false.
  template <class Visit>
  void forEachMatch(const HtmlSelector& selector, Visit visit) const;
  // The text of the first <title> element with its white space collapsed, trimmed;
  // "" when there is none.
  std::string title() const;
  // Bytes the tree took from its arena.
  size_t memoryUsed() const;

 private:
  struct Tree;
  explicit HtmlDocument(std::unique_ptr<Tree> tree);
  static HtmlDocument parseWith(std::string_view html, bool fragment);
  // The next element after `node` in document order below the document; null at the end.
  static const GumboNode* nextElement(const GumboNode* node, const GumboNode* root);

  std::unique_ptr<Tree> tree_;
};

namespace html {

// The element's tag name in lower case ("" for a node that is not an element).
std::string tagName(const GumboNode* node);
// The value of the attribute (names compared without ASCII case); none when absent.
std::optional<std::string_view> attribute(const GumboNode* node, std::string_view name);
// The value, or "" when absent.
std::string attributeOr(const GumboNode* node, std::string_view name);
// The text of the node and its descendants as a reader sees it: runs of white space
// become one blank, block elements and <br> separate words, trimmed.
std::string text(const GumboNode* node);
// The first element in document order at or below `node` (itself when it is one).
const GumboNode* firstElement(const GumboNode* node);

}  // namespace html

template <class Visit>
void HtmlDocument::forEachMatch(const HtmlSelector& selector, Visit visit) const {
  const GumboNode* root = document();
  for (const GumboNode* n = nextElement(root, root); n != nullptr; n = nextElement(n, root)) {
    if (selector.matches(n) && !visit(n)) return;
  }
}

}  // namespace nivra
