/*
 * Parses HTML with gumbo into a tree that lives in a private arena, and reads elements, attributes
 * and text back out of it. parseWith first refuses text whose estimated nesting is too deep, then
 * copies the text, sets a memory budget from its size and runs the parser with the arena as its
 * allocator. A failed allocation jumps back to runParser, and parseWith turns the recorded cause
 * into an exception. Searches and text extraction share nextNode. Node pointers and attribute
 * views stay usable only while the document that owns the tree lives.
 */
#include "session/base/web/html_document.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/base/web/html_nesting.h"

namespace nivra {

namespace {

// The parser's memory: blocks taken from malloc and handed out front to back, all
// released together; frees are ignored. Running out of the budget (or of memory)
// leaves the parser through `escape`, which only C frames lie under.
struct Arena {
  struct Block {
    Block* next;
  };
  static constexpr size_t kBlock = 64 << 10;
  static constexpr size_t kAlign = alignof(std::max_align_t);

  std::jmp_buf escape;
  // The budget covers bytes handed out, after rounding; block headers and unused tails are not
  // charged. `used` never exceeds `budget`, which keeps the subtraction in arenaAllocate from
  // wrapping.
  size_t budget = 0;
  size_t used = 0;
  int failure = 0;  // 1: over the budget, 2: no memory
  Block* blocks = nullptr;
  char* next = nullptr;
  size_t left = 0;

