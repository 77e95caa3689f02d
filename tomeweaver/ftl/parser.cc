/*
 * Turns the tokens of a template into a tree in a single left-to-right pass. The outer loop
 * appends text and interpolations to the innermost open block; a start tag puts its unfinished
 * node on a stack, and the matching end tag moves that node into the block around it. Expressions
 * are read by recursive descent, with looser operators asking the tighter levels for their
 * operands. The methods share one token position and the end of the last token taken, from which a
 * finished expression gets its source text.
 */
#include "tomeweaver/ftl/parser.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "tomeweaver/ftl/builtins.h"
#include "tomeweaver/ftl/lexer.h"
#include "tomeweaver/ftl/white_space.h"

namespace nivra::tomeweaver::ftl {
namespace {

// These words are refused where an operand could start. That lets "x! gt 3" read as (x!) gt 3
// instead of taking gt as the fallback, and lets "x! as y" end the expression of a #list. After a
// dot they are ordinary member names.
bool isKeyword(const std::string& name) {
  return name == "as" || name == "gt" || name == "gte" || name == "lt" || name == "lte";
}

class Parser {
 public:
  // `source` has to be the text the tokens were cut from, as their offsets index it. The text and
  // the name are held by view and by reference, so both must outlive the parser.
  Parser(std::vector<Token> tokens, std::string_view source, const std::string& templateName)
      : tokens_(std::move(tokens)), source_(source), name_(templateName) {}

  Block run();

 private:
  // A directive whose end tag has not come yet.
  struct Open {
    // On the heap, so that `current` stays valid when the stack grows and moves this entry.
    std::unique_ptr<Node> node;
    Block* current;  // the block that receives what follows
    std::string name;
    bool inElse = false;
  };

  // Reading past the end gives the last token, End, so lookahead needs no bounds check of its own.
  const Token& peek(size_t ahead = 0) const {
    const size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool at(TokenKind kind) const { return peek().kind == kind; }
  // Stays on the last token instead of running off the list. The returned reference remains valid
  // as parsing goes on, because tokens_ does not change after construction; callers use a tag or
  // operator token after reading what follows it.
  const Token& next() {
    const Token& token = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    lastEnd_ = token.end;
    return token;
  }

  std::string describe(const Token& token) const {
    switch (token.kind) {
      case TokenKind::End: return "the end of the template";
      case TokenKind::Text: return "text";
      case TokenKind::Comment: return "a comment";
      default: break;
    }
    std::string_view text = source_.substr(token.begin, token.end - token.begin);
    if (text.size() > 40) text = text.substr(0, 40);
    return "\"" + std::string(text) + "\"";
  }

  [[noreturn]] void fail(const std::string& description, SourcePosition where) const {
    throw ParseException(description, name_, where);
  }
  [[noreturn]] void unexpected(const std::string& expected) const {
    fail("Expected " + expected + " but found " + describe(peek()), peek().position);
  }
  const Token& expect(TokenKind kind, const std::string& what) {
    if (!at(kind)) unexpected(what);
    return next();
  }
  void expectDirectiveEnd(const std::string& directive, bool selfClosingAllowed) {
    if (!at(TokenKind::DirectiveEnd)) unexpected("\">\" to end #" + directive);
    if (!selfClosingAllowed && peek().text == "/>") {
      fail("#" + directive + " needs an end tag </#" + directive + ">, it cannot end with \"/>\"",
           peek().position);
    }
    next();
  }

  // Look the block up again for each node: start, branch and end tags change the answer.
  Block& current(Block& root) { return open_.empty() ? root : *open_.back().current; }

  void directive();
  void closeDirective(Block& root);

  // Expressions, lowest precedence first.
  ExprPtr expression();
  ExprPtr orExpression();
  ExprPtr andExpression();
  ExprPtr equality();
  ExprPtr relational();
  ExprPtr unary();
  ExprPtr postfix(bool allowDefault);
  ExprPtr primary();
  bool startsOperand() const;

  ExprPtr start(ExprKind kind, const Token& first) const {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->position = first.position;
    return e;
  }
  // Sets the source text (from `begin` to the last token taken) and the depth.
  ExprPtr finish(ExprPtr e, size_t begin) const {
    // lastEnd_ leaves out blanks after the last token, so for "${ x }" the source is "x". Call
    // this before taking further tokens.
    e->source = std::string(source_.substr(begin, lastEnd_ - begin));
    int depth = 0;
    if (e->lhs) depth = std::max(depth, e->lhs->depth);
    if (e->rhs) depth = std::max(depth, e->rhs->depth);
    for (const auto& arg : e->args) depth = std::max(depth, arg->depth);
    // A leaf has depth 1, and a.b.c has depth 3. Chains such as a || b || c are built in a loop
    // that DepthGuard does not count, yet the renderer recurses down them, so the finished tree
    // needs this limit too: 256 plain names joined by || pass, 257 fail.
    e->depth = depth + 1;
    if (e->depth > kMaxExpressionDepth) {
      fail("Expression nested too deeply (at most " + std::to_string(kMaxExpressionDepth) +
               " levels)",
           e->position);
    }
    return e;
  }
  ExprPtr binary(ExprKind kind, ExprPtr lhs, ExprPtr rhs) const {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    // Errors then point to where the whole expression starts. Read this before lhs is moved away.
    e->position = lhs->position;
    e->lhs = std::move(lhs);
    e->rhs = std::move(rhs);
    return e;
  }

  // Guards the parser's own recursion (parentheses, prefix operators).
  class DepthGuard {
   public:
    // A pair of parentheses counts twice, in primary() and in expression(). The outermost
    // expression() uses 1, so 127 nested pairs reach 255 and the 128th fails at 257. A throw here
    // skips the destructor and leaves depth_ raised, which has no effect because the exception
    // ends the parse.
    explicit DepthGuard(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxExpressionDepth) {
        parser_.fail("Expression nested too deeply (at most " +
                         std::to_string(kMaxExpressionDepth) + " levels)",
                     parser_.peek().position);
      }
    }
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& parser_;
  };

