/*
 * Checks what templates render to, mostly with tables of small templates run against one shared
 * model. render() parses a text anew and renders it with model(); expectAll() does this for each
 * row and turns an exception into a failure of that row, so the following rows still run. Later
 * tests bring their own models, layers or inputs built in loops, and some call Template directly
 * to render one parsed template more than once.
 */
#include "tomeweaver/ftl/template.h"

#include <gtest/gtest.h>

#include <string>

#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {
namespace {

using json::Json;

const Json& model() {
  // In the raw string the backslashes reach the JSON parser, which turns \t and \n in pad into a
  // tab and a newline. The value of big does not fit 32 bits, and the last character of cn takes
  // two UTF-16 units.
  static const Json m = json::parse(R"({
    "name": "Ada", "empty": "", "zero": 0, "n": 3, "f": 1.5, "big": 12345678901234,
    "yes": true, "no": false, "nul": null,
    "user": {"name": "Bob", "tags": ["x", "y"], "address": null},
    "items": [{"title": "A", "active": true}, {"title": "B", "active": false}],
    "list": ["a", "b", "c"], "none": [], "hash": {},
    "html": "<b>&'\"</b>", "pad": " \t hi \n", "cn": "目录𝄞"
  })");
  return m;
}

// Exceptions pass through to the caller, which the EXPECT_THROW below relies on.
std::string render(const std::string& text) { return Template("t.ftl", text).render(model()); }

struct Case {
  // Used just in failure messages, to tell which row broke.
  const char* name;
  const char* text;
  const char* expected;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    try {
      // The left side is a std::string, so this compares contents and not pointers.
      EXPECT_EQ(render(c.text), c.expected) << c.name << ": " << c.text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << c.text << " raised " << e.what();
    }
  }
}

TEST(TemplateTest, TextAndInterpolation) {
  // A "#" tag opener followed by a blank, a bracket or a digit stays plain text, and so does a
  // lone "$". Numbers drop trailing zeros: 2.50 gives 2.5. Nothing inside a comment is parsed or
  // evaluated, so the missing name and the open #if there raise no error.
  expectAll({
      {"plain text", "hello, world", "hello, world"},
      {"empty template", "", ""},
      {"lone $ and <", "a$b {c} $ {d} <p> <# x> </#> <#1>", "a$b {c} $ {d} <p> <# x> </#> <#1>"},
      {"name", "[${name}]", "[Ada]"},
      {"blanks inside", "${  name\n }", "Ada"},
      {"member", "${user.name}", "Bob"},
      {"element", "${list[0]}${list[2]}", "ac"},
      {"element of member", "${user.tags[1]}", "y"},
      {"member by string", "${user[\"name\"]}${user['tags'][0]}", "Bobx"},
      {"index by expression", "${list[zero]}", "a"},
      {"integer", "${n}", "3"},
      {"fraction", "${f}", "1.5"},
      {"large integer", "${big}", "12345678901234"},
      {"negative", "${-n} ${-f} ${-2}", "-3 -1.5 -2"},
      {"number literals", "${10} ${2.50} ${0.125}", "10 2.5 0.125"},
      {"string literals", R"(${"a\"b"}${'c\'d'}${"\\"})", "a\"bc'd\\"},
      {"escapes", R"(${"\l\g\a\{\x41\x263A"})", "<>&{A☺"},
      {"line escapes", R"(${"1\n2\t3"})", "1\n2\t3"},
      {"values are not escaped", "${html}", "<b>&'\"</b>"},
      {"unicode text", "目录 ${cn}", "目录 目录𝄞"},
      {"comment", "a<#-- ${nope} <#if> -->b", "ab"},
      {"parentheses", "${(name)}", "Ada"},
  });
}

