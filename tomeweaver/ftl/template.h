// A FreeMarker Template Language template: the part of the language the reading
// pages use, parsed once and rendered any number of times, from any thread.
//
// Grammar
//
//   template     := ( text | interpolation | directive | comment )*
//   interpolation:= "${" expression "}"
//   comment      := "<#--" anything "-->"
//   directive    := "<#if" expression ">" template
//                   ( "<#elseif" expression ">" template )*
//                   [ "<#else>" template ] "</#if>"
//                 | "<#list" expression "as" name ">" template
//                   [ "<#else>" template ] "</#list>"
//
//   expression   := and ( "||" and )*
//   and          := equality ( "&&" equality )*
//   equality     := relational [ ( "==" | "=" | "!=" ) relational ]
//   relational   := unary [ ( "<" | "<=" | ">" | ">=" | "lt" | "lte" | "gt" | "gte" ) unary ]
//   unary        := ( "!" | "-" ) unary | postfix
//   postfix      := primary ( "." name | "[" expression "]" | "?" builtin [ "(" args ")" ]
//                             | "??" | "!" [ operand ] )*
//   operand      := "-" unary
//                 | primary ( "." name | "[" expression "]" | "?" builtin [ "(" args ")" ] )*
//   primary      := string | number | "true" | "false" | name | "(" expression ")"
//
// Inside a directive tag the first ">" outside parentheses ends the tag: write
// a gt b, or (a > b). The tokens are described in lexer.h, the built-ins in
// builtins.h. Directives nest at most 128 deep and expressions at most 256 levels
// (parser.h); deeper templates are refused as syntax errors.
//
// Meaning
//
//   - Values come from the data model, a JSON tree. JSON null counts as missing.
//   - ${x} inserts a string as it is (nothing is escaped unless ?html asks for it),
//     a number in computer form (123, 1.5). A boolean, sequence or hash cannot be
//     inserted; a missing value stops the render with InvalidReferenceException.
//   - a.b reads member b of hash a; a[i] reads element i (from 0) of a sequence, or
//     a["b"] a member of a hash. A missing member or element is a missing value;
//     reading a member of a missing value is an error.
//   - x!d gives d when x is missing; x! gives the empty value, which is the empty
//     string, sequence and hash at once. Only the last step of a.b.c is covered:
//     a missing a.b is still an error. (a.b.c)! covers every step inside the
//     parentheses. x?? is true when x is there; the same parentheses rule applies.
//     The operand after ! binds tightly: x!y?size is x!(y?size).
//   - == and != compare two numbers, two strings or two booleans; <, <=, >, >=
//     compare two numbers; other pairs are errors. &&, || and ! take booleans
//     only, && and || short-circuit. #if and #elseif need a boolean.
//   - #list runs its body once for each element of a sequence with the loop
//     variable set to the element, or its #else part when the sequence is empty.
//     A loop variable hides a data model name of the same name.
//   - White-space stripping: lines holding only tags and comments produce no output
//     (see white_space.h).
//
// Not supported: macros, functions, #assign, #include, #switch, #sep, #break,
// arithmetic and string concatenation, ranges, sequence and hash literals,
// interpolation inside string literals, the square-bracket tag syntax, number,
// date and boolean formatting settings, automatic escaping.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "protocol/json/json_record.h"
#include "tomeweaver/ftl/ast.h"

namespace nivra::tomeweaver::ftl {

class Template {
 public:
  // Parses `text`; `name` names the template in error messages ("widget.ftl").
  // Raises ParseException.
  Template(std::string name, std::string_view text);

  const std::string& name() const { return name_; }

  // The output for the data model `model` (a JSON object; null holds no names).
  // Raises TemplateException; InvalidReferenceException for a missing value.
  std::string render(const json::Json& model) const;
  // The same over several layers: a name is looked up in each layer in turn.
  std::string renderLayers(std::span<const json::Json* const> layers) const;

 private:
  std::string name_;
  Block root_;
};

}  // namespace nivra::tomeweaver::ftl
