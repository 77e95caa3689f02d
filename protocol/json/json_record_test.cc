/*
 * Checks how C++ records become JSON text and how they are read back. Writing has two routes:
 * toJson builds a tree that writePlain or writeHtmlSafe prints, while toText goes straight from
 * the value to HTML-safe text, and the two must agree. Reading goes through parse and fromJson,
 * which can also fill a record that already holds values, or through readRecord, which takes text
 * and may return nothing. The table tests build a fresh Everything for each case, so one case
 * can't affect the next. Refused values are checked through the path, kind and message that
 * JsonError carries.
 */
#include "protocol/json/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/json/json_test_records.h"

namespace nivra::json {
namespace {

using sample::Color;
using sample::Everything;
using sample::FileDesc;
using sample::Inner;
using sample::Outer;

// Members without a value, such as color, numbers and file, are left out altogether, while empty
// lists and maps still print as [] and {}. The field isDefault is written under the key default.
TEST(JsonRecordTest, DefaultRecordWritesEveryPlainFieldAndNoEmptyOptional) {
  EXPECT_EQ(writePlain(toJson(Everything{})),
            R"({"text":"dflt","flag":false,"small":7,"big":0,"ratio":0.5,"plainColor":"GREEN",)"
            R"("tags":[],"data":[],"attrs":{},"files":[],"default":false})");
  EXPECT_EQ(writePlain(toJson(sample::Empty{})), "{}");
  EXPECT_EQ(writePlain(toJson(FileDesc{})), "{}");
}

// Moves every field off the default shown by the first test, so a field lost while writing or
// reading breaks the comparison with this record.
Everything filled() {
  Everything e;
  e.text = "hi";
  e.flag = true;
  e.small = -3;
  e.big = std::numeric_limits<int64_t>::min();
  e.ratio = 7.0;
  e.color = Color::DARK_BLUE;
  e.plainColor = Color::RED;
  e.tags = {"x", "y"};
  // Present but empty: it must print as [] and read back as an empty list, not as an absent one.
  e.numbers = std::vector<int32_t>{};
  // Bytes are written as signed numbers, so 0x7F gives 127, 0x80 gives -128 and 0xFF gives -1.
  // These values sit on both sides of that switch.
  e.data = {0x00, 0x7F, 0x80, 0xFF};
  e.maybeData = Bytes{1};
  // z goes in before a and the expected text keeps that order, so a map that sorts its keys would
  // fail here.
  e.attrs["z"] = "1";
  e.attrs["a"] = "2";
  e.params = StringMap<std::vector<std::string>>{{"q", {"1", "2"}}};
  e.file = FileDesc{"n", std::nullopt};
  e.files = {std::nullopt, FileDesc{std::nullopt, "/p"}};
  e.raw = Json::parse(R"({"k":[1,null,{"m":2.5}]})");
  // This is above the int64 range, so it survives only if the value stays unsigned all the way.
  e.counter = std::numeric_limits<uint64_t>::max();
  e.isDefault = true;
  return e;
}

TEST(JsonRecordTest, FilledRecordWritesExactlyAndReadsBack) {
  const Everything e = filled();
  const std::string text = writePlain(toJson(e));
  EXPECT_EQ(text,
            R"({"text":"hi","flag":true,"small":-3,"big":-9223372036854775808,"ratio":7.0,)"
            R"("color":"dark-blue","plainColor":"RED","tags":["x","y"],"numbers":[],)"
            R"("data":[0,127,-128,-1],"maybeData":[1],"attrs":{"z":"1","a":"2"},)"
            R"("params":{"q":["1","2"]},"file":{"fileName":"n"},"files":[null,{"filePath":"/p"}],)"
            R"("raw":{"k":[1,null,{"m":2.5}]},"counter":18446744073709551615,"default":true})");
  // readRecord returns an optional, so an empty result also fails this comparison. The next line
  // repeats the check with the HTML-safe text, whose escapes must decode to the same strings.
  EXPECT_EQ(readRecord<Everything>(text), e);
  EXPECT_EQ(readRecord<Everything>(toText(e)), e);
}

TEST(JsonRecordTest, HtmlSensitiveTextIsEscapedAndReadsBack) {
  const FileDesc f{"a<b", "x&y='z'>"};
  const std::string text = toText(f);
  EXPECT_EQ(text, R"({"fileName":"a\u003cb","filePath":"x\u0026y\u003d\u0027z\u0027\u003e"})");
  EXPECT_EQ(readRecord<FileDesc>(text), f);
  EXPECT_EQ(writePlain(toJson(f)), R"({"fileName":"a<b","filePath":"x&y='z'>"})");
}

// toText writes straight from the value; it gives exactly the tree writer's text, and
// refuses what the tree writer refuses.
TEST(JsonRecordTest, TextWrittenStraightFromTheValueEqualsTheTreesText) {
  Everything odd = filled();
  // Mixes an invalid UTF-8 byte, HTML characters, the line separators U+2028 and U+2029, quotes,
  // control characters and multi-byte text. Only the equality of both writers is checked for it,
  // not the exact text.
  odd.text = std::string("bad \xff utf8, <tag> & 'q' = \u2028 \u2029 \"\\\n\t\x01") + "中文";
  // The explicit length is needed for the last entry, because a string built from a plain char
  // pointer would stop at the NUL and be empty.
  odd.tags = {"", "\x7f", std::string("\0", 1)};
  odd.ratio = 1.7e12;
  odd.attrs = StringMap<std::string>{{"k<", "v>"}, {"", ""}};
  odd.raw = Json::parse(R"([null,true,-0.5,"<",{"a":[]}])");
  odd.files = {std::nullopt, std::nullopt};
  Outer nested;
  nested.maybe = Inner{"m", 2, std::nullopt};
  nested.list = {Inner{}, Inner{"x", -1, Color::DARK_BLUE}};
  nested.counts = StringMap<int32_t>{{"a", 1}};
  nested.byName = {{"b", Inner{}}};
  nested.holes = {std::nullopt, Inner{}};
  // Compares the two routes for any writable type. It doesn't say what the text should be, so a
  // mistake made by both routes would have to be caught by the tests with literal texts.
  auto same = [](const auto& value) {
    EXPECT_EQ(toText(value), writeHtmlSafe(toJson(value)));
  };
  same(Everything{});
  same(filled());
  same(odd);
  same(nested);
  same(sample::Leaf{});
  same(sample::Empty{});
  same(sample::Wide{});
  using sample::Category;
  same(Category{"root", {Category{"a", {}}, Category{"b", {Category{"c", {}}}}}});
  same(sample::Page<FileDesc>{{FileDesc{"f", "/d"}}, 1});
  same(std::vector<std::optional<int32_t>>{1, std::nullopt});
  // From here on toText has to throw: the direct route must not print a value that has no JSON
  // form or an enum value that has no name.
  Everything nan;
  nan.ratio = std::nan("");
  EXPECT_THROW(toText(nan), JsonError);
  EXPECT_THROW(toText(sample::Twice{}), JsonError);
  Everything undeclared;
  undeclared.plainColor = static_cast<Color>(42);
  EXPECT_THROW(toText(undeclared), JsonError);
}

// The order runs from the most derived fields to the base ones. Both directions are checked, since
// inherited fields must also be found when reading.
TEST(JsonRecordTest, OwnFieldsComeBeforeInheritedOnes) {
  sample::Leaf leaf;
  leaf.leafText = "x";
  leaf.middleFlag = true;
  leaf.baseName = "b";
  leaf.baseCount = 2;
  const std::string text = writePlain(toJson(leaf));
  EXPECT_EQ(text, R"({"leafText":"x","middleFlag":true,"baseName":"b","baseCount":2})");
  sample::Leaf back = fromJson<sample::Leaf>(parse(text));
  EXPECT_EQ(back.leafText, "x");
  EXPECT_EQ(back.middleFlag, true);
  EXPECT_EQ(back.baseName, "b");
  EXPECT_EQ(back.baseCount, 2);
}

// The nesting ends at an empty children list, which is still written, so the output equals the
// input text exactly.
TEST(JsonRecordTest, RecordsMayNestThemselves) {
  const std::string text = R"({"name":"a","children":[{"name":"b","children":[{"name":"c","children":[]}]}]})";
  const sample::Category tree = fromJson<sample::Category>(parse(text));
  ASSERT_EQ(tree.children.size(), 1u);
  ASSERT_EQ(tree.children[0].children.size(), 1u);
  EXPECT_EQ(tree.children[0].children[0].name, "c");
  EXPECT_EQ(writePlain(toJson(tree)), text);
}

TEST(JsonRecordTest, TemplateRecordsListTheirFieldsByHand) {
  sample::Page<FileDesc> page;
  page.items = {FileDesc{"a", std::nullopt}};
  page.total = 1;
  const std::string text = writePlain(toJson(page));
  EXPECT_EQ(text, R"({"items":[{"fileName":"a"}],"total":1})");
  const auto back = fromJson<sample::Page<FileDesc>>(parse(text));
  EXPECT_EQ(back.items, page.items);
  EXPECT_EQ(back.total, 1);
  // Checked at compile time: an instance of the template counts as a Record, while a plain vector
  // does not.
  static_assert(Record<sample::Page<int32_t>> && !Record<std::vector<int32_t>>);
}

TEST(JsonRecordTest, ManyFieldsKeepTheirOrder) {
  sample::Wide wide;
  const Json j = toJson(wide);
  ASSERT_EQ(j.size(), 45u);
  // Key and value both follow the position: the ninth member must be f09 with value 9 and the
  // tenth f10 with value 10. A swapped or skipped field shows up at once.
  int expected = 1;
  for (const auto& [key, value] : j.items()) {
    EXPECT_EQ(key, (expected < 10 ? "f0" : "f") + std::to_string(expected));
    EXPECT_EQ(value, expected);
    ++expected;
  }
  // Clears the last field first, so that 99 can only come from the read below.
  wide.f45 = 0;
  fromJson(parse(R"({"f45":99})"), wide);
  EXPECT_EQ(wide.f45, 99);
}

// Each case reads one JSON text into a default record and shows one member of the
// result as written back ("<absent>" when it is left out).
TEST(JsonRecordTest, ReadsTolerantly) {
  struct Case {
    const char* json;
    const char* key;
    const char* written;
  };
  // The number 9007199254740993 is 2^53 + 1, which a double can't hold, so it reveals any detour
  // through floating point. In data, 255 and -1 are the same byte and both show as -1. A null
  // element becomes an empty string in tags and 0 in numbers, but stays null in files, whose
  // elements are optional. An unknown color name leaves the optional color absent, while
  // plainColor keeps its default GREEN. The key isDefault is ignored because the member is called
  // default.
  const Case cases[] = {
      {R"({"small":"12"})", "small", "12"},
      {R"({"small":"-12"})", "small", "-12"},
      {R"({"small":"+12"})", "small", "12"},
      {R"({"small":12.0})", "small", "12"},
      {R"({"small":"12.0"})", "small", "12"},
      {R"({"small":1e2})", "small", "100"},
      {R"({"small":-2147483648})", "small", "-2147483648"},
      {R"({"big":9007199254740993})", "big", "9007199254740993"},
      {R"({"big":"9007199254740993"})", "big", "9007199254740993"},
      {R"({"big":-9223372036854775808})", "big", "-9223372036854775808"},
      {R"({"counter":"18446744073709551615"})", "counter", "18446744073709551615"},
      {R"({"text":123})", "text", R"("123")"},
      {R"({"text":12345678901234567890})", "text", R"("12345678901234567890")"},
      {R"({"text":-5})", "text", R"("-5")"},
      {R"({"text":1.5})", "text", R"("1.5")"},
      {R"({"text":true})", "text", R"("true")"},
      {R"({"text":""})", "text", R"("")"},
      {R"({"flag":"TRUE"})", "flag", "true"},
      {R"({"flag":"tRuE"})", "flag", "true"},
      {R"({"flag":"yes"})", "flag", "false"},
      {R"({"flag":true})", "flag", "true"},
      {R"({"ratio":"2.5"})", "ratio", "2.5"},
      {R"({"ratio":3})", "ratio", "3.0"},
      {R"({"ratio":-1e-4})", "ratio", "-1.0E-4"},
      {R"({"color":"RED"})", "color", R"("RED")"},
      {R"({"color":"dark-blue"})", "color", R"("dark-blue")"},
      {R"({"color":"DARK_BLUE"})", "color", "<absent>"},
      {R"({"color":"red"})", "color", "<absent>"},
      {R"({"color":"PURPLE"})", "color", "<absent>"},
      {R"({"color":2})", "color", "<absent>"},
      {R"({"plainColor":"PURPLE"})", "plainColor", R"("GREEN")"},
      {R"({"unknown":{"deep":[1,2]},"small":3})", "small", "3"},
      {R"({"small":null})", "small", "7"},
      {R"({"text":null})", "text", R"("dflt")"},
      {R"({"file":null})", "file", "<absent>"},
      {R"({"raw":null})", "raw", "<absent>"},
      {R"({})", "small", "7"},
      {R"({"tags":["a",null,"b"]})", "tags", R"(["a","","b"])"},
      {R"({"tags":[1,false]})", "tags", R"(["1","false"])"},
      {R"({"numbers":[1,"2",3.0,null]})", "numbers", "[1,2,3,0]"},
      {R"({"files":[null,{"fileName":"f","x":1}]})", "files", R"([null,{"fileName":"f"}])"},
      {R"({"data":[1,-1,255,128,-128,"7"]})", "data", "[1,-1,-1,-128,-128,7]"},
      {R"({"maybeData":[]})", "maybeData", "[]"},
      {R"({"attrs":{"b":"2","a":1,"c":null}})", "attrs", R"({"b":"2","a":"1","c":""})"},
      {R"({"params":{"k":["v"],"e":[]}})", "params", R"({"k":["v"],"e":[]})"},
      {R"({"raw":{"any":[1,{"x":null}],"n":9007199254740993}})", "raw",
       R"({"any":[1,{"x":null}],"n":9007199254740993})"},
      {R"({"raw":"just text"})", "raw", R"("just text")"},
      {R"({"default":true})", "default", "true"},
      {R"({"isDefault":true})", "default", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Everything e;
    fromJson(parse(c.json), e);
    const Json written = toJson(e);
    // The contains check must come first, because operator[] on a const Json may not be used with
    // a key that is missing.
    const std::string shown = written.contains(c.key) ? writePlain(written[c.key]) : "<absent>";
    EXPECT_EQ(shown, c.written);
  }
}

TEST(JsonRecordTest, ValuesOfTheWrongShapeNameTheirPath) {
  struct Case {
    const char* json;
    const char* path;
  };
  // The limits are tested one step outside: -2147483649 for 32 bits, 9223372036854775808 for 64
  // bits, 256 and -129 for a byte. Unlike in tags and numbers, a null element in data is an error.
  // Paths count list elements from 0, so the second tag is $.tags[1], and a wrong top-level value
  // is reported at $ alone.
  const Case cases[] = {
      {R"({"small":1.5})", "$.small"},
      {R"({"small":3000000000})", "$.small"},
      {R"({"small":-2147483649})", "$.small"},
      {R"({"small":"12abc"})", "$.small"},
      {R"({"small":"1.5"})", "$.small"},
      {R"({"small":" "})", "$.small"},
      {R"({"small":true})", "$.small"},
      {R"({"small":[1]})", "$.small"},
      {R"({"big":9223372036854775808})", "$.big"},
      {R"({"big":1e19})", "$.big"},
      {R"({"counter":-1})", "$.counter"},
      {R"({"text":{}})", "$.text"},
      {R"({"text":[1]})", "$.text"},
      {R"({"flag":1})", "$.flag"},
      {R"({"flag":{}})", "$.flag"},
      {R"({"ratio":"abc"})", "$.ratio"},
      {R"({"ratio":"NaN"})", "$.ratio"},
      {R"({"ratio":false})", "$.ratio"},
      {R"({"color":true})", "$.color"},
      {R"({"color":{}})", "$.color"},
      {R"({"tags":"a"})", "$.tags"},
      {R"({"tags":{"a":1}})", "$.tags"},
      {R"({"tags":["a",{}]})", "$.tags[1]"},
      {R"({"data":"AAE="})", "$.data"},
      {R"({"data":[1,"x"]})", "$.data[1]"},
      {R"({"data":[256]})", "$.data[0]"},
      {R"({"data":[-129]})", "$.data[0]"},
      {R"({"data":[0.5]})", "$.data[0]"},
      {R"({"data":[null]})", "$.data[0]"},
      {R"({"attrs":[]})", "$.attrs"},
      {R"({"attrs":{"k":[1]}})", "$.attrs.k"},
      {R"({"params":{"k":"v"}})", "$.params.k"},
      {R"({"file":"f"})", "$.file"},
      {R"({"file":{"fileName":{}}})", "$.file.fileName"},
      {R"({"files":[{"filePath":[]}]})", "$.files[0].filePath"},
      {R"([1])", "$"},
      {R"("text")", "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Everything e;
    try {
      fromJson(parse(c.json), e);
      // Reached only when nothing was thrown. The failure is recorded without ending the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const JsonError& error) {
      EXPECT_EQ(error.path(), c.path);
      EXPECT_TRUE(std::string(error.what()).starts_with("Expected ")) << error.what();
      // Compares the characters, not the pointers. Reading errors carry this kind, while the
      // refused ratio further down is reported with another one.
      EXPECT_STREQ(error.kind(), "JsonSyntaxException");
    }
  }
}

TEST(JsonRecordTest, ErrorTextSaysWhatWasExpectedAndFound) {
  // Both returns build a std::string, since a lambda with a deduced return type needs the same
  // type in each of them.
  auto message = [](const char* json) {
    try {
      fromJson<Everything>(parse(json));
    } catch (const JsonError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // The wording has two forms: 1.5 is the wrong sort of number, while 3000000000 is a whole number
  // that doesn't fit and gets the extra out of range part. The path comes last.
  EXPECT_EQ(message(R"({"small":1.5})"), "Expected a 32-bit integer but found 1.5 at $.small");
  EXPECT_EQ(message(R"({"small":3000000000})"),
            "Expected a 32-bit integer but found 3000000000, which is out of range at $.small");
  EXPECT_EQ(message(R"({"file":{"fileName":[]}})"),
            "Expected a string but found an array at $.file.fileName");
  EXPECT_EQ(message(R"({"tags":"abc"})"), "Expected an array but found the string \"abc\" at $.tags");
  EXPECT_EQ(message(R"({"color":false})"), "Expected a Color name but found false at $.color");
}

// Reading merges into the record. Only members present in the text are touched, and a null empties
// an optional such as color.
TEST(JsonRecordTest, MissingMembersKeepWhatTheRecordHolds) {
  Everything e = filled();
  const Everything before = e;
  fromJson(parse(R"({"small":5,"color":null})"), e);
  EXPECT_EQ(e.small, 5);
  EXPECT_FALSE(e.color.has_value());
  // Puts back the two fields that were meant to change, so comparing the whole records proves that
  // nothing else did.
  e.small = before.small;
  e.color = before.color;
  EXPECT_EQ(e, before);

  fromJson(Json(), e);  // null: nothing to read
  EXPECT_EQ(e, before);
}

// Blank text and null give no record, but {} gives a record with its defaults. Text that is cut
// short, or has a second value after the first, throws.
TEST(JsonRecordTest, ReadRecordTreatsBlankAndNullAsNothing) {
  for (const char* text : {"", "   ", " \n\t ", "null", " null "}) {
    EXPECT_FALSE(readRecord<FileDesc>(text).has_value()) << '"' << text << '"';
  }
  EXPECT_EQ(readRecord<FileDesc>("{}"), FileDesc{});
  EXPECT_EQ(readRecord<std::vector<int32_t>>("[1,2]"), (std::vector<int32_t>{1, 2}));
  EXPECT_THROW(readRecord<FileDesc>("{"), JsonError);
  EXPECT_THROW(readRecord<FileDesc>("{} {}"), JsonError);
}

TEST(JsonRecordTest, LargeIntegersSurviveExactly) {
  for (int64_t v : {int64_t{9007199254740993}, int64_t{-9007199254740993},
                    std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    Everything e;
    e.big = v;
    const std::string text = toText(e);
    // The trailing comma makes the match cover the whole number, so extra digits would not pass.
    // It works because ratio is always written after big.
    EXPECT_NE(text.find("\"big\":" + std::to_string(v) + ","), std::string::npos) << text;
    EXPECT_EQ(readRecord<Everything>(text)->big, v);
  }
}

TEST(JsonRecordTest, NumbersWithoutJsonFormAreRefused) {
  // JSON has no way to write NaN or the infinities, so the writer must throw instead of printing
  // something a reader would reject.
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    Everything e;
    e.ratio = v;
    try {
      (void)toJson(e);
      ADD_FAILURE() << "no error for " << v;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.path(), "$.ratio");
      EXPECT_STREQ(error.kind(), "IllegalArgumentException");
    }
  }
  Everything e;
  e.raw = Json::parse(R"({"a":[0]})");
  // The NaN is put into the tree after parsing, because no JSON text could produce it. The
  // expected path shows that the check goes down into the free-form raw value and names the exact
  // element.
  e.raw["a"][0] = std::nan("");
  try {
    (void)toText(e);
    ADD_FAILURE() << "no error";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.path(), "$.raw.a[0]");
  }
}

TEST(JsonRecordTest, UndeclaredEnumValueIsRefused) {
  Everything e;
  // No declared Color has this value, so there is no name to write. enumName answers with an empty
  // string for it, but writing must throw.
  e.plainColor = static_cast<Color>(42);
  EXPECT_THROW((void)toJson(e), JsonError);
}

// Lookup by name is exact, including case, and uses the written name: dark-blue is found and green
// is not. enumValues is expected to list RED, GREEN and DARK_BLUE in that order.
TEST(JsonRecordTest, EnumNames) {
  EXPECT_EQ(enumName(Color::RED), "RED");
  EXPECT_EQ(enumName(Color::DARK_BLUE), "dark-blue");
  EXPECT_EQ(enumName(static_cast<Color>(42)), "");
  EXPECT_EQ(enumFromName<Color>("GREEN"), Color::GREEN);
  EXPECT_EQ(enumFromName<Color>("dark-blue"), Color::DARK_BLUE);
  EXPECT_EQ(enumFromName<Color>("green"), std::nullopt);
  EXPECT_EQ(enumFromName<Color>(""), std::nullopt);
  EXPECT_EQ(enumValues<Color>(), (std::vector<Color>{Color::RED, Color::GREEN, Color::DARK_BLUE}));
  static_assert(NamedEnum<Color>);
  static_assert(Record<Everything> && Record<sample::Leaf> && Record<sample::Empty>);
  static_assert(!Record<std::string> && !Record<Json>);
}

TEST(JsonRecordTest, ContainersAtTopLevel) {
  const StringMap<std::optional<int64_t>> m{{"b", 1}, {"a", std::nullopt}, {"c", 3}};
  // An entry without a value is dropped from a map, but stays as null in a list, where removing it
  // would shift the later elements.
  EXPECT_EQ(writePlain(toJson(m)), R"({"b":1,"c":3})");
  const std::vector<std::optional<int32_t>> v{1, std::nullopt, 3};
  EXPECT_EQ(writePlain(toJson(v)), "[1,null,3]");
  EXPECT_EQ(fromJson<std::vector<std::optional<int32_t>>>(parse("[1,null,3]")), v);
  using Sorted = std::map<std::string, Color>;
  // std::map sorts by key, so x is written before y although y was given first.
  const Sorted sorted{{"y", Color::RED}, {"x", Color::GREEN}};
  EXPECT_EQ(writePlain(toJson(sorted)), R"({"x":"GREEN","y":"RED"})");
  EXPECT_EQ(fromJson<Sorted>(parse(R"({"y":"RED","x":"GREEN"})")), sorted);
}

}  // namespace
}  // namespace nivra::json
