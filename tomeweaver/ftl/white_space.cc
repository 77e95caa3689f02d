#include "tomeweaver/ftl/white_space.h"

#include <algorithm>
#include <string_view>

namespace nivra::tomeweaver::ftl {
namespace {

bool isIndent(char c) { return c == ' ' || c == '\t'; }

bool allIndent(std::string_view s) { return std::all_of(s.begin(), s.end(), isIndent); }

// A stretch of tokens: one Text token, one tag (comment, closing tag, or a directive
// start through its end), or one interpolation.
struct Unit {
  enum class Kind { Text, Tag, Other } kind;
  size_t first;  // token indexes, inclusive
  size_t last;
};

std::vector<Unit> unitsOf(const std::vector<Token>& tokens) {
  std::vector<Unit> units;
  for (size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case TokenKind::Text:
        units.push_back({Unit::Kind::Text, i, i});
        break;
      case TokenKind::Comment:
      case TokenKind::DirectiveClose:
        units.push_back({Unit::Kind::Tag, i, i});
        break;
      case TokenKind::DirectiveOpen:
      case TokenKind::InterpolationOpen: {
        const TokenKind close = tokens[i].kind == TokenKind::DirectiveOpen
                                    ? TokenKind::DirectiveEnd
                                    : TokenKind::InterpolationClose;
        size_t j = i;
        while (j + 1 < tokens.size() && tokens[j].kind != close) ++j;
        units.push_back({tokens[i].kind == TokenKind::DirectiveOpen ? Unit::Kind::Tag
                                                                    : Unit::Kind::Other,
                         i, j});
        i = j;
        break;
      }
      default:  // End
        break;
    }
  }
  return units;
}

// Blanks at the end of the text after its last line end, when that is all that
// follows the line end (or the text is all blanks and starts the template).
bool endsWithIndent(std::string_view s, bool startsTemplate, size_t& indent) {
  const size_t nl = s.find_last_of('\n');
  const std::string_view tail = nl == std::string_view::npos ? s : s.substr(nl + 1);
  if (!allIndent(tail)) return false;
  if (nl == std::string_view::npos && !startsTemplate) return false;
  indent = tail.size();
  return true;
}

// Blanks and one line end at the start of the text, or the whole text when it is
// blanks only and ends the template.
bool startsWithLineEnd(std::string_view s, bool endsTemplate, size_t& length) {
  size_t i = 0;
  while (i < s.size() && isIndent(s[i])) ++i;
  if (i == s.size()) {
    if (!endsTemplate) return false;
    length = i;
    return true;
  }
  if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
    length = i + 2;
    return true;
  }
  if (s[i] == '\n' || s[i] == '\r') {
    length = i + 1;
    return true;
  }
  return false;
}

}  // namespace

void stripWhiteSpace(std::vector<Token>& tokens) {
  const std::vector<Unit> units = unitsOf(tokens);
  // Cuts are decided on the original texts and applied afterwards: a text between
  // two tag lines may lose its head to one and its tail to the other.
  std::vector<size_t> cutHead(tokens.size(), 0);
  std::vector<size_t> cutTail(tokens.size(), 0);
  std::vector<bool> clear(tokens.size(), false);

  size_t i = 0;
  while (i < units.size()) {
    if (units[i].kind != Unit::Kind::Tag) {
      ++i;
      continue;
    }
    // The run of tags on this line, with only blanks between them.
    size_t last = i;
    for (size_t j = i + 1; j < units.size(); ++j) {
      if (units[j].kind == Unit::Kind::Tag) {
        last = j;
      } else if (units[j].kind == Unit::Kind::Text && allIndent(tokens[units[j].first].text)) {
        continue;
      } else {
        break;
      }
    }
    size_t indent = 0;
    size_t lineEnd = 0;
    const bool leftOk =
        i == 0 || (units[i - 1].kind == Unit::Kind::Text &&
                   endsWithIndent(tokens[units[i - 1].first].text, i - 1 == 0, indent));
    const bool rightOk =
        last + 1 == units.size() ||
        (units[last + 1].kind == Unit::Kind::Text &&
         startsWithLineEnd(tokens[units[last + 1].first].text, last + 2 == units.size(), lineEnd));
    if (leftOk && rightOk) {
      if (i > 0) cutTail[units[i - 1].first] = indent;
      for (size_t j = i + 1; j < last; ++j) {
        if (units[j].kind == Unit::Kind::Text) clear[units[j].first] = true;
      }
      if (last + 1 < units.size()) cutHead[units[last + 1].first] = lineEnd;
    }
    i = last + 1;
  }

  for (size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].kind != TokenKind::Text) continue;
    std::string& text = tokens[t].text;
    if (clear[t] || cutHead[t] + cutTail[t] >= text.size()) {
      text.clear();
      continue;
    }
    text = text.substr(cutHead[t], text.size() - cutHead[t] - cutTail[t]);
  }
}

}  // namespace nivra::tomeweaver::ftl
