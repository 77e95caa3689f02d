/*
 * Escapes text for HTML in a single pass and recognises link targets with a script or data scheme.
 * The two functions are independent: the link test reads the raw value, before any escaping.
 */
#include "session/base/html_escape.h"

#include "session/base/text.h"

namespace nivra::text {

std::string escapeHtml(std::string_view text, HtmlQuotes quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        // The double quote stays plain for kNone alone, and the single quote below is replaced for
        // kBoth alone.
        out += quotes == HtmlQuotes::kNone ? "\"" : "&quot;";
        break;
      case '\'':
        out += quotes == HtmlQuotes::kBoth ? "&#39;" : "'";
        break;
      default: out += c;
    }
  }
  return out;
}

bool isScriptLinkTarget(std::string_view url) {
  std::string link;
  for (char c : trim(url)) {
    // These are dropped before the scheme is looked for, so "java\tscr\nipt\r:alert(1)" is judged
    // as "javascript:alert(1)".
    if (c != '\t' && c != '\n' && c != '\r') link += c;
  }
  // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first ":";
  // anything else before that ":" makes the link relative.
  size_t colon = link.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A leading "/", "." or "?" ends here, which keeps "/archives/javascript:notes" a relative link.
  if (!isLetter(link[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = link[i];
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  // The whole scheme is compared in lower case, so "JaVaScRiPt" matches and a longer scheme that
  // merely starts that way does not.
  std::string scheme = toLowerAscii(std::string_view(link).substr(0, colon));
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

}  // namespace nivra::text
