// Splits a template text into tokens. Outside tags the text is literal; the lexer
// switches to expression tokens inside "${ ... }" and inside "<#name ... >".
//
//   text            anything up to the next "${", "<#" + letter, "</#" + letter or
//                   "<#--"; "$" and "<" are literal elsewhere
//   ${ expr }       interpolation
//   <#name ...>     directive start; ends at the first ">" (or "/>") outside
//                   parentheses and brackets, so inside a tag write a > b as
//                   a gt b or (a > b)
//   </#name>        directive end, blanks allowed before ">"
//   <#-- ... -->    comment, not output
//
// Expression tokens: names ([A-Za-z_][A-Za-z0-9_]*), numbers (digits with an
// optional fraction), strings in double or single quotes with the escapes \", \',
// \\, \n, \r, \t, \b, \f, \l (<), \g (>), \a (&), \{ and \xHHHH; and the symbols
// . , ( ) [ ] ? ?? ! == = != < <= > >= && || -. Blanks and line ends between
// tokens are skipped.
//
// Failures raise ParseException with the position of the offending text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {

enum class TokenKind {
  Text,                // literal text; `text` holds it
  Comment,             // <#-- ... -->
  InterpolationOpen,   // ${
  InterpolationClose,  // }
  DirectiveOpen,       // <#name; `text` holds the name
  DirectiveEnd,        // > or />; `text` holds which
  DirectiveClose,      // </#name>; `text` holds the name
  Name,
  Number,  // `text` holds the digits
  String,  // `text` holds the decoded value
  Dot,
  Comma,
  LeftParen,
  RightParen,
  LeftBracket,
  RightBracket,
  BuiltIn,  // ?
  Exists,   // ??
  Bang,     // !
  Equal,    // == or =
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  And,  // &&
  Or,   // ||
  Minus,
  End,  // end of the template
};

struct Token {
  TokenKind kind;
  std::string text;
  SourcePosition position;
  size_t begin = 0;  // byte offsets of the token in the template text
  size_t end = 0;
};

// The tokens of `text`, ending with one End token. `templateName` names the
// template in error messages.
std::vector<Token> tokenize(std::string_view text, const std::string& templateName);

}  // namespace nivra::tomeweaver::ftl