// A default applies when a value is missing or null; the empty string and 0 are values and stay.
// It covers the last step alone unless parentheses widen it: (nope.deep.er)!"p" gives p although
// nope itself is missing.
TEST(TemplateTest, DefaultsAndExistence) {
  // With nothing after the "!" the result acts as an empty string, an empty sequence and an empty
  // hash at once: it equals "", lists nothing and has no members. Some rows write one question
  // mark as \? because two of them before ">" form a trigraph in older C++ standards; the template
  // still gets both.
  expectAll({
      {"missing, no default", "[${nope!}]", "[]"},
      {"missing, string default", "${nope!\"d\"}", "d"},
      {"missing, name default", "${nope!name}", "Ada"},
      {"missing, member default", "${nope!user.name}", "Bob"},
      {"missing, number default", "${nope!-1}${nope!7}", "-17"},
      {"default chain", "${nope!other!\"z\"}", "z"},
      {"empty string is a value", "[${empty!\"d\"}]", "[]"},
      {"zero is a value", "${zero!5}", "0"},
      {"null is missing", "${nul!\"d\"}", "d"},
      {"null member is missing", "${user.address!\"none\"}", "none"},
      {"missing member", "${user.nope!\"-\"}", "-"},
      {"parentheses cover every step", "${(nope.deep.er)!\"p\"}", "p"},
      {"parentheses cover elements", "${(user.tags[5])!\"q\"}", "q"},
      {"present through parentheses", "${(user.name)!\"q\"}", "Bob"},
      {"default then comparison", "<#if nope! == \"\">e</#if>", "e"},
      {"default operand binds tightly", "${nope!list?size}", "3"},
      {"empty value lists nothing", "<#list nope! as x>${x}<#else>none</#list>", "none"},
      {"empty value has no members", "${(nope!).x!\"m\"}", "m"},
      {"exists", "${name???c} ${nope???c} ${nul???c} ${user.address???c}",
       "true false false false"},
      {"exists in parentheses", "<#if (nope.deep)?\?>y<#else>n</#if>", "n"},
      {"exists in condition", "<#if name?\?>y</#if>", "y"},
  });
}

// The names right of a decided && or || are missing on purpose: evaluating them would raise, so
// these rows pass only if evaluation stops early.
TEST(TemplateTest, ComparisonAndLogic) {
  // The precedence row tells the two readings apart: yes || no && no is true only if && is taken
  // first, as (yes || no) && no would be false. Inside a tag ">" needs parentheses or gt, since a
  // bare one ends the tag.
  expectAll({
      {"string equal", "<#if name == \"Ada\">y</#if>", "y"},
      {"single = compares", "<#if name = \"Ada\">y</#if>", "y"},
      {"string not equal", "<#if name != \"Bob\">y</#if>", "y"},
      {"strings compare exactly", "<#if name == \"ada\">y<#else>n</#if>", "n"},
      {"integer and fraction", "<#if n == 3.0>y</#if>", "y"},
      {"boolean equal", "<#if yes == true && no != true>y</#if>", "y"},
      {"gt", "<#if n gt 2>y</#if><#if n gt 3>n</#if>", "y"},
      {"gte lt lte", "<#if n gte 3 && n lt 4 && f lte 1.5>y</#if>", "y"},
      {"> in parentheses", "<#if (n > 2)>y</#if>", "y"},
      {"> in interpolation", "${(n > 2)?c} ${(n >= 4)?c} ${(f < 2)?c} ${(n <= 2)?c}",
       "true false true false"},
      {"and", "<#if yes && no>y<#else>n</#if>", "n"},
      {"or", "<#if no || yes>y</#if>", "y"},
      {"not", "<#if !no>y</#if>${(!yes)?c}", "yfalse"},
      {"double not", "${(!!yes)?c}", "true"},
      {"and binds tighter than or", "<#if yes || no && no>y</#if><#if no && no || yes>z</#if>", "yz"},
      {"not of parentheses", "<#if !(yes && no)>y</#if>", "y"},
      {"and short-circuits", "<#if no && nope>y<#else>n</#if>", "n"},
      {"or short-circuits", "<#if yes || nope>y</#if>", "y"},
      {"comparison of members", "<#if user.name == \"Bob\" && user.tags?size == 2>y</#if>", "y"},
  });
}

