/*
 * Looks built-ins up in a fixed table and computes those that need nothing but a value and its
 * arguments. The table gives each name its kind and the argument counts it takes; applyBuiltIn
 * then picks the computation by comparing names. An operand of the wrong type ends in a ValueError
 * that names the built-in and the type found.
 */
#include "tomeweaver/ftl/builtins.h"

#include "session/base/html_escape.h"
#include "session/base/text.h"

namespace nivra::tomeweaver::ftl {
namespace {

// Bits for argCounts: kNone | kTwo is 0b101, so takes(0) and takes(2) hold and takes(1) does not.
constexpr unsigned kNone = 1u << 0;
constexpr unsigned kTwo = 1u << 2;

// A name added here as OfValue also needs a branch in applyBuiltIn, or using it ends in the throw
// at the end of that function.
constexpr BuiltInInfo kBuiltIns[] = {
    {"size", BuiltInKind::OfValue, kNone},     {"length", BuiltInKind::OfValue, kNone},
    {"c", BuiltInKind::OfValue, kNone},        {"string", BuiltInKind::OfValue, kNone | kTwo},
    {"html", BuiltInKind::OfValue, kNone},     {"trim", BuiltInKind::OfValue, kNone},
    {"has_content", BuiltInKind::HasContent, kNone},
    {"index", BuiltInKind::OfLoop, kNone},     {"counter", BuiltInKind::OfLoop, kNone},
    {"has_next", BuiltInKind::OfLoop, kNone},
};

// Never returns, so a branch of applyBuiltIn can end with this call without falling through to the
// next name.
[[noreturn]] void wrongType(const BuiltInInfo& info, const std::string& expected,
                            const Value& target) {
  throw ValueError("For \"?" + std::string(info.name) + "\" left-hand operand: Expected " +
                   expected + ", but this has evaluated to " + target.typeName());
}

// A string or number as text (the argument of ?html, ?string, ...).
std::string scalarText(const BuiltInInfo& info, const Value& target) {
  if (target.isString() || target.isNumber()) return interpolationText(target);
  wrongType(info, "a string or a number", target);
}

}  // namespace

const BuiltInInfo* findBuiltIn(std::string_view name) {
  for (const BuiltInInfo& info : kBuiltIns) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

std::string escapeHtml(std::string_view text) {
  return text::escapeHtml(text, text::HtmlQuotes::kBoth);
}

Value applyBuiltIn(const BuiltInInfo& info, const Value& target, const std::vector<Value>& args) {
  const std::string_view name = info.name;
  if (name == "size") {
    // The empty value has size 0 and is tested first, so it does not reach the type error below.
    if (target.isEmpty()) return Value::owned(0);
    if (target.isSequence() || target.isHash()) return Value::owned(target.json().size());
    wrongType(info, "a sequence or a hash", target);
  }
  if (name == "length") {
    if (target.isString()) return Value::owned(text::utf16Length(stringOf(target)));
    wrongType(info, "a string", target);
  }
  if (name == "c") {
    if (target.isBoolean()) return Value::owned(target.json().get<bool>() ? "true" : "false");
    if (target.isString() || target.isNumber()) return Value::owned(interpolationText(target));
    wrongType(info, "a number, a boolean or a string", target);
  }
  if (name == "string") {
    if (args.empty()) {
      if (target.isBoolean()) return Value::owned(target.json().get<bool>() ? "true" : "false");
      return Value::owned(scalarText(info, target));
    }
    if (!target.isBoolean()) wrongType(info, "a boolean", target);
    // args[1] must exist: the caller checks the count with info.takes() beforehand, and the case
    // of no arguments was handled above.
    const Value& chosen = target.json().get<bool>() ? args[0] : args[1];
    // The type of the argument that was not chosen does not matter.
    if (!chosen.isString() && !chosen.isNumber()) {
      throw ValueError("The arguments of ?string must be strings or numbers, but one has evaluated to " +
                       chosen.typeName());
    }
    return Value::owned(interpolationText(chosen));
  }
  if (name == "html") return Value::owned(escapeHtml(scalarText(info, target)));
  if (name == "trim") {
    if (target.isString()) return Value::owned(text::trim(stringOf(target)));
    wrongType(info, "a string", target);
  }
  throw ValueError("?" + std::string(name) + " cannot be applied here");
}

}  // namespace nivra::tomeweaver::ftl
