// Failures of templates: the kind, the text and the position of each.
#include <gtest/gtest.h>

#include <string>

#include "tomeweaver/ftl/template.h"
#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {
namespace {

using json::Json;

const Json& model() {
  // Parsed once, on the first call, and shared by the tests as const. The null address is there to
  // show that null counts as missing.
  static const Json m = json::parse(R"({
    "name": "Ada", "yes": true, "user": {"name": "Bob", "address": null},
    "list": ["a"], "items": [{"title": "A"}]
  })");
  return m;
}

// Holds bare pointers, so the strings must outlive the expectFailures call. Literals do; a text
// built at run time must stay in a variable of the test.
struct Failure {
  const char* text;
  const char* description;  // what TemplateException::description() holds
  // Null skips this check. The syntax error rows use it, as their text quotes no expression.
  const char* expression;   // the "==> " part of an evaluation failure
  int line;
  int column;
};

// E is the class a row must raise. The handler also takes classes derived from E, so with
// TemplateException a ParseException would land in the same branch and only the compared fields
// would tell them apart.
template <class E>
void expectFailures(const std::vector<Failure>& failures) {
  for (const Failure& f : failures) {
    try {
      // Parsing and rendering both happen inside the try, so a row may fail in either step.
      // Getting past this line means nothing was raised.
      const std::string out = Template("t.ftl", f.text).render(model());
      ADD_FAILURE() << f.text << " rendered " << out;
    } catch (const E& e) {
      EXPECT_EQ(e.description(), f.description) << f.text;
      EXPECT_EQ(e.templateName(), "t.ftl") << f.text;
      EXPECT_EQ(e.line(), f.line) << f.text;
      EXPECT_EQ(e.column(), f.column) << f.text;
      if (f.expression != nullptr) {
        // The newline before the arrow and the " [in" after the expression pin both of its ends:
        // "nope" does not match a message that quotes "nope.x".
        EXPECT_NE(std::string(e.what()).find(std::string("\n==> ") + f.expression + " [in"),
                  std::string::npos)
            << f.text << " gave " << e.what();
      }
    } catch (const std::exception& e) {
      // Must come after the handler for E, since handlers are tried in order and this one would
      // take E as well. It keeps a wrong kind in one row from ending the loop.
      ADD_FAILURE() << f.text << " raised another kind: " << e.what();
    }
  }
}

// Compared for equality with description(), so it has to change together with the text in
// InvalidReferenceException.
constexpr const char* kMissing = "The following has evaluated to null or missing";

// The quoted expression is the part that has no value, not always the full one: nope.x.y fails at
// nope, while user.nope is quoted in full because user exists. A default covers just the last
// step, so nope.x!"d" still fails at nope, and a default that is missing too is quoted whole, as
// nope!other.
TEST(TemplateErrorTest, MissingValues) {
  // Columns point at the start of the quoted expression. In the #elseif row the #if tag takes 10
  // characters and "#elseif " with its bracket 9 more, so nope is at column 20. Two Chinese
  // characters count as two columns, giving 2 + 2 + 1 = 5, and a tab counts one, giving 4.
  expectFailures<InvalidReferenceException>({
      {"${nope}", kMissing, "nope", 1, 3},
      {"a\n  ${user.nope}", kMissing, "user.nope", 2, 5},
      {"${user.address}", kMissing, "user.address", 1, 3},
      {"${nope.x!\"d\"}", kMissing, "nope", 1, 3},
      {"${nope.x.y}", kMissing, "nope", 1, 3},
      {"${list[7]}", kMissing, "list[7]", 1, 3},
      {"<#if nope>x</#if>", kMissing, "nope", 1, 6},
      {"<#if !yes><#elseif nope></#if>", kMissing, "nope", 1, 20},
      {"<#list nope as x></#list>", kMissing, "nope", 1, 8},
      {"<#list items as item>${item.url}</#list>", kMissing, "item.url", 1, 24},
      {"<#if name == nope></#if>", kMissing, "nope", 1, 14},
      {"${nope?size}", kMissing, "nope", 1, 3},
      {"${nope!other}", kMissing, "nope!other", 1, 3},
      {"目录${nope}", kMissing, "nope", 1, 5},
      {"\t${nope}", kMissing, "nope", 1, 4},
  });
}

TEST(TemplateErrorTest, MissingValueText) {
  try {
    Template("widget.ftl", "<#list items as item>\n  ${item.url}\n</#list>").render(model());
    FAIL();
  } catch (const InvalidReferenceException& e) {
    // Compares characters; what() returns a char pointer, and EXPECT_EQ would compare addresses.
    EXPECT_STREQ(e.what(),
                 "The following has evaluated to null or missing:\n"
                 "==> item.url [in template \"widget.ftl\" at line 2, column 5]");
    EXPECT_STREQ(e.kind(), "InvalidReferenceException");
  }
}