TEST(TemplateTest, IfAndList) {
  // In "#if yes > 1" the tag ends at the first ">", so the condition is yes and " 1>x" is text.
  // ?index starts at 0 and ?counter at 1, so the first element prints "01a,", and ?has_next leaves
  // out the comma after the last. An inner variable of the same name hides the outer one until its
  // loop ends: the first round gives x, y, then a.
  expectAll({
      {"if true", "<#if yes>y</#if>", "y"},
      {"if false", "<#if no>y</#if>", ""},
      {"elseif", "<#if n == 1>one<#elseif n == 3>three<#else>other</#if>", "three"},
      {"else", "<#if n == 1>one<#elseif n == 2>two<#else>other</#if>", "other"},
      {"first true branch only", "<#if yes>a<#elseif yes>b</#if>", "a"},
      {"self-closing else", "<#if no>a<#else/>b</#if>", "b"},
      {"blanks in end tags", "<#if yes>a</#if  >", "a"},
      {"the first > ends a tag", "<#if yes > 1>x</#if>", " 1>x"},
      {"nested if", "<#if yes><#if no>a<#else>b<#if yes>c</#if></#if>d</#if>", "bcd"},
      {"list", "<#list list as x>[${x}]</#list>", "[a][b][c]"},
      {"list of hashes",
       "<#list items as item><li class=\"<#if item.active>active</#if>\">${item.title}</li></#list>",
       "<li class=\"active\">A</li><li class=\"\">B</li>"},
      {"list else", "<#list none as x>${x}<#else>empty</#list>", "empty"},
      {"list else not taken", "<#list list as x>${x}<#else>empty</#list>", "abc"},
      {"loop built-ins",
       "<#list list as x>${x?index}${x?counter}${x}<#if x?has_next>,</#if></#list>",
       "01a,12b,23c"},
      {"nested loops", "<#list list as x><#list user.tags as t>${x}${t} </#list></#list>",
       "ax ay bx by cx cy "},
      {"inner loop variable hides outer", "<#list list as x><#list user.tags as x>${x}</#list>${x}</#list>",
       "xyaxybxyc"},
      {"outer index inside inner loop",
       "<#list list as x><#list user.tags as t>${x?index}</#list></#list>", "001122"},
      {"loop variable hides the model", "<#list list as name>${name}</#list>${name}", "abcAda"},
      {"if inside list", "<#list items as i><#if i.active>${i.title}</#if></#list>", "A"},
      {"list of member", "<#list user.tags as t>${t}</#list>", "xy"},
  });
}

TEST(TemplateTest, BuiltIns) {
  // The length of cn is 4: two characters of one UTF-16 unit each and one that needs a surrogate
  // pair. ?has_content is false for missing values, empty strings and empty containers, but true
  // for 0 and false, and unlike ?size it accepts a missing name.
  expectAll({
      {"size of sequence", "${list?size} ${none?size} ${items?size}", "3 0 2"},
      {"size of hash", "${hash?size} ${items[0]?size}", "0 2"},
      {"size of empty value", "${nope!?size}", "0"},
      {"length in UTF-16 units", "${name?length} ${cn?length} ${empty?length}", "3 4 0"},
      {"has_content", "${name?has_content?c}${empty?has_content?c}${nope?has_content?c}",
       "truefalsefalse"},
      {"has_content of containers", "${list?has_content?c}${none?has_content?c}${hash?has_content?c}",
       "truefalsefalse"},
      {"has_content of scalars", "${zero?has_content?c}${no?has_content?c}", "truetrue"},
      {"has_content in parentheses", "${(nope.deep)?has_content?c}", "false"},
      {"c", "${yes?c} ${no?c} ${n?c} ${f?c} ${name?c}", "true false 3 1.5 Ada"},
      {"string", "${yes?string} ${n?string} ${name?string}", "true 3 Ada"},
      {"string of boolean with texts", "${yes?string(\"on\", \"off\")}${no?string(\"on\", 0)}",
       "on0"},
      {"html", "${html?html}", "&lt;b&gt;&amp;&#39;&quot;&lt;/b&gt;"},
      {"html of number", "${n?html}", "3"},
      {"trim", "[${pad?trim}]", "[hi]"},
      {"chained", "${(\" x \"?trim)?length} ${list?size?c}", "1 3"},
  });
}

