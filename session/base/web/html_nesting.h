// An estimate of how deep an HTML text nests its elements, read before the parser
// builds its tree (the parser's time grows with the square of the depth), so that a
// text nested beyond reason can be refused.
//
// Start tags of elements that are not void open a level, self-closed ones too ("<div/>"
// opens a div in HTML) except inside <svg> or <math>, where they close at once; end
// tags close one. Comments, doctypes and the contents of raw-text elements (script,
// style, textarea, title, ...) are skipped. Tags the parser closes by itself (a <p>
// after a <p>) count as open; elements it adds by itself (a table's tbody and tr) are
// not counted, so the parser's depth stays within about twice the estimate.
#pragma once

#include <cstddef>
#include <string_view>

namespace nivra::html {

// The estimate, or `limit` + 1 as soon as it passes `limit`.
size_t estimateNestingDepth(std::string_view html, size_t limit);

}  // namespace nivra::html
