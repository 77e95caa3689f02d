#include "session/base/html_escape.h"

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

}  // namespace nivra::text
