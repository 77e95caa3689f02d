/*
 * Splits a template into tokens in one pass from left to right. run() gathers plain text until it
 * meets an interpolation, a comment or a directive tag, flushes that text and calls the method
 * that consumes the construct; for interpolations and opening directives, expression() continues
 * up to the closing mark. Tokens carry their line and column and their byte range in the source.
 * The first error ends the pass with a ParseException.
 */
#include "tomeweaver/ftl/lexer.h"

#include <cctype>
#include <cstdint>

namespace nivra::tomeweaver::ftl {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Writes one to three bytes, enough for the four hexadecimal digits \x can take; string() replaces
// surrogates before the call. U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Good for one run, since run() moves the token list out. The text and the template name are not
// copied and must outlive the object.
class Lexer {
 public:
  Lexer(std::string_view text, const std::string& templateName)
      : src_(text), name_(templateName) {}

  std::vector<Token> run() {
    size_t textStart = pos_;
    SourcePosition textPosition = at_;
    // Two adjacent tags leave nothing between them, and then no empty text token is emitted.
    auto flushText = [&] {
      if (pos_ > textStart) {
        out_.push_back({TokenKind::Text, std::string(src_.substr(textStart, pos_ - textStart)),
                        textPosition, textStart, pos_});
      }
    };
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      bool tag = false;
      // Only complete openings count as tags: a lone "$", an HTML tag or "<#" followed by a digit
      // stays text.
      if (c == '$' && peek(1) == '{') {
        flushText();
        // Kept so that an unclosed interpolation is reported where it opens and not at the end of
        // the text.
        const SourcePosition open = at_;
        emit(TokenKind::InterpolationOpen, "${", 2);
        expression(false, open);
        tag = true;
      } else if (c == '<' && peek(1) == '#' && peek(2) == '-' && peek(3) == '-') {
        flushText();
        comment();
        tag = true;
      } else if (c == '<' && peek(1) == '#' && isLetter(peek(2))) {
        flushText();
        directiveOpen();
        tag = true;
      } else if (c == '<' && peek(1) == '/' && peek(2) == '#' && isLetter(peek(3))) {
        flushText();
        directiveClose();
        tag = true;
      }
      if (tag) {
        textStart = pos_;
        textPosition = at_;
      } else {
        advance(1);
      }
    }
    flushText();
    out_.push_back({TokenKind::End, "", at_, pos_, pos_});
    // out_ is a member, so without the move the whole list would be copied.
    return std::move(out_);
  }