TEST(TemplateTest, LayersAreSearchedInOrder) {
  const Json first = json::parse(R"({"a": "1"})");
  const Json second = json::parse(R"({"a": "2", "b": "3"})");
  const Json notAnObject = "ignored";
  // The order is the priority: a is found in the first layer as 1 and the 2 behind it is hidden, b
  // comes from the last, and c is in none. A layer that is not an object is passed over. The array
  // holds pointers, so the values must live through the call.
  const Json* layers[] = {&first, &notAnObject, &second};
  EXPECT_EQ(Template("t.ftl", "${a}${b}${c!\"-\"}").renderLayers(layers), "13-");
  // A model without members is not an error in itself; each name is just missing.
  EXPECT_EQ(Template("t.ftl", "${a!\"none\"}").render(Json()), "none");
}

TEST(TemplateTest, ParsedTemplateRendersManyTimes) {
  // Being const, it can be rendered again without a new parse, and the second result must hold
  // nothing from the first model.
  const Template t("t.ftl", "<#list xs as x>${x}</#list>");
  EXPECT_EQ(t.render(json::parse(R"({"xs": [1, 2]})")), "12");
  EXPECT_EQ(t.render(json::parse(R"({"xs": ["a"]})")), "a");
  EXPECT_EQ(t.name(), "t.ftl");
}

TEST(TemplateTest, LongInputs) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    text += "<p><#if yes>${name}</#if>${n}</p>\n";
    expected += "<p>Ada3</p>\n";
  }
  // A run of 1048576 characters with no markup, after 20000 lines full of it.
  text += std::string(1 << 20, 'x');
  expected += std::string(1 << 20, 'x');
  EXPECT_EQ(render(text), expected);

  Json many = Json::object();
  many["xs"] = Json::array();
  for (int i = 0; i < 100000; ++i) many["xs"].push_back(i);
  // Only the counter is printed, so the end of the output tells how many rounds ran.
  const std::string out = Template("t.ftl", "<#list xs as x>${x?counter},</#list>").render(many);
  // Elements 0 to 99999 have counters 1 to 100000, and "100000," is 7 characters. With a shorter
  // output the subtraction would wrap around and substr would throw, which also fails the test.
  EXPECT_EQ(out.substr(out.size() - 7), "100000,");
}

TEST(TemplateTest, NestingUpToTheLimit) {
  std::string text;
  // Exactly the limit; one more level raises a ParseException.
  for (int i = 0; i < 128; ++i) text += "<#if yes>";
  text += "deep";
  for (int i = 0; i < 128; ++i) text += "</#if>";
  EXPECT_EQ(render(text), "deep");

  std::string chain = "${";
  // 100 operators join 101 operands, well under the 256 levels for expressions.
  for (int i = 0; i < 100; ++i) chain += "yes && ";
  chain += "yes}";
  // ParseException derives from TemplateException, so this line alone does not prove that the
  // chain parses; the next one does.
  EXPECT_THROW(render(chain), TemplateException);  // a boolean cannot be inserted
  // Drops the leading "${" and the closing brace, 3 characters in all, to use the same expression
  // as a condition.
  EXPECT_EQ(render("<#if " + chain.substr(2, chain.size() - 3) + ">y</#if>"), "y");

  std::string parens = "${" + std::string(100, '(') + "name" + std::string(100, ')') + "}";
  EXPECT_EQ(render(parens), "Ada");
}

}  // namespace
}  // namespace nivra::tomeweaver::ftl