// These go through the base class because a value of the wrong type has no exception class of its
// own.
TEST(TemplateErrorTest, WrongTypes) {
  // The position is that of the operand with the wrong type: in list[yes] the index is blamed, at
  // column 8, and in list["a"] the list, at column 3. A failed comparison quotes both sides, since
  // neither is wrong alone. With two arguments ?string demands a boolean, though without them it
  // takes strings and numbers too.
  expectFailures<TemplateException>({
      {"${yes}",
       "Can't convert a boolean to a string automatically; use ?c or ?string(\"yes\", \"no\")",
       "yes", 1, 3},
      {"${list}", "Expected a string or a number, but this has evaluated to a sequence", "list", 1, 3},
      {"${user}", "Expected a string or a number, but this has evaluated to a hash", "user", 1, 3},
      {"<#list name as x></#list>", "Expected a sequence, but this has evaluated to a string",
       "name", 1, 8},
      {"<#list user as x></#list>", "Expected a sequence, but this has evaluated to a hash", "user",
       1, 8},
      {"<#if name>x</#if>", "Expected a boolean, but this has evaluated to a string", "name", 1, 6},
      {"${(!name)?c}", "Expected a boolean, but this has evaluated to a string", "name", 1, 5},
      {"<#if yes && name></#if>", "Expected a boolean, but this has evaluated to a string", "name",
       1, 13},
      {"${name.x}", "Expected a hash, but this has evaluated to a string", "name", 1, 3},
      {"${list[\"a\"]}", "Expected a hash, but this has evaluated to a sequence", "list", 1, 3},
      {"${user[0]}", "Expected a sequence, but this has evaluated to a hash", "user", 1, 3},
      {"${list[yes]}", "Expected a number or a string as the index, but this has evaluated to a boolean",
       "yes", 1, 8},
      {"${-name}", "Expected a number, but this has evaluated to a string", "name", 1, 4},
      {"${name?size}",
       "For \"?size\" left-hand operand: Expected a sequence or a hash, but this has evaluated to "
       "a string",
       "name", 1, 3},
      {"${list?length}",
       "For \"?length\" left-hand operand: Expected a string, but this has evaluated to a sequence",
       "list", 1, 3},
      {"${name?string(\"a\", \"b\")}",
       "For \"?string\" left-hand operand: Expected a boolean, but this has evaluated to a string",
       "name", 1, 3},
      {"${name?index}", "The \"?index\" built-in only works on loop variables", "name", 1, 3},
      {"<#if name == 1></#if>",
       "Can't compare values of these types. Allowed comparisons are between two numbers, two "
       "strings or two booleans. The left operand is a string and the right operand is a number",
       "name == 1", 1, 6},
      {"<#if name lt \"b\"></#if>",
       "Only numbers can be compared with \"<\", \"<=\", \">\" or \">=\"; the left operand is a "
       "string and the right operand is a string",
       "name lt \"b\"", 1, 6},
  });
}

TEST(TemplateErrorTest, WrongTypeText) {
  try {
    Template("t.ftl", "x\n<#list name as x></#list>").render(model());
    FAIL();
  } catch (const TemplateException& e) {
    EXPECT_STREQ(e.what(),
                 "Expected a sequence, but this has evaluated to a string:\n"
                 "==> name [in template \"t.ftl\" at line 2, column 8]");
  }
}

