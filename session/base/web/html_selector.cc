/*
 * Parses a selector once, in the constructor, into a list of alternatives, and then tests elements
 * against that list without reading the text again. A small cursor walks the text from left to
 * right and throws on whatever the grammar leaves over, so a constructed selector has at least one
 * alternative. Matching is an OR over the alternatives and an AND over the tests inside each.
 */
#include "session/base/web/html_selector.h"

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/base/web/html_document.h"

namespace nivra {

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class Reader {
 public:
  // Keeps a view and a reference, so both arguments must outlive the reader; the constructor below
  // passes the member text_ for both.
  Reader(std::string_view text, const std::string& whole) : s_(text), whole_(whole) {}

  [[noreturn]] void refuse() const { throw ArgumentError("Unsupported selector: " + whole_); }
  bool done() const { return i_ >= s_.size(); }
  // Gives '\0' at the end, which no caller below accepts, so they need no end check of their own.
  char peek() const { return done() ? '\0' : s_[i_]; }
  void skipBlanks() {
    while (!done() && isBlank(s_[i_])) ++i_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  std::string name() {
    size_t start = i_;
    while (!done() && isNameChar(s_[i_])) ++i_;
    if (i_ == start) refuse();
    return text::toLowerAscii(s_.substr(start, i_ - start));
  }
  // A bare value runs to a blank or ']', so [x=a,b] gives "a,b"; a quoted one may hold both of
  // these but knows no escapes.
  std::string value() {
    char quote = peek();
    if (quote == '"' || quote == '\'') {
      ++i_;
      size_t end = s_.find(quote, i_);
      if (end == std::string_view::npos) refuse();
      std::string v(s_.substr(i_, end - i_));
      i_ = end + 1;
      return v;
    }
    size_t start = i_;
    while (!done() && s_[i_] != ']' && !isBlank(s_[i_])) ++i_;
    if (i_ == start) refuse();
    return std::string(s_.substr(start, i_ - start));
  }

 private:
  std::string_view s_;
  const std::string& whole_;
  size_t i_ = 0;
};

}  // namespace

HtmlSelector::HtmlSelector(std::string_view selector) : text_(selector) {
  Reader r(text_, text_);
  for (;;) {
    r.skipBlanks();
    Compound compound;
    bool any = false;
    if (r.take('*')) {
      any = true;
    } else if (isNameChar(r.peek())) {
      compound.tag = r.name();
      any = true;
    }
    while (r.take('[')) {
      r.skipBlanks();
      AttributeTest test;
      test.name = r.name();
      r.skipBlanks();
      if (r.take('=')) {
        r.skipBlanks();
        test.value = text::toLowerAscii(r.value());
        r.skipBlanks();
      }
      if (!r.take(']')) r.refuse();
      compound.attributes.push_back(std::move(test));
      any = true;
    }
    // In "div p" the reader stands at "p" after these blanks, which is no comma, so the selector
    // is refused. "a," comes round once more with any still false and is refused too.
    r.skipBlanks();
    if (!any) r.refuse();
    alternatives_.push_back(std::move(compound));
    if (r.done()) break;
    if (!r.take(',')) r.refuse();
  }
}

bool HtmlSelector::matches(const GumboNode* node) const {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) {
    return false;
  }
  std::string tag;
  // The tag name is read at most once per call, and only when an alternative that is tried names a
  // tag.
  bool tagRead = false;
  for (const Compound& c : alternatives_) {
    if (!c.tag.empty()) {
      if (!tagRead) {
        tag = html::tagName(node);
        tagRead = true;
      }
      if (tag != c.tag) continue;
    }
    bool all = true;
    for (const AttributeTest& test : c.attributes) {
      std::optional<std::string_view> value = html::attribute(node, test.name);
      if (!value || (test.value && !text::equalsIgnoreCaseAscii(text::trim(*value), *test.value))) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace nivra
