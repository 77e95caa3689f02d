// HTML escaping for text put into pages and mails: "&", "<" and ">" always, and the
// quotes the context asks for. One pass, so nothing is escaped twice ("&lt;" becomes
// "&amp;lt;").
#pragma once

#include <string>
#include <string_view>

namespace nivra::text {

enum class HtmlQuotes {
  kNone,    // element content only
  kDouble,  // also '"' -> "&quot;" (double-quoted attributes)
  kBoth,    // also "'" -> "&#39;"
};

std::string escapeHtml(std::string_view text, HtmlQuotes quotes);

}  // namespace nivra::text
