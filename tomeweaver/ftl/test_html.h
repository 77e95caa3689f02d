// For tests: reads an HTML fragment into a tree of elements, strictly enough to catch
// broken structure. Knows the void elements (meta, hr, br, img, input, link), the
// raw-text elements (script, style), self-closing tags ("<path ... />") and
// comments. An end tag that does not close the innermost open element, or an element
// left open, fails the read.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivra::tomeweaver::ftl::testing {

// Each element owns its children. The pointers that all(), withClass() and withTag() return point
// into the tree and are valid only as long as its root lives.
struct Element {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Held by pointer so that an element keeps its address when the vector grows; readHtml keeps raw
  // pointers to open elements.
  std::vector<std::unique_ptr<Element>> children;
  // Text of children is left out: a p holding "a", then a child with "c", then "d" has the text
  // "ad". Entities stay as written.
  std::string text;   // the text directly inside, parts joined
  // Stays empty for void and self-closing elements and for the root.
  std::string inner;  // the source between the start and the end tag

  // Tells an attribute without a value from a missing one; attr() gives "" for both.
  bool has(std::string_view name) const {
    for (const auto& [n, v] : attributes) {
      if (n == name) return true;
    }
    return false;
  }
  std::string attr(std::string_view name) const {
    for (const auto& [n, v] : attributes) {
      // With duplicate attributes the first one wins.
      if (n == name) return v;
    }
    return "";
  }
  bool hasClass(std::string_view name) const {
    // The added blanks make the search match full class names, so "active" is not found in
    // "inactive".
    const std::string classes = " " + attr("class") + " ";
    return classes.find(" " + std::string(name) + " ") != std::string::npos;
  }
  // Every element below this one, depth first.
  void collect(std::vector<const Element*>& out) const {
    // Appends to out without clearing it, a parent before its children, which gives the order of
    // the start tags.
    for (const auto& child : children) {
      out.push_back(child.get());
      child->collect(out);
    }
  }
  std::vector<const Element*> all() const {
    std::vector<const Element*> out;
    collect(out);
    return out;
  }
  std::vector<const Element*> withClass(std::string_view name) const {
    std::vector<const Element*> out;
    // The element itself is not tested, just those below it.
    for (const Element* e : all()) {
      if (e->hasClass(name)) out.push_back(e);
    }
    return out;
  }
  std::vector<const Element*> withTag(std::string_view name) const {
    std::vector<const Element*> out;
    for (const Element* e : all()) {
      if (e->tag == name) out.push_back(e);
    }
    return out;
  }
};

// One pass over the source with a stack of open elements. Any broken structure throws
// std::runtime_error, so a returned tree is complete.
inline std::unique_ptr<Element> readHtml(std::string_view s) {
  auto root = std::make_unique<Element>();
  root->tag = "#root";
  // The root sits at the bottom and is never popped, so the stack is never empty. The offset is
  // where the inner source of the element begins.
  std::vector<std::pair<Element*, size_t>> open{{root.get(), 0}};  // element, inner start
  auto isVoid = [](const std::string& t) {
    return t == "meta" || t == "hr" || t == "br" || t == "img" || t == "input" || t == "link";
  };
  // Also ends unquoted attribute values, so a value with "/" or "=" in it must be quoted or the
  // read fails.
  auto nameChar = [](char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '=';
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      // find() gives npos when no tag follows; min() turns that into the end of the input.
      const size_t next = std::min(s.find('<', i), s.size());
      open.back().first->text += std::string(s.substr(i, next - i));
      i = next;
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      const size_t end = s.find("-->", i);
      if (end == std::string_view::npos) throw std::runtime_error("unclosed HTML comment");
      i = end + 3;
      continue;
    }
    if (s.substr(i, 2) == "</") {
      const size_t end = s.find('>', i);
      if (end == std::string_view::npos) throw std::runtime_error("unclosed end tag");
      // Taken up to the bracket as it is, so an end tag with a blank after the name does not
      // match.
      const std::string name(s.substr(i + 2, end - i - 2));
      // A stack of one means that just the root is open and there is nothing to close.
      if (open.size() == 1 || open.back().first->tag != name) {
        throw std::runtime_error("end tag </" + name + "> while <" + open.back().first->tag +
                                 "> is open");
      }
      // Must run before the pop, as it needs the start offset kept in the top entry.
      open.back().first->inner = std::string(s.substr(open.back().second, i - open.back().second));
      open.pop_back();
      i = end + 1;
      continue;
    }
    auto element = std::make_unique<Element>();
    size_t j = i + 1;
    while (j < s.size() && nameChar(s[j])) element->tag += s[j++];
    // A bare "<" in text ends up here, so texts must have it escaped.
    if (element->tag.empty()) throw std::runtime_error("'<' without a tag name");
    bool selfClosing = false;
    for (;;) {
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
      if (j >= s.size()) throw std::runtime_error("unclosed start tag <" + element->tag);
      if (s[j] == '>') {
        ++j;
        break;
      }
      // Tested before reading a name, because "/" cannot be part of one and would be reported as a
      // bad attribute.
      if (s.substr(j, 2) == "/>") {
        selfClosing = true;
        j += 2;
        break;
      }
      std::string name;
      while (j < s.size() && nameChar(s[j])) name += s[j++];
      if (name.empty()) throw std::runtime_error("bad attribute in <" + element->tag);
      std::string value;
      // No blanks are accepted before the equals sign. Without one the value stays empty.
      if (j < s.size() && s[j] == '=') {
        ++j;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
          // Looks for the same kind of quote, so the other kind and ">" may occur inside the
          // value.
          const size_t close = s.find(s[j], j + 1);
          if (close == std::string_view::npos) throw std::runtime_error("unclosed attribute value");
          value = std::string(s.substr(j + 1, close - j - 1));
          j = close + 1;
        } else {
          while (j < s.size() && nameChar(s[j])) value += s[j++];
        }
      }
      element->attributes.emplace_back(std::move(name), std::move(value));
    }
    // Taken before the move, which leaves element null; the object itself stays in place.
    Element* raw = element.get();
    open.back().first->children.push_back(std::move(element));
    i = j;
    // These never go on the stack, so an end tag for them fails the read.
    if (selfClosing || isVoid(raw->tag)) continue;
    if (raw->tag == "script" || raw->tag == "style") {
      // Up to its end tag the content is plain text, so "<" in a script opens no element.
      const size_t end = s.find("</" + raw->tag + ">", i);
      if (end == std::string_view::npos) throw std::runtime_error("unclosed <" + raw->tag + ">");
      raw->text = raw->inner = std::string(s.substr(i, end - i));
      // The 3 stands for the characters around the name: for script 6 + 3 = 9.
      i = end + raw->tag.size() + 3;
      continue;
    }
    open.emplace_back(raw, i);
  }
  if (open.size() > 1) throw std::runtime_error("<" + open.back().first->tag + "> left open");
  return root;
}

}  // namespace nivra::tomeweaver::ftl::testing
