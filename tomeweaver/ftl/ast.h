// The parsed form of a template: a block of nodes (text, interpolations and
// directives), each directive holding blocks of its own, and expression trees.
// Built by the parser, read-only afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {

enum class ExprKind {
  Literal,   // string, number or boolean; `literal`
  Variable,  // `name`
  Member,    // lhs.name
  Index,     // lhs[rhs]
  Paren,     // (lhs)
  Default,   // lhs!rhs, or lhs! when rhs is empty
  Exists,    // lhs??
  BuiltIn,   // lhs?name(args)
  Not,       // !lhs
  Negate,    // -lhs
  And,       // lhs && rhs
  Or,        // lhs || rhs
  Compare,   // lhs op rhs
};

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct Expr {
  ExprKind kind = ExprKind::Literal;
  SourcePosition position;  // where the expression's text starts
  std::string source;       // the expression's text, shown in error messages
  int depth = 1;            // height of the tree below and including this node
  std::string name;
  json::Json literal;
  CompareOp op = CompareOp::Equal;
  std::unique_ptr<Expr> lhs;
  std::unique_ptr<Expr> rhs;
  std::vector<std::unique_ptr<Expr>> args;
};

using ExprPtr = std::unique_ptr<Expr>;

struct Node;
using Block = std::vector<Node>;

struct IfBranch {
  ExprPtr condition;  // empty for #else
  Block body;
};

enum class NodeKind {
  Text,           // `text`
  Interpolation,  // ${expr}
  If,             // `branches`, tried in order
  List,           // <#list expr as loopName> body [<#else> elseBody] </#list>
};

struct Node {
  NodeKind kind = NodeKind::Text;
  SourcePosition position;
  std::string text;
  ExprPtr expr;
  std::vector<IfBranch> branches;
  std::string loopName;
  Block body;
  Block elseBody;
};

}  // namespace nivra::tomeweaver::ftl