  ~Arena() {
    while (blocks) {
      Block* b = blocks;
      blocks = b->next;
      std::free(b);
    }
  }
};

// The block header rounded up to the alignment, so the first piece after it is aligned: an 8-byte
// pointer with 16-byte alignment gives (8 + 15) / 16 * 16 = 16.
constexpr size_t kHeader = (sizeof(Arena::Block) + Arena::kAlign - 1) / Arena::kAlign * Arena::kAlign;

void* arenaAllocate(void* userdata, size_t size) {
  auto* a = static_cast<Arena*>(userdata);
  // A zero-byte request still gets an address of its own. With 16-byte alignment 0 becomes 16 and
  // 17 becomes 32, so `next` stays aligned for the piece after.
  size_t want = (size == 0 ? 1 : size);
  want = (want + Arena::kAlign - 1) / Arena::kAlign * Arena::kAlign;
  if (want > a->budget - a->used) std::longjmp(a->escape, 1);
  if (want > a->left) {
    // A request too big for a standard block gets one of its own size: 100000 bytes plus a 16-byte
    // header makes 100016, above 65536. Whatever was left in the previous block is given up.
    size_t blockSize = want + kHeader > Arena::kBlock ? want + kHeader : Arena::kBlock;
    auto* block = static_cast<Arena::Block*>(std::malloc(blockSize));
    if (!block) std::longjmp(a->escape, 2);
    block->next = a->blocks;
    a->blocks = block;
    a->next = reinterpret_cast<char*>(block) + kHeader;
    a->left = blockSize - kHeader;
  }
  void* out = a->next;
  a->next += want;
  a->left -= want;
  a->used += want;
  return out;
}

// Memory the parser gives back still counts against the budget, so `used` is the total ever handed
// out, not the peak in use.
void arenaFree(void*, void*) {}

// Kept apart from every C++ object: nothing with a destructor lives in this frame
// between setjmp and a jump back from the allocator.
__attribute__((noinline)) GumboOutput* runParser(Arena* arena, const GumboOptions* options,
                                                 const char* text, size_t length) {
  // setjmp answers 0 on the direct call and 1 or 2 after a jump from arenaAllocate. The jump
  // target dies with this frame, so nothing may allocate from the arena once runParser has
  // returned.
  int jumped = setjmp(arena->escape);
  if (jumped != 0) {
    arena->failure = jumped;
    return nullptr;
  }
  return gumbo_parse_with_options(options, text, length);
}

// Node types without a child vector give null. The switch must come first because documents and
// elements keep their children in different members of the union `v`.
const GumboVector* childrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool isElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The node after `node` in document order, staying below `root`; null at the end.
// Parent links make the walk need no stack, however deep the tree.
const GumboNode* nextNode(const GumboNode* node, const GumboNode* root) {
  const GumboVector* kids = childrenOf(node);
  if (kids && kids->length > 0) return static_cast<const GumboNode*>(kids->data[0]);
  while (node != root) {
    const GumboNode* parent = node->parent;
    if (!parent) return nullptr;
    const GumboVector* siblings = childrenOf(parent);
    if (!siblings) return nullptr;
    // The stored index is tried first and checked against the sibling array; if it does not match,
    // a linear search looks for the node. If that fails too, `at` equals the length and the walk
    // climbs to the parent.
    size_t at = node->index_within_parent;
    if (at >= siblings->length || siblings->data[at] != node) {
      for (at = 0; at < siblings->length && siblings->data[at] != node; ++at) {
      }
    }
    if (at + 1 < siblings->length) return static_cast<const GumboNode*>(siblings->data[at + 1]);
    node = parent;
  }
  return nullptr;
}

// Tags that text() treats as word boundaries; besides block elements they include br, script and
// title.
bool isBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU: case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P:
    case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION: case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR: case GUMBO_TAG_UL: case GUMBO_TAG_BR: case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TITLE: case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Appends `chunk` with its runs of white space as one blank, none at the start.
void appendCollapsed(std::string& out, const char* chunk) {
  for (const char* p = chunk; *p; ++p) {
    if (isSpace(*p)) {
      // `out` carries the state between calls, so "a " followed by " b" gives "a b" although the
      // blanks came in separate chunks.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += *p;
    }
  }
}

}  // namespace

// Held through a pointer so that `source` and `arena` keep their addresses when the HtmlDocument
// moves; the parsed tree refers to both.
struct HtmlDocument::Tree {
  std::string source;  // the tree's names and positions point into it
  Arena arena;
  GumboOutput* output = nullptr;
};

HtmlDocument::HtmlDocument(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
// Defined here because destroying or replacing the unique_ptr needs Tree to be complete. A
// moved-from document holds no tree and may only be assigned to or destroyed.
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

HtmlDocument HtmlDocument::parse(std::string_view html) { return parseWith(html, false); }

HtmlDocument HtmlDocument::parseBodyFragment(std::string_view html) { return parseWith(html, true); }

HtmlDocument HtmlDocument::parseWith(std::string_view html, bool fragment) {
  if (html::estimateNestingDepth(html, kMaxNestingDepth) > kMaxNestingDepth) {
    throw ArgumentError("The HTML nests its elements deeper than " + std::to_string(kMaxNestingDepth) +
                        " levels");
  }
  auto tree = std::make_unique<Tree>();
  tree->source.assign(html);
  // A 1000-byte text gets 1000 * 64 + 8388608 = 8452608 bytes. The division tests for overflow
  // before multiplying, and a size that would overflow gets SIZE_MAX.
  tree->arena.budget = html.size() > (SIZE_MAX - kMemoryBase) / kMemoryFactor
                           ? SIZE_MAX
                           : html.size() * kMemoryFactor + kMemoryBase;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &arenaAllocate;
  options.deallocator = &arenaFree;
  options.userdata = &tree->arena;
  options.max_errors = 0;
  if (fragment) {
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  tree->output = runParser(&tree->arena, &options, tree->source.data(), tree->source.size());
  // Throwing destroys `tree`, and the arena's destructor releases the blocks of the half-built
  // parse. Code 2 means malloc failed; otherwise the budget ran out.
  if (!tree->output) {
    if (tree->arena.failure == 2) throw StateError("Out of memory while parsing HTML");
    throw ArgumentError("The HTML needs more memory than its size allows (" +
                        std::to_string(tree->source.size()) + " bytes)");
  }
  return HtmlDocument(std::move(tree));
}

const GumboNode* HtmlDocument::document() const { return tree_->output->document; }

size_t HtmlDocument::memoryUsed() const { return tree_->arena.used; }

const GumboNode* HtmlDocument::nextElement(const GumboNode* node, const GumboNode* root) {
  // The walk starts after `node`, so passing the root as both arguments begins with its first
  // descendant.
  for (const GumboNode* n = nextNode(node, root); n != nullptr; n = nextNode(n, root)) {
    if (isElement(n)) return n;
  }
  return nullptr;
}

std::vector<const GumboNode*> HtmlDocument::select(const HtmlSelector& selector) const {
  std::vector<const GumboNode*> found;
  forEachMatch(selector, [&](const GumboNode* n) {
    found.push_back(n);
    return true;
  });
  return found;
}

const GumboNode* HtmlDocument::selectFirst(const HtmlSelector& selector) const {
  const GumboNode* first = nullptr;
  forEachMatch(selector, [&](const GumboNode* n) {
    first = n;
    return false;
  });
  return first;
}

std::string HtmlDocument::title() const {
  static const HtmlSelector kTitle("title");
  const GumboNode* title = selectFirst(kTitle);
  return title ? html::text(title) : std::string();
}

namespace html {

std::string tagName(const GumboNode* node) {
  if (!isElement(node)) return "";
  const GumboElement& e = node->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  // A copy of the piece, so trimming its brackets leaves the tree as it was. An unknown tag
  // written as My-Tag with attributes gives "my-tag", since the scan stops at the first blank.
  GumboStringPiece original = e.original_tag;
  if (original.length == 0 || original.data == nullptr) return "";
  gumbo_tag_from_original_text(&original);
  size_t n = 0;
  while (n < original.length && !isSpace(original.data[n]) && original.data[n] != '/' && original.data[n] != '>') ++n;
  return text::toLowerAscii(std::string_view(original.data, n));
}

std::optional<std::string_view> attribute(const GumboNode* node, std::string_view name) {
  if (!isElement(node)) return std::nullopt;
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
    // The first match wins. An attribute written without a value gives an empty view, which
    // differs from the nullopt of an absent one.
    if (text::equalsIgnoreCaseAscii(a->name, name)) return std::string_view(a->value);
  }
  return std::nullopt;
}

std::string attributeOr(const GumboNode* node, std::string_view name) {
  return std::string(attribute(node, name).value_or(""));
}

std::string text(const GumboNode* node) {
  std::string out;
  for (const GumboNode* n = node; n != nullptr; n = nextNode(n, node)) {
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        const GumboNode* parent = n->parent;
        bool rawText = parent && isElement(parent) &&
                       (parent->v.element.tag == GUMBO_TAG_SCRIPT || parent->v.element.tag == GUMBO_TAG_STYLE);
        if (rawText) break;
        // Text after a block element is a word of its own.
        if (parent && n->index_within_parent > 0 && !out.empty() && out.back() != ' ') {
          const GumboVector* siblings = childrenOf(parent);
          const auto* before = siblings && n->index_within_parent < siblings->length
                                   ? static_cast<const GumboNode*>(siblings->data[n->index_within_parent - 1])
                                   : nullptr;
          // A div holding "a" followed directly by the text "b" reads "a b", because the sibling
          // before "b" is a block.
          if (before && isElement(before) && isBlockTag(before->v.element.tag)) out += ' ';
        }
        appendCollapsed(out, n->v.text.text);
        break;
      }
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        // A block that starts after text opens a new word. A blank left at the end by an empty
        // block is removed by the final trim.
        if (n != node && !out.empty() && out.back() != ' ' && isBlockTag(n->v.element.tag)) out += ' ';
        break;
      default:
        break;
    }
  }
  return text::trim(out);
}

const GumboNode* firstElement(const GumboNode* node) {
  if (node == nullptr) return nullptr;
  for (const GumboNode* n = node; n != nullptr; n = nextNode(n, node)) {
    if (isElement(n)) return n;
  }
  return nullptr;
}

}  // namespace html

}  // namespace nivra