// Names such as a, b and x are not in the model, yet these rows report syntax, because the text is
// parsed before anything is evaluated.
TEST(TemplateErrorTest, SyntaxErrors) {
  expectFailures<ParseException>({
      {"${", "Unclosed interpolation: missing \"}\"", nullptr, 1, 1},
      {"ab\n ${name", "Unclosed interpolation: missing \"}\"", nullptr, 2, 2},
      {"${name name}", "Expected \"}\" but found \"name\"", nullptr, 1, 8},
      {"${}", "Expected an expression but found \"}\"", nullptr, 1, 3},
      {"${(name}", "Expected \")\" but found \"}\"", nullptr, 1, 8},
      {"${name.}", "Expected a name after \".\" but found \"}\"", nullptr, 1, 8},
      {"${list[0}", "Expected \"]\" but found \"}\"", nullptr, 1, 9},
      {"${a + b}", "Unexpected character \"+\" in expression", nullptr, 1, 5},
      {"${a & b}", "Unexpected character \"&\" in expression", nullptr, 1, 5},
      {"${a # b}", "Unexpected character \"#\" in expression", nullptr, 1, 5},
      {"${\"abc}", "Unclosed string literal", nullptr, 1, 3},
      {"${\"a${b}\"}", "Interpolation inside a string literal is not supported", nullptr, 1, 3},
      {"${\"\\q\"}", "Unknown escape sequence in string literal: \\q", nullptr, 1, 3},
      {"${x?nope}", "Unknown built-in: ?nope", nullptr, 1, 5},
      {"${x?}", "Expected the name of a built-in after \"?\" but found \"}\"", nullptr, 1, 5},
      {"${x?size(1)}", "?size does not take 1 argument(s)", nullptr, 1, 5},
      {"${x?string(1)}", "?string does not take 1 argument(s)", nullptr, 1, 5},
      {"<#-- never closed", "Unclosed comment: missing \"-->\"", nullptr, 1, 1},
      {"<#if yes>", "Unclosed #if: missing </#if>", nullptr, 1, 1},
      {"x<#list list as x>", "Unclosed #list: missing </#list>", nullptr, 1, 2},
      {"<#if yes>\n</#list>", "Expected </#if> but found </#list>", nullptr, 2, 1},
      {"</#if>", "Unexpected </#if>: no directive is open", nullptr, 1, 1},
      {"</#if", "Expected \">\" to end </#if", nullptr, 1, 1},
      {"<#if yes", "Unclosed directive: missing \">\"", nullptr, 1, 1},
      {"<#foo>", "Unknown directive: #foo", nullptr, 1, 1},
      {"<#assign x = 1>", "Unknown directive: #assign", nullptr, 1, 1},
      {"<#else>", "#else without a matching #if or #list", nullptr, 1, 1},
      {"<#elseif yes>", "#elseif without a matching #if", nullptr, 1, 1},
      {"<#list list as x><#elseif yes></#list>", "#elseif without a matching #if", nullptr, 1, 18},
      {"<#if yes><#else><#elseif yes></#if>", "#elseif after #else", nullptr, 1, 17},
      {"<#if yes><#else><#else></#if>", "A second #else in one #if", nullptr, 1, 17},
      {"<#list list></#list>", "Expected \"as\" in #list but found \">\"", nullptr, 1, 12},
      {"<#list list as></#list>", "Expected the name of the loop variable but found \">\"", nullptr,
       1, 15},
      {"<#if yes/>", "#if needs an end tag </#if>, it cannot end with \"/>\"", nullptr, 1, 9},
      {"<#if>", "Expected an expression but found \">\"", nullptr, 1, 5},
      {"<#if yes x>", "Expected \">\" to end #if but found \"x\"", nullptr, 1, 10},
      {"line\n  <#if>", "Expected an expression but found \">\"", nullptr, 2, 7},
      {"<#if yes>\n  <#if yes>\n</#if>", "Unclosed #if: missing </#if>", nullptr, 1, 1},
  });
}

TEST(TemplateErrorTest, SyntaxErrorText) {
  try {
    // Column 18 is the closing bracket: 2 blanks, 6 characters of "#list" with its bracket, then "
    // items as" with 9 more make 17 before it.
    Template("widget.ftl", "<ul>\n  <#list items as>").render(model());
    FAIL();
  } catch (const ParseException& e) {
    // The place comes ahead of the description here, unlike in evaluation failures.
    EXPECT_STREQ(e.what(),
                 "Syntax error in template \"widget.ftl\" at line 2, column 18: Expected the name "
                 "of the loop variable but found \">\"");
    EXPECT_STREQ(e.kind(), "ParseException");
  }
}

TEST(TemplateErrorTest, NestingLimits) {
  std::string ifs;
  // One level more than allowed, and none is closed. The depth error must win over the unclosed
  // #if, so it has to be raised while the tags are still being read.
  for (int i = 0; i < 129; ++i) ifs += "<#if yes>";
  // Each tag is 9 characters long, so the 129th starts at column 1 + 128 * 9 = 1153. The c_str()
  // pointer stays valid because ifs is not changed during the call.
  expectFailures<ParseException>({{ifs.c_str(), "Directives nested too deeply (at most 128 levels)",
                                   nullptr, 1, 1 + 128 * 9}});

  // 300 levels exceed the limit of 256 in each of the five shapes below.
  const std::string parens = "${" + std::string(300, '(') + "name" + std::string(300, ')') + "}";
  const std::string nots = "${" + std::string(300, '!') + "yes}";
  // Chains count as nesting too, even with no parentheses: here 300 member steps, below 300
  // operators of one kind.
  std::string members = "${user";
  for (int i = 0; i < 300; ++i) members += ".name";
  members += "}";
  std::string ands = "${yes";
  for (int i = 0; i < 300; ++i) ands += " && yes";
  ands += "}";
  std::string defaults = "${a";
  for (int i = 0; i < 300; ++i) defaults += "!a";
  defaults += "}";
  for (const std::string& text : {parens, nots, members, ands, defaults}) {
    try {
      // No render() call, so the limit has to be enforced by the constructor. That user.name has
      // no members, or that a is missing, plays no part.
      Template("t.ftl", text);
      ADD_FAILURE() << text.substr(0, 20) << " parsed";
    } catch (const ParseException& e) {
      // The position is left unchecked, as it differs with the shape of the expression.
      EXPECT_EQ(e.description(), "Expression nested too deeply (at most 256 levels)")
          << text.substr(0, 20);
    }
  }
}

}  // namespace
}  // namespace nivra::tomeweaver::ftl
