#include "tomeweaver/ftl/renderer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tomeweaver/ftl/builtins.h"
#include "tomeweaver/ftl/value.h"

namespace nivra::tomeweaver::ftl {
namespace {

// Points into the tree and into the sequence being listed, so an entry is valid only while its
// list() call runs.
struct Loop {
  const std::string* name;
  const json::Json* item;
  size_t index;
  size_t size;
};

class Renderer {
 public:
  Renderer(const std::string& templateName, std::span<const json::Json* const> layers,
           std::string& out)
      : name_(templateName), layers_(layers), out_(out) {}

  void block(const Block& nodes) {
    for (const Node& node : nodes) run(node);
  }

 private:
  void run(const Node& node) {
    switch (node.kind) {
      case NodeKind::Text:
        out_ += node.text;
        return;
      case NodeKind::Interpolation: {
        // Evaluated in full before anything is appended. When this fails, output from earlier
        // nodes is already in out_.
        const Value value = require(*node.expr);
        try {
          out_ += interpolationText(value);
        } catch (const ValueError& e) {
          fail(e.what(), *node.expr);
        }
        return;
      }
      case NodeKind::If:
        // The first branch that holds ends the search, so later conditions are not evaluated and
        // cannot fail. If none holds, nothing is output.
        for (const IfBranch& branch : node.branches) {
          if (!branch.condition || condition(*branch.condition)) {
            block(branch.body);
            return;
          }
        }
        return;
      case NodeKind::List:
        list(node);
        return;
    }
  }

  void list(const Node& node) {
    // Keeps a sequence made while rendering alive for the whole loop, as the Loop entries point at
    // its elements.
    const Value sequence = require(*node.expr);
    if (!sequence.isSequence()) {
      fail("Expected a sequence, but this has evaluated to " + sequence.typeName(), *node.expr);
    }
    // The empty value passes as a sequence of size 0 without its JSON being read, so listing x!
    // with x missing runs the #else part.
    const size_t size = sequence.isEmpty() ? 0 : sequence.json().size();
    if (size == 0) {
      block(node.elseBody);
      return;
    }
    const json::Json& items = sequence.json();
    for (size_t i = 0; i < size; ++i) {
      loops_.push_back(Loop{&node.loopName, &items[i], i, size});
      block(node.body);
      // Not reached when the body throws. That is harmless to name lookup, because the one place
      // that catches and carries on, operand(), evaluates expressions, and those do not push
      // loops.
      loops_.pop_back();
    }
  }

  [[noreturn]] void fail(const std::string& description, const Expr& at) const {
    throw TemplateException::evaluation(description, at.source, name_, at.position);
  }

  bool condition(const Expr& e) {
    const Value value = require(e);
    try {
      return booleanOf(value);
    } catch (const ValueError& error) {
      fail(error.what(), e);
    }
  }

  Value require(const Expr& e) {
    Value value = eval(e);
    // Names the part that is missing: for a.b.c without a.b, the source given is "a.b".
    if (value.isMissing()) throw InvalidReferenceException(e.source, name_, e.position);
    return value;
  }

  // The operand of !, ?? and ?has_content: when it is in parentheses, a missing value
  // anywhere inside gives missing instead of an error.
  Value operand(const Expr& e) {
    // Without parentheses, a missing last step comes back as a missing value, but a missing
    // earlier step throws. Inside them both give missing, while errors of other types still pass
    // through.
    if (e.kind != ExprKind::Paren) return eval(e);
    try {
      return eval(*e.lhs);
    } catch (const InvalidReferenceException&) {
      return Value::missing();
    }
  }

  const Loop* loopVariable(const std::string& name) const {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
      // The pointer leads into loops_, so use it before the next push or pop.
      if (*it->name == name) return &*it;
    }
    return nullptr;
  }

