/*
 * Estimates how deeply an HTML text nests its elements in one pass over its tags, without building
 * a tree. A counter rises on start tags and falls on end tags, and the highest value is returned.
 * Comments, declarations and raw text are jumped over so that a "<" inside them is not taken for a
 * tag. A second counter tracks open svg and math elements, where self-closing tags and raw text
 * follow other rules.
 */
#include "session/base/web/html_nesting.h"

#include <algorithm>
#include <array>
#include <string>

#include "session/base/text.h"

namespace nivra::html {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isTagNameEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

template <size_t N>
bool oneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  // The comparison is exact, so callers must pass a name already in lower case.
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 18> kVoid = {
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};

constexpr std::array<std::string_view, 10> kRawText = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
    "plaintext"};

// HTML start tags that end <svg> or <math> content (the parser leaves foreign content).
constexpr std::array<std::string_view, 44> kBreakOut = {
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
    "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
    "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
    "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};

}  // namespace

size_t estimateNestingDepth(std::string_view html, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  size_t foreign = 0;  // open <svg>/<math> elements
  size_t i = 0;
  const size_t n = html.size();
  while (i < n) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n) break;
    i = lt + 1;
    char c = html[i];
    if (c == '!') {
      // A comment ends at "-->", a doctype or other declaration at ">".
      size_t end = html.compare(i, 3, "!--") == 0 ? html.find("-->", i + 3) : html.find('>', i);
      if (end == std::string_view::npos) break;
      // For a comment this lands on the "->" of its end mark, which holds no "<" and so cannot
      // start a tag.
      i = end + 1;
      continue;
    }
    if (c == '?') {
      size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    bool closing = c == '/';
    size_t nameStart = closing ? i + 1 : i;
    // Text such as "a < b" or "<3" opens no tag; the scan resumes just after the "<".
    if (nameStart >= n || !isLetter(html[nameStart])) continue;
    size_t nameEnd = nameStart;
    while (nameEnd < n && !isTagNameEnd(html[nameEnd])) ++nameEnd;
    std::string name = text::toLowerAscii(html.substr(nameStart, nameEnd - nameStart));
    size_t gt = html.find('>', nameEnd);
    if (gt == std::string_view::npos) break;
    // When the name runs right up to ">", `gt` equals `nameEnd` and there is no slash to find.
    bool selfClosed = gt > nameEnd && html[gt - 1] == '/';
    i = gt + 1;
    if (closing) {
      if (depth > 0) --depth;
      if ((name == "svg" || name == "math") && foreign > 0) --foreign;
      continue;
    }
    // A p inside svg and g returns to HTML rules at once, however many foreign elements were open.
    // `depth` keeps their levels, so the p counts as the third.
    if (foreign > 0 && oneOf(name, kBreakOut)) foreign = 0;
    if (oneOf(name, kVoid)) continue;
    // The slash closes an element only in foreign content; in HTML a div written with one still
    // opens a level.
    if (selfClosed && foreign > 0) continue;
    if (++depth > deepest) deepest = depth;
    // Stopping here spares the rest of a huge text: with a limit of 8000 the answer is 8001,
    // enough for the caller's comparison.
    if (deepest > limit) return limit + 1;
    // Raw text applies only outside foreign content, since a title or style inside svg can hold
    // further elements.
    if (name == "svg" || name == "math") {
      if (!selfClosed) ++foreign;
    } else if (foreign == 0 && oneOf(name, kRawText)) {
      // Everything up to the matching end tag is text.
      if (name == "plaintext") break;
      size_t at = i;
      for (;;) {
        size_t end = html.find("</", at);
        if (end == std::string_view::npos) return deepest;
        if (text::equalsIgnoreCaseAscii(html.substr(end + 2, name.size()), name)) {
          // The end tag is left for the main loop, which lowers `depth` for it. With no end tag at
          // all, the rest is text and `deepest` is final.
          i = end;
          break;
        }
        at = end + 2;
      }
    }
  }
  return deepest;
}

}  // namespace nivra::html