 private:
  // The '\0' past the end is no letter, digit or blank, so the loops that look ahead stop there by
  // themselves.
  char peek(size_t ahead) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }

  // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) add nothing, so "é"
  // moves the offset by 2 and the column by 1.
  void advance(size_t count) {
    for (size_t i = 0; i < count && pos_ < src_.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(src_[pos_++]);
      if (b == '\n') {
        ++at_.line;
        at_.column = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++at_.column;
      }
    }
  }

  [[noreturn]] void fail(const std::string& description, SourcePosition where) const {
    throw ParseException(description, name_, where);
  }

  // Emits a token of the next `length` bytes and moves past them.
  void emit(TokenKind kind, std::string text, size_t length) {
    // Built before advancing, while at_ and pos_ still describe the token's start.
    Token token{kind, std::move(text), at_, pos_, pos_ + length};
    advance(length);
    out_.push_back(std::move(token));
  }

  void comment() {
    const SourcePosition open = at_;
    // The search starts after "<#--" so that its own dashes cannot close the comment: "<#-->" is
    // still open. For "<#--a-->" at offset 0, close is 5 and the token is 8 bytes long.
    const size_t close = src_.find("-->", pos_ + 4);
    if (close == std::string_view::npos) fail("Unclosed comment: missing \"-->\"", open);
    emit(TokenKind::Comment, "", close + 3 - pos_);
  }

  void directiveOpen() {
    const SourcePosition open = at_;
    // Starts after "<#"; the token's text is the bare name, "if" for "<#if". Whether such a
    // directive exists is not checked here.
    size_t length = 2;
    while (isNameChar(peek(length))) ++length;
    emit(TokenKind::DirectiveOpen, std::string(src_.substr(pos_ + 2, length - 2)), length);
    expression(true, open);
  }

  void directiveClose() {
    const SourcePosition open = at_;
    size_t length = 3;
    while (isNameChar(peek(length))) ++length;
    // Taken before the blanks are counted, so "</#if >" still gives "if".
    const std::string name(src_.substr(pos_ + 3, length - 3));
    while (isBlank(peek(length))) ++length;
    if (peek(length) != '>') fail("Expected \">\" to end </#" + name, open);
    emit(TokenKind::DirectiveClose, name, length + 1);
  }

  // Expression tokens up to "}" (interpolation) or up to ">" / "/>" outside
  // parentheses and brackets (directive).
  void expression(bool directive, SourcePosition open) {
    // Counts open parentheses and brackets together. Inside them ">" is a comparison: "<#if (a >
    // b)>" ends at the second ">", but "<#if a > b>" ends at the first. An interpolation ends at
    // "}" whatever the depth.
    int depth = 0;
    for (;;) {
      while (pos_ < src_.size() && isBlank(src_[pos_])) advance(1);
      if (pos_ >= src_.size()) {
        fail(directive ? "Unclosed directive: missing \">\"" : "Unclosed interpolation: missing \"}\"",
             open);
      }
      const char c = src_[pos_];
      if (!directive && c == '}') {
        emit(TokenKind::InterpolationClose, "}", 1);
        return;
      }
      if (directive && depth == 0 && c == '>') {
        emit(TokenKind::DirectiveEnd, ">", 1);
        return;
      }
      // Outside string literals a slash is accepted only here; elsewhere symbol() rejects it.
      if (directive && depth == 0 && c == '/' && peek(1) == '>') {
        emit(TokenKind::DirectiveEnd, "/>", 2);
        return;
      }
      if (isLetter(c)) {
        size_t length = 1;
        while (isNameChar(peek(length))) ++length;
        emit(TokenKind::Name, std::string(src_.substr(pos_, length)), length);
      } else if (isDigit(c)) {
        size_t length = 1;
        while (isDigit(peek(length))) ++length;
        // The dot belongs to the number only when a digit follows: "1.5" is one token, while "1.x"
        // gives Number, Dot and Name.
        if (peek(length) == '.' && isDigit(peek(length + 1))) {
          length += 2;
          while (isDigit(peek(length))) ++length;
        }
        emit(TokenKind::Number, std::string(src_.substr(pos_, length)), length);
      } else if (c == '"' || c == '\'') {
        string(c);
      } else {
        symbol(c, depth);
      }
    }
  }

  void symbol(char c, int& depth) {
    const char next = peek(1);
    switch (c) {
      case '.': return emit(TokenKind::Dot, ".", 1);
      case ',': return emit(TokenKind::Comma, ",", 1);
      case '(': ++depth; return emit(TokenKind::LeftParen, "(", 1);
      case ')': --depth; return emit(TokenKind::RightParen, ")", 1);
      case '[': ++depth; return emit(TokenKind::LeftBracket, "[", 1);
      case ']': --depth; return emit(TokenKind::RightBracket, "]", 1);
      case '-': return emit(TokenKind::Minus, "-", 1);
      case '?':
        if (next == '?') return emit(TokenKind::Exists, "??", 2);
        return emit(TokenKind::BuiltIn, "?", 1);
      case '!':
        // Because of this order "a!=b" is a comparison and not a default value for a.
        if (next == '=') return emit(TokenKind::NotEqual, "!=", 2);
        return emit(TokenKind::Bang, "!", 1);
      case '=':
        if (next == '=') return emit(TokenKind::Equal, "==", 2);
        // A single "=" has the same kind as "=="; the text keeps the form that was written.
        return emit(TokenKind::Equal, "=", 1);
      case '<':
        if (next == '=') return emit(TokenKind::LessEqual, "<=", 2);
        return emit(TokenKind::Less, "<", 1);
      case '>':
        if (next == '=') return emit(TokenKind::GreaterEqual, ">=", 2);
        return emit(TokenKind::Greater, ">", 1);
      case '&':
        if (next == '&') return emit(TokenKind::And, "&&", 2);
        // A single "&" or "|" leaves the switch and is reported below.
        break;
      case '|':
        if (next == '|') return emit(TokenKind::Or, "||", 2);
        break;
      default:
        break;
    }
    size_t length = 1;
    // Takes the continuation bytes along, so the message shows the whole character and not a
    // fragment of it.
    if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      while ((static_cast<unsigned char>(peek(length)) & 0xC0) == 0x80) ++length;
    }
    fail("Unexpected character \"" + std::string(src_.substr(pos_, length)) + "\" in expression",
         at_);
  }

  // Scans ahead with its own index and leaves pos_ and at_ alone until the literal is complete.
  // The final advance() walks over the same bytes, so line breaks inside the literal are still
  // counted.
  void string(char quote) {
    const SourcePosition open = at_;
    const size_t begin = pos_;
    std::string value;
    size_t i = pos_ + 1;
    for (;;) {
      if (i >= src_.size()) fail("Unclosed string literal", open);
      const char c = src_[i];
      if (c == quote) break;
      // A literal "${" is written with the brace escaped, as "$\{".
      if (c == '$' && i + 1 < src_.size() && src_[i + 1] == '{') {
        fail("Interpolation inside a string literal is not supported", open);
      }
      if (c != '\\') {
        value += c;
        ++i;
        continue;
      }
      // A backslash at the very end of the text gives '\0', which matches no case and fails in the
      // default.
      const char e = i + 1 < src_.size() ? src_[i + 1] : '\0';
      i += 2;
      switch (e) {
        case '"': value += '"'; break;
        case '\'': value += '\''; break;
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'l': value += '<'; break;
        case 'g': value += '>'; break;
        case 'a': value += '&'; break;
        case '{': value += '{'; break;
        case 'x': {
          uint32_t cp = 0;
          int digits = 0;
          // Stops after four digits or at the first other character: "\x41g" gives "Ag".
          while (digits < 4 && i < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i]))) {
            const char h = src_[i++];
            // Setting bit 0x20 turns A-F into a-f, so 'B' and 'b' both give 'b' - 'a' + 10 = 11.
            cp = cp * 16 + static_cast<uint32_t>(isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            ++digits;
          }
          if (digits == 0) fail("\\x must be followed by hexadecimal digits", open);
          // A surrogate code point cannot be encoded in UTF-8, so U+FFFD takes its place.
          appendUtf8(value, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
          break;
        }
        default:
          fail("Unknown escape sequence in string literal: \\" + std::string(1, e), open);
      }
    }
    // The byte range includes both quotes, while the text is the value with its escapes resolved.
    out_.push_back({TokenKind::String, std::move(value), open, begin, i + 1});
    advance(i + 1 - pos_);
  }

  std::string_view src_;
  const std::string& name_;
  // pos_ and at_ describe the same place and change only in advance(); moving one without the
  // other would make error positions wrong.
  size_t pos_ = 0;
  SourcePosition at_;
  std::vector<Token> out_;
};

}  // namespace

// Each call has its own Lexer, so calls share no state. The last token is End, also for an empty
// text.
std::vector<Token> tokenize(std::string_view text, const std::string& templateName) {
  return Lexer(text, templateName).run();
}

}  // namespace nivra::tomeweaver::ftl