  std::vector<Token> tokens_;
  std::string_view source_;
  const std::string& name_;
  size_t pos_ = 0;
  size_t lastEnd_ = 0;
  int depth_ = 0;
  // Innermost directive last. These nodes are not in the tree until closeDirective() attaches
  // them.
  std::vector<Open> open_;
};

Block Parser::run() {
  Block root;
  while (!at(TokenKind::End)) {
    const Token& token = peek();
    switch (token.kind) {
      case TokenKind::Text: {
        next();
        if (token.text.empty()) break;
        Block& block = current(root);
        // A comment adds no node, so the texts on both sides of it meet here: "a", a comment and
        // "b" give one text node "ab".
        if (!block.empty() && block.back().kind == NodeKind::Text) {
          block.back().text += token.text;
        } else {
          Node node;
          node.kind = NodeKind::Text;
          node.position = token.position;
          node.text = token.text;
          block.push_back(std::move(node));
        }
        break;
      }
      case TokenKind::Comment:
        next();
        break;
      case TokenKind::InterpolationOpen: {
        Node node;
        node.kind = NodeKind::Interpolation;
        node.position = next().position;
        node.expr = expression();
        expect(TokenKind::InterpolationClose, "\"}\"");
        current(root).push_back(std::move(node));
        break;
      }
      case TokenKind::DirectiveOpen:
        directive();
        break;
      case TokenKind::DirectiveClose:
        closeDirective(root);
        break;
      default:
        unexpected("text or a tag");
    }
  }
  if (!open_.empty()) {
    // Reports the innermost open directive, at its start tag rather than at the end of the text.
    const Open& open = open_.back();
    fail("Unclosed #" + open.name + ": missing </#" + open.name + ">", open.node->position);
  }
  return root;
}

void Parser::directive() {
  const Token& tag = next();
  const std::string name = tag.text;
  if (name == "if" || name == "list") {
    // Checked before the new entry is pushed, so 128 directives can be open at once and the 129th
    // is refused.
    if (open_.size() >= static_cast<size_t>(kMaxNesting)) {
      fail("Directives nested too deeply (at most " + std::to_string(kMaxNesting) + " levels)",
           tag.position);
    }
    auto node = std::make_unique<Node>();
    node->position = tag.position;
    Block* body = nullptr;
    if (name == "if") {
      node->kind = NodeKind::If;
      IfBranch branch;
      branch.condition = expression();
      expectDirectiveEnd(name, false);
      node->branches.push_back(std::move(branch));
      body = &node->branches.back().body;
    } else {
      node->kind = NodeKind::List;
      node->expr = expression();
      if (!at(TokenKind::Name) || peek().text != "as") unexpected("\"as\" in #list");
      next();
      node->loopName = expect(TokenKind::Name, "the name of the loop variable").text;
      expectDirectiveEnd(name, false);
      body = &node->body;
    }
    // `body` points into the heap node, so moving the unique_ptr leaves it valid.
    open_.push_back(Open{std::move(node), body, name, false});
    return;
  }
  if (name == "elseif") {
    if (open_.empty() || open_.back().name != "if") {
      fail("#elseif without a matching #if", tag.position);
    }
    Open& open = open_.back();
    if (open.inElse) fail("#elseif after #else", tag.position);
    IfBranch branch;
    branch.condition = expression();
    expectDirectiveEnd(name, true);
    // Growing `branches` may move the earlier branches, so `current` is set again at once. No
    // other entry points into them, since directives nested in this one are closed by now.
    open.node->branches.push_back(std::move(branch));
    open.current = &open.node->branches.back().body;
    return;
  }
  if (name == "else") {
    if (open_.empty()) fail("#else without a matching #if or #list", tag.position);
    Open& open = open_.back();
    if (open.inElse) fail("A second #else in one #" + open.name, tag.position);
    expectDirectiveEnd(name, true);
    open.inElse = true;
    if (open.name == "if") {
      // A branch without a condition is the #else, which the renderer takes when it gets that far.
      // The inElse checks keep it last.
      open.node->branches.push_back(IfBranch{});
      open.current = &open.node->branches.back().body;
    } else {
      open.current = &open.node->elseBody;
    }
    return;
  }
  fail("Unknown directive: #" + name, tag.position);
}

void Parser::closeDirective(Block& root) {
  const Token& tag = next();
  if (open_.empty()) fail("Unexpected </#" + tag.text + ">: no directive is open", tag.position);
  if (open_.back().name != tag.text) {
    fail("Expected </#" + open_.back().name + "> but found </#" + tag.text + ">", tag.position);
  }
  // The order matters: the node is taken out before pop_back() destroys its entry, and the pop
  // comes before current(), which then gives the enclosing block or the root.
  std::unique_ptr<Node> node = std::move(open_.back().node);
  open_.pop_back();
  current(root).push_back(std::move(*node));
}

// Also used inside parentheses, index brackets and argument lists, so its guard bounds the
// recursion through all of them.
ExprPtr Parser::expression() {
  DepthGuard guard(*this);
  return orExpression();
}

ExprPtr Parser::orExpression() {
  // The steps of a chain share this start: a || b || c becomes (a || b) || c, with the sources "a
  // || b" and "a || b || c".
  const size_t begin = peek().begin;
  ExprPtr lhs = andExpression();
  while (at(TokenKind::Or)) {
    next();
    ExprPtr e = binary(ExprKind::Or, std::move(lhs), andExpression());
    lhs = finish(std::move(e), begin);
  }
  return lhs;
}

ExprPtr Parser::andExpression() {
  const size_t begin = peek().begin;
  ExprPtr lhs = equality();
  while (at(TokenKind::And)) {
    next();
    ExprPtr e = binary(ExprKind::And, std::move(lhs), equality());
    lhs = finish(std::move(e), begin);
  }
  return lhs;
}

// Takes one operator at most. In a == b == c the second == is left over, and the caller refuses it
// where it expects the closing token.
ExprPtr Parser::equality() {
  const size_t begin = peek().begin;
  ExprPtr lhs = relational();
  if (at(TokenKind::Equal) || at(TokenKind::NotEqual)) {
    const CompareOp op = at(TokenKind::Equal) ? CompareOp::Equal : CompareOp::NotEqual;
    next();
    ExprPtr e = binary(ExprKind::Compare, std::move(lhs), relational());
    e->op = op;
    lhs = finish(std::move(e), begin);
  }
  return lhs;
}

// Word operators arrive as Name tokens and are told apart by their text. As in equality(), a
// second operator is left over and refused.
ExprPtr Parser::relational() {
  const size_t begin = peek().begin;
  ExprPtr lhs = unary();
  const Token& token = peek();
  CompareOp op;
  if (token.kind == TokenKind::Less || (token.kind == TokenKind::Name && token.text == "lt")) {
    op = CompareOp::Less;
  } else if (token.kind == TokenKind::LessEqual ||
             (token.kind == TokenKind::Name && token.text == "lte")) {
    op = CompareOp::LessEqual;
  } else if (token.kind == TokenKind::Greater ||
             (token.kind == TokenKind::Name && token.text == "gt")) {
    op = CompareOp::Greater;
  } else if (token.kind == TokenKind::GreaterEqual ||
             (token.kind == TokenKind::Name && token.text == "gte")) {
    op = CompareOp::GreaterEqual;
  } else {
    return lhs;
  }
  next();
  ExprPtr e = binary(ExprKind::Compare, std::move(lhs), unary());
  e->op = op;
  return finish(std::move(e), begin);
}

ExprPtr Parser::unary() {
  if (at(TokenKind::Bang) || at(TokenKind::Minus)) {
    DepthGuard guard(*this);
    const Token& op = next();
    ExprPtr e = start(op.kind == TokenKind::Bang ? ExprKind::Not : ExprKind::Negate, op);
    e->lhs = unary();
    return finish(std::move(e), op.begin);
  }
  return postfix(true);
}

// Decides whether a "!" has a fallback. In x!"d" it does; before "}", ")" or a word such as gt it
// does not, and x! then gives the empty value.
bool Parser::startsOperand() const {
  switch (peek().kind) {
    case TokenKind::String:
    case TokenKind::Number:
    case TokenKind::LeftParen:
      return true;
    case TokenKind::Minus:
      return peek(1).kind == TokenKind::Number;
    case TokenKind::Name:
      return !isKeyword(peek().text);
    default:
      return false;
  }
}

// Wraps each step around what has been read so far, so a.b.c nests as (a.b).c. Each step keeps the
// position of the chain's start and covers the text from there: "a", "a.b", "a.b.c". The renderer
// quotes that text to show which part failed.
ExprPtr Parser::postfix(bool allowDefault) {
  const size_t begin = peek().begin;
  ExprPtr e = primary();
  for (;;) {
    if (at(TokenKind::Dot)) {
      next();
      ExprPtr member = start(ExprKind::Member, peek());
      member->position = e->position;
      member->name = expect(TokenKind::Name, "a name after \".\"").text;
      member->lhs = std::move(e);
      e = finish(std::move(member), begin);
    } else if (at(TokenKind::LeftBracket)) {
      next();
      ExprPtr index = start(ExprKind::Index, peek());
      index->position = e->position;
      index->lhs = std::move(e);
      index->rhs = expression();
      expect(TokenKind::RightBracket, "\"]\"");
      e = finish(std::move(index), begin);
    } else if (at(TokenKind::BuiltIn)) {
      next();
      const Token& nameToken = expect(TokenKind::Name, "the name of a built-in after \"?\"");
      // Checked while parsing, so an unknown name fails even in a branch that is not rendered, and
      // the renderer can use its own lookup without a null check.
      const BuiltInInfo* info = findBuiltIn(nameToken.text);
      if (info == nullptr) fail("Unknown built-in: ?" + nameToken.text, nameToken.position);
      ExprPtr call = start(ExprKind::BuiltIn, nameToken);
      call->position = e->position;
      call->name = nameToken.text;
      call->lhs = std::move(e);
      if (at(TokenKind::LeftParen)) {
        next();
        if (!at(TokenKind::RightParen)) {
          for (;;) {
            call->args.push_back(expression());
            if (!at(TokenKind::Comma)) break;
            next();
          }
        }
        expect(TokenKind::RightParen, "\",\" or \")\"");
      }
      if (!info->takes(call->args.size())) {
        fail("?" + nameToken.text + " does not take " + std::to_string(call->args.size()) +
                 " argument(s)",
             nameToken.position);
      }
      e = finish(std::move(call), begin);
    } else if (allowDefault && at(TokenKind::Exists)) {
      next();
      ExprPtr exists = start(ExprKind::Exists, peek());
      exists->position = e->position;
      exists->lhs = std::move(e);
      e = finish(std::move(exists), begin);
    } else if (allowDefault && at(TokenKind::Bang)) {
      next();
      ExprPtr fallback = start(ExprKind::Default, peek());
      fallback->position = e->position;
      fallback->lhs = std::move(e);
      if (startsOperand()) {
        DepthGuard guard(*this);
        // A minus needs unary(), because postfix() starts with primary(), which takes no sign.
        // Other fallbacks include their own member, index and built-in steps: x!y.z is x!(y.z).
        fallback->rhs = at(TokenKind::Minus) ? unary() : postfix(false);
      }
      e = finish(std::move(fallback), begin);
    } else {
      return e;
    }
  }
}

ExprPtr Parser::primary() {
  const Token& token = peek();
  switch (token.kind) {
    case TokenKind::String: {
      next();
      ExprPtr e = start(ExprKind::Literal, token);
      e->literal = token.text;
      return finish(std::move(e), token.begin);
    }
    case TokenKind::Number: {
      next();
      ExprPtr e = start(ExprKind::Literal, token);
      const char* first = token.text.data();
      const char* last = first + token.text.size();
      int64_t integer = 0;
      // Digits that fit int64_t stay an integer; a fraction or a value out of range goes to
      // double. So 12 is an integer, while 1.5 and 9223372036854775808 are doubles.
      if (token.text.find('.') == std::string::npos &&
          std::from_chars(first, last, integer).ec == std::errc()) {
        e->literal = integer;
      } else {
        double number = 0;
        std::from_chars(first, last, number);
        e->literal = number;
      }
      return finish(std::move(e), token.begin);
    }
    case TokenKind::Name: {
      // Leaves the switch for the error at the end.
      if (isKeyword(token.text)) break;
      next();
      if (token.text == "true" || token.text == "false") {
        ExprPtr e = start(ExprKind::Literal, token);
        e->literal = token.text == "true";
        return finish(std::move(e), token.begin);
      }
      ExprPtr e = start(ExprKind::Variable, token);
      e->name = token.text;
      return finish(std::move(e), token.begin);
    }
    case TokenKind::LeftParen: {
      DepthGuard guard(*this);
      next();
      // Parentheses keep a node of their own because they change the meaning: (a.b)! also covers a
      // missing a, while a.b! does not.
      ExprPtr e = start(ExprKind::Paren, token);
      e->lhs = expression();
      expect(TokenKind::RightParen, "\")\"");
      return finish(std::move(e), token.begin);
    }
    default:
      break;
  }
  unexpected("an expression");
}

}  // namespace

Block parseTemplate(std::string_view text, const std::string& templateName) {
  std::vector<Token> tokens = tokenize(text, templateName);
  // Works on the tokens before the parser sees them, so text it empties adds no node.
  stripWhiteSpace(tokens);
  return Parser(std::move(tokens), text, templateName).run();
}

}  // namespace nivra::tomeweaver::ftl