  Value variable(const std::string& name) const {
    if (const Loop* loop = loopVariable(name)) return Value::of(*loop->item);
    for (const json::Json* layer : layers_) {
      if (layer == nullptr || !layer->is_object()) continue;
      const auto it = layer->find(name);
      // The first layer with the key ends the search even if its value there is null; later layers
      // are not tried.
      if (it != layer->end()) return Value::of(*it);
    }
    return Value::missing();
  }

  // A part of `container`; copied when the container is a value made while rendering.
  static Value part(const Value& container, const json::Json& element) {
    // The container is a local of the caller and is gone when the caller returns, so a part of
    // JSON it owns has to be copied.
    return container.ownsJson() ? Value::owned(element) : Value::of(element);
  }

  Value member(const Expr& e) {
    const Value hash = require(*e.lhs);
    if (hash.isEmpty()) return Value::missing();
    if (!hash.isHash()) fail("Expected a hash, but this has evaluated to " + hash.typeName(), *e.lhs);
    const auto it = hash.json().find(e.name);
    return it == hash.json().end() ? Value::missing() : part(hash, *it);
  }

  Value index(const Expr& e) {
    const Value target = require(*e.lhs);
    const Value key = require(*e.rhs);
    // The type of the key selects the kind of access: a string looks up a hash member, a number a
    // sequence element.
    if (key.isString()) {
      if (target.isEmpty()) return Value::missing();
      if (!target.isHash()) {
        fail("Expected a hash, but this has evaluated to " + target.typeName(), *e.lhs);
      }
      const auto it = target.json().find(stringOf(key));
      return it == target.json().end() ? Value::missing() : part(target, *it);
    }
    if (!key.isNumber()) {
      fail("Expected a number or a string as the index, but this has evaluated to " +
               key.typeName(),
           *e.rhs);
    }
    if (target.isEmpty()) return Value::missing();
    if (!target.isSequence()) {
      fail("Expected a sequence, but this has evaluated to " + target.typeName(), *e.lhs);
    }
    const double position = key.json().get<double>();
    if (position != std::trunc(position)) {
      fail("The index must be a whole number", *e.rhs);
    }
    // Has to come before the cast to size_t, which cannot represent a negative or huge double.
    // With 3 elements, 2 reads the last one, and 3 and -1 give missing.
    if (position < 0 || position >= static_cast<double>(target.json().size())) {
      return Value::missing();
    }
    return part(target, target.json()[static_cast<size_t>(position)]);
  }

  Value builtIn(const Expr& e) {
    // Not null, since the parser has refused unknown names.
    const BuiltInInfo* info = findBuiltIn(e.name);
    switch (info->kind) {
      case BuiltInKind::HasContent:
        return Value::owned(hasContent(operand(*e.lhs)));
      case BuiltInKind::OfLoop: {
        // Needs the bare loop variable, because the answer comes from the Loop entry and not from
        // the value. (x)?index is refused, as its operand is a Paren node.
        const Loop* loop = e.lhs->kind == ExprKind::Variable ? loopVariable(e.lhs->name) : nullptr;
        if (loop == nullptr) {
          fail("The \"?" + e.name + "\" built-in only works on loop variables", *e.lhs);
        }
        if (e.name == "index") return Value::owned(loop->index);
        if (e.name == "counter") return Value::owned(loop->index + 1);
        // With size 3 this is true for index 0 and 1, and false for 2.
        return Value::owned(loop->index + 1 < loop->size);
      }
      case BuiltInKind::OfValue:
        break;
    }
    const Value target = require(*e.lhs);
    std::vector<Value> args;
    args.reserve(e.args.size());
    // Arguments are evaluated before the built-in runs, so a missing one is an error even if the
    // built-in would not use it.
    for (const ExprPtr& arg : e.args) args.push_back(require(*arg));
    try {
      return applyBuiltIn(*info, target, args);
    } catch (const ValueError& error) {
      fail(error.what(), *e.lhs);
    }
  }

