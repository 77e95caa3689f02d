// HTML escaping for text put into pages and mails: "&", "<" and ">" always, and the
// quotes the context asks for. One pass, so nothing is escaped twice ("&lt;" becomes
// "&amp;lt;"). And the test for link targets a page must not link.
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

// Whether a browser would run `url` as script, or open it as a document made of the
// link itself, instead of following it to a page: the schemes "javascript:",
// "vbscript:" and "data:" in any letter case, read as a browser reads a link
// (characters up to U+0020 trimmed at both ends, tabs and line ends anywhere left
// out). Relative targets and every other scheme are followed. Meant for a value that
// is escaped when it is placed (escapeHtml), so entities in it stay text.
bool isScriptLinkTarget(std::string_view url);

}  // namespace nivra::text