  Value compare(const Expr& e) {
    const Value lhs = require(*e.lhs);
    const Value rhs = require(*e.rhs);
    const bool equality = e.op == CompareOp::Equal || e.op == CompareOp::NotEqual;
    // Negative, zero or positive for numbers. Strings and booleans set just 0 for equal and 1 for
    // different, which is enough because the ordering operators are refused before those cases.
    int order = 0;
    if (lhs.isNumber() && rhs.isNumber()) {
      order = compareNumbers(lhs.json(), rhs.json());
    } else if (!equality) {
      fail("Only numbers can be compared with \"<\", \"<=\", \">\" or \">=\"; the left operand is " +
               lhs.typeName() + " and the right operand is " + rhs.typeName(),
           e);
    } else if (lhs.isString() && rhs.isString()) {
      order = stringOf(lhs) == stringOf(rhs) ? 0 : 1;
    } else if (lhs.isBoolean() && rhs.isBoolean()) {
      order = lhs.json().get<bool>() == rhs.json().get<bool>() ? 0 : 1;
    } else {
      fail("Can't compare values of these types. Allowed comparisons are between two numbers, "
           "two strings or two booleans. The left operand is " +
               lhs.typeName() + " and the right operand is " + rhs.typeName(),
           e);
    }
    switch (e.op) {
      case CompareOp::Equal: return Value::owned(order == 0);
      case CompareOp::NotEqual: return Value::owned(order != 0);
      case CompareOp::Less: return Value::owned(order < 0);
      case CompareOp::LessEqual: return Value::owned(order <= 0);
      case CompareOp::Greater: return Value::owned(order > 0);
      case CompareOp::GreaterEqual: return Value::owned(order >= 0);
    }
    return Value::owned(false);
  }

  Value negate(const Expr& e) {
    const Value value = require(*e.lhs);
    if (!value.isNumber()) {
      fail("Expected a number, but this has evaluated to " + value.typeName(), *e.lhs);
    }
    const json::Json& n = value.json();
    // Keeps signed integers as integers. The smallest int64_t is left out because its negation
    // overflows; it and unsigned numbers are negated as double.
    if (n.is_number_integer() && !n.is_number_unsigned() &&
        n.get<int64_t>() != std::numeric_limits<int64_t>::min()) {
      return Value::owned(-n.get<int64_t>());
    }
    return Value::owned(-n.get<double>());
  }

  Value eval(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Literal:
        return Value::of(e.literal);
      case ExprKind::Variable:
        return variable(e.name);
      case ExprKind::Member:
        return member(e);
      case ExprKind::Index:
        return index(e);
      case ExprKind::Paren:
        return eval(*e.lhs);
      case ExprKind::Default: {
        Value value = operand(*e.lhs);
        if (!value.isMissing()) return value;
        // The fallback may be missing too. The result is then missing, and ${x!y} fails with the
        // source "x!y".
        return e.rhs ? eval(*e.rhs) : Value::empty();
      }
      case ExprKind::Exists:
        return Value::owned(!operand(*e.lhs).isMissing());
      case ExprKind::BuiltIn:
        return builtIn(e);
      case ExprKind::Not:
        return Value::owned(!condition(*e.lhs));
      case ExprKind::Negate:
        return negate(e);
      case ExprKind::And:
        return Value::owned(condition(*e.lhs) && condition(*e.rhs));
      case ExprKind::Or:
        return Value::owned(condition(*e.lhs) || condition(*e.rhs));
      case ExprKind::Compare:
        return compare(e);
    }
    return Value::missing();
  }

  const std::string& name_;
  std::span<const json::Json* const> layers_;
  std::string& out_;
  std::vector<Loop> loops_;
};

}  // namespace

void renderBlock(const Block& root, const std::string& templateName,
                 std::span<const json::Json* const> layers, std::string& out) {
  // Each call has its own Renderer and loop stack. Output is added to what `out` holds.
  Renderer(templateName, layers, out).block(root);
}

}  // namespace nivra::tomeweaver::ftl
