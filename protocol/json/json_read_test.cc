// The text reader against the tree walk: every text read both ways must give the
// same value, or fail with the same error text.
#include "protocol/json/json_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/json/json_read_compare.h"
#include "protocol/json/json_record.h"
#include "protocol/json/json_test_records.h"

namespace nivra::json {
namespace {

using sample::Color;

using testing::Outcomes;
using testing::outcome;
using testing::shown;

// Both readers of both kinds; returns the number of differences.
template <class T>
int compare(const std::string& text) {
  // Each outcome is text, so a value on one side and an error on the other differ just as two
  // unequal values do. EXPECT, unlike ASSERT, lets the readRecord pair run even after the fromText
  // pair has differed.
  const Outcomes document = testing::documentBothWays<T>(text);
  EXPECT_EQ(document.viaText, document.viaTree) << "fromText of: " << text;
  const Outcomes record = testing::recordBothWays<T>(text);
  EXPECT_EQ(record.viaText, record.viaTree) << "readRecord of: " << text;
  // EXPECT_EQ hands back no result, so the comparisons are made again to be counted: 0 when both
  // pairs agree, 2 when neither does.
  return (document.viaText != document.viaTree) + (record.viaText != record.viaTree);
}

// Stands for the type a text is read into, as a run-time value, because one list of cases cannot
// hold template arguments. compareAs turns the value back into a type.
enum class As { Everything, Outer, Twice, Numbers, Map, Color, Raw, Bytes, SignedBytes, Tree };

// No expected result is kept with a text: the tree walk supplies it when the case runs.
struct Case {
  As as;
  std::string text;
};

// A new enumerator needs its own case here, since this is where it gets its type.
int compareAs(As as, const std::string& text) {
  switch (as) {
    case As::Everything: return compare<sample::Everything>(text);
    case As::Outer: return compare<sample::Outer>(text);
    case As::Twice: return compare<sample::Twice>(text);
    case As::Numbers: return compare<std::vector<std::optional<int32_t>>>(text);
    case As::Map: return compare<StringMap<std::string>>(text);
    case As::Color: return compare<Color>(text);
    case As::Raw: return compare<Json>(text);
    case As::Bytes: return compare<Bytes>(text);
    case As::SignedBytes: return compare<std::vector<int8_t>>(text);
    case As::Tree: return compare<sample::Category>(text);
  }
  // Each enumerator returns above, so only a value outside them gets here. It counts as one
  // difference, which makes the total in CutAndDamagedTextsFailAlike fail.
  return 1;
}

// Arrays inside one another with the innermost empty: nested(2) is [[]].
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The list is built once, on the first call, and returned by reference, so both tests that walk it
// see the same cases.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    auto e = [&](std::string text) { c.push_back({As::Everything, std::move(text)}); };
    auto o = [&](std::string text) { c.push_back({As::Outer, std::move(text)}); };
    // Tolerances.
    for (const char* t : {
             R"({"small":"12"})", R"({"small":"-12"})", R"({"small":"+12"})", R"({"small":12.0})",
             R"({"small":"12.0"})", R"({"small":1e2})", R"({"small":-2147483648})",
             R"({"small":" 12 "})", R"({"big":9007199254740993})", R"({"big":"9007199254740993"})",
             R"({"big":-9223372036854775808})", R"({"counter":"18446744073709551615"})",
             R"({"counter":"+5"})", R"({"counter":5.0})", R"({"text":123})",
             R"({"text":12345678901234567890})", R"({"text":-5})", R"({"text":1.5})",
             R"({"text":1e3})", R"({"text":-0.0})", R"({"text":true})", R"({"text":""})",
             R"({"flag":"TRUE"})", R"({"flag":"tRuE"})", R"({"flag":"yes"})", R"({"flag":true})",
             R"({"ratio":"2.5"})", R"({"ratio":3})", R"({"ratio":-1e-4})", R"({"ratio":" -2.5e1 "})",
             R"({"ratio":18446744073709551615})", R"({"color":"RED"})", R"({"color":"dark-blue"})",
             R"({"color":"DARK_BLUE"})", R"({"color":"red"})", R"({"color":"PURPLE"})",
             R"({"color":2})", R"({"color":2.5})", R"({"plainColor":"PURPLE"})",
             R"({"unknown":{"deep":[1,2]},"small":3})", R"({"small":null})", R"({"text":null})",
             R"({"file":null})", R"({"raw":null})", R"({})", R"({"tags":["a",null,"b"]})",
             R"({"tags":[1,false]})", R"({"numbers":[1,"2",3.0,null]})",
             R"({"files":[null,{"fileName":"f","x":1}]})",
             R"({"data":[1,-1,255,128,-128,"7",12.0,"-3"]})", R"({"maybeData":[]})",
             R"({"data":[0,-0,1,99,100,255,-128,-1]})", R"({"data":[ 1 , 2 ,\n3\t]})",
             R"({"data":[]})", R"({"data":[ ]})", R"({"data":[1e2]})", R"({"data":[01]})",
             R"({"data":[1,]})", R"({"data":[1 2]})", R"({"data":[-]})", R"({"data":[1000]})",
             R"({"data":[-1000]})", R"({"maybeData":[7,8,9]})",
             R"({"maybeData":null})", R"({"attrs":{"b":"2","a":1,"c":null}})",
             R"({"params":{"k":["v"],"e":[]}})",
             R"({"raw":{"any":[1,{"x":null}],"n":9007199254740993}})", R"({"raw":"just text"})",
             R"({"raw":[18446744073709551615,-0,-0.0,1e-400,1E2]})", R"({"default":true})",
             R"({"isDefault":true})", " \t\r\n{ \"small\" : 4 , \"text\" : \"x\" }\n",
             "\xEF\xBB\xBF{\"small\":4}", "\"text\"", "[1]", "null", " null ", "", "   "}) {
      e(t);
    }
    // The record written in full, and text repaired on the way in.
    e(R"({"text":"hi","flag":true,"small":-3,"big":-9223372036854775808,"ratio":7.0,)"
      R"("color":"dark-blue","plainColor":"RED","tags":["x","y"],"numbers":[],)"
      R"("data":[0,127,-128,-1],"maybeData":[1],"attrs":{"z":"1","a":"2"},)"
      R"("params":{"q":["1","2"]},"file":{"fileName":"n"},"files":[null,{"filePath":"/p"}],)"
      R"("raw":{"k":[1,null,{"m":2.5}]},"counter":18446744073709551615,"default":true})");
    for (const char* t : {"{\"text\":\"a\xff" "b\"}", R"({"text":"\ud83d\ude00"})",
                          R"({"text":"x\ud800y"})", R"({"text":"x\udc00"})",
                          R"({"text":"\ud800\ud800\udc00"})", R"({"text":"\\ud800"})",
                          R"({"text":"\u0041\n\/"})", "{\"text\":\"raw\ttab\x01\n\"}",
                          "{\"te\xc3\":1,\"text\":\"\xe2\x80\"}", "{\"raw\":{\"k\xff\":\"v\xfe\"}}",
                          "{\"bad\xff\":[1,\n x]}", R"({"text":"\u00e9\u4e2d\u2028"})"}) {
      e(t);
    }
    // Values of the wrong shape, and which of several is reported.
    for (const char* t : {
             R"({"small":1.5})", R"({"small":3000000000})", R"({"small":-2147483649})",
             R"({"small":"12abc"})", R"({"small":"1.5"})", R"({"small":" "})", R"({"small":true})",
             R"({"small":[1]})", R"({"small":{"a":[1,{}]}})", R"({"big":9223372036854775808})",
             R"({"big":1e19})", R"({"big":"1e19"})", R"({"counter":-1})", R"({"counter":"-1"})",
             R"({"counter":1.5})", R"({"text":{}})", R"({"text":[1]})", R"({"flag":1})",
             R"({"flag":{}})", R"({"ratio":"abc"})", R"({"ratio":"NaN"})", R"({"ratio":"1e999"})",
             R"({"ratio":false})", R"({"color":true})", R"({"color":{}})", R"({"tags":"a"})",
             R"({"tags":"a very long string that goes on past forty characters \u00e9\u00e9"})",
             R"({"tags":{"a":1}})", R"({"tags":["a",{}]})", R"({"data":"AAE="})",
             R"({"data":[1,"x"]})", R"({"data":[256]})", R"({"data":[-129]})", R"({"data":[0.5]})",
             R"({"data":[null]})", R"({"data":[1,[],{}]})", R"({"attrs":[]})",
             R"({"attrs":{"k":[1]}})", R"({"params":{"k":"v"}})", R"({"file":"f"})",
             R"({"file":{"fileName":{}}})", R"({"files":[{"filePath":[]}]})", R"([1])",
             R"("text")", R"(12)", R"(true)", R"({"tags":"a","small":1.5})",
             R"({"file":{"filePath":[],"fileName":{}}})", R"({"tags":[{},[]],"flag":{}})",
             R"({"attrs":{"x":[],"y":{}}})", R"({"files":[{"fileName":[]},{"fileName":{}}]})",
             R"({"counter":-1,"default":[],"raw":1,"small":"x"})"}) {
      // With two misfits in a text, it is not enough that both readers fail: the error text
      // carries the path, so both must pick the same misfit.
      e(t);
    }
    // Malformed text, alone and after a value of the wrong shape.
    for (const char* t : {
             "{", R"({"a": tru})", R"({"a":{"b":[1,2,x]}})", R"({"a" 1})", R"({"a":1 "b":2})",
             "[1,]", "[1 2]", R"({"a":1,})", "{} x", "// note\n{}", "{'a':1}", "{a:1}", "[NaN]",
             "[Infinity]", "[0,01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[1e400]",
             R"(["\x"])", R"(["\u12"])", R"(["open)", "nul", "True", "{\n  \"a\": [1,\n    \u00e9x]}",
             "[\"\U0001F600\", x]", "[1] 2", R"({"small":1.5,"x":tru})", R"({"small":1.5} x)",
             R"({"tags":"a","small":nul})", R"({"file":{"fileName":[]},"file":)",
             R"({"small":[1,2,)", R"({"data":[1,2,300,)", R"({"small":"\q"})",
             R"({"text":"ok"}})", R"({"small":1.5,"small":})", R"({"small": - })",
             R"({"x":[1e400],"small":1.5})", R"({"small":1.5,"x":[1e400]})"}) {
      // The tree walk parses the whole text before it looks at a field, so for {"small":1.5} x it
      // reports the trailing x and not the 1.5. The text reader comes upon the 1.5 first and must
      // still end with the same error.
      e(t);
    }
    // Nesting at and past the limit, in an unknown member, a raw value and a field.
    for (size_t depth : {510, 511, 512}) {
      // The object around the arrays adds a level, so 510, 511 and 512 arrays make 511, 512 and
      // 513 levels in all.
      e("{\"unknown\":" + nested(depth) + "}");
      e("{\"raw\":" + nested(depth) + "}");
      // An array inside "tags" is already a misfit, as is 1.5. Past the limit the nesting error
      // must win over both, since the tree walk fails in parse() before any field is read.
      e("{\"tags\":" + nested(depth) + ",\"small\":1.5}");
      e("{\"small\":1.5,\"unknown\":" + nested(depth) + "}");
    }
    // Far past the limit and with no bracket closed, so the readers must agree on which error
    // comes first.
    e("{\"unknown\":" + std::string(100000, '[') + "}");
    // Repeated member names.
    for (const char* t : {
             R"({"small":5,"small":null})", R"({"small":5,"small":6})", R"({"small":1.5,"small":2})",
             R"({"small":2,"small":1.5})", R"({"plainColor":"RED","plainColor":"PURPLE"})",
             R"({"color":"RED","color":"PURPLE"})", R"({"text":"a","text":null})",
             R"({"file":{"fileName":"a"},"file":{"filePath":"b"}})", R"({"file":{"x":1},"file":null})",
             R"({"tags":["a"],"tags":"b"})", R"({"tags":"b","tags":["a"]})",
             R"({"attrs":{"a":"1","a":"2","b":"3"}})", R"({"attrs":{"a":[],"a":"2"}})",
             R"({"attrs":{"a":"1","b":[],"a":{}}})", R"({"attrs":{"a":"1","b":[],"a":"2"}})",
             R"({"attrs":{"b":[],"a":"1","b":"2"}})", R"({"attrs":{"a":1,"a":null}})",
             R"({"raw":{"a":1,"b":2,"a":3}})", R"({"files":[{"fileName":"a","fileName":"b"}]})",
             R"({"small":1,"small":2,"small":"x","tags":{}})", R"({"small":1,"small":2,"x":tru})",
             R"({"unknown":1,"unknown":{"a":1,"a":2},"small":3})"}) {
      // Only the last value counts, for good or ill: {"small":1.5,"small":2} reads as 2,
      // {"small":2,"small":1.5} fails, and {"small":5,"small":null} leaves the value of a fresh
      // record, not 5.
      e(t);
    }
    for (const char* t : {
             R"({"inner":{"a":"x"}})", R"({"inner":{"a":"x"},"inner":{"n":2}})",
             R"({"inner":{"n":2},"inner":null})", R"({"inner":{"color":"BLUE"}})",
             R"({"inner":{"color":"GREEN"},"inner":{"color":"BLUE"}})",
             R"({"inner":{"a":"x","a":[]},"small":"y"})", R"({"inner":{"a":[],"a":"x"}})",
             R"({"maybe":{"a":"x"},"maybe":{"n":2}})", R"({"maybe":{"n":1,"n":null}})",
             R"({"list":[{"a":"1","a":"2"},{"n":1,"n":null},{"n":[]}]})",
             R"({"list":[{"n":[],"n":3}],"list":[{"n":1}]})", R"({"list":[{"n":[]}],"list":[]})",
             R"({"counts":{"a":1,"b":2,"a":3}})", R"({"counts":{"a":"x","a":1}})",
             R"({"counts":{"a":1,"b":"x","a":"y"}})", R"({"counts":{"b":"x","a":"y"}})",
             R"({"byName":{"k":{"a":"1"},"k":{"n":5}}})", R"({"byName":{"k":{"n":1,"n":2}}})",
             R"({"byName":{"k":{"n":"x"},"j":{"n":[]},"k":{}}})",
             R"({"holes":[null,{"a":"h","a":"i"},null]})",
             R"({"small":1.5,"inner":{"n":[]},"inner":{"n":2}})",
             R"({"inner":{"inner":1,"n":2},"list":[{"a":{},"n":{}}]})",
             R"({"inner":{"n":1},"small":2,"inner":{"a":"x","a":"y"},"small":3})"}) {
      // A repeated "inner" must not merge with the one before it, although a plain nested record
      // is otherwise read into the record already there.
      o(t);
    }
    // For Twice, shown() prints the number and text fields directly instead of going through
    // toJson.
    for (const char* t : {R"({"k":5})", R"({"k":"x"})", R"({"k":5,"k":"6"})", R"({"k":[]})"}) {
      c.push_back({As::Twice, t});
    }
    // Other top-level types.
    for (const char* t : {"[1,null,\"3\",4.0]", "[1,null,1.5,{}]", "[]", "null", "{}", "[1,[],2"}) {
      c.push_back({As::Numbers, t});
    }
    for (const char* t : {R"({"a":"1","b":2,"a":true})", R"({"a":[],"a":"x"})", "[]", "null"}) {
      c.push_back({As::Map, t});
    }
    // The entry points part ways on null: fromText gives back a T{}, while readRecord gives
    // nothing.
    for (const char* t : {R"("RED")", R"("PURPLE")", "2", "null", "[]", R"("dark-blue" x)"}) {
      c.push_back({As::Color, t});
    }
    // The 23-digit number is too large for any 64-bit integer, so both readers must settle on the
    // same other form for it.
    for (const char* t : {R"({"a":1,"a":{"b":2,"b":[3]}})", "[1,{},\"x\",null,true]", "null",
                          "12345678901234567890123", "-0", "{\"a\":[1,]}"}) {
      c.push_back({As::Raw, t});
    }
    // 255 and -1 end up as the same byte, and both are written back as -1; 256 is out of range.
    for (const char* t : {"[0,1,-1,127,-128,255]", "[\"1\",1.0,null]", "[256]", "{}", "[1,2"}) {
      c.push_back({As::Bytes, t});
      c.push_back({As::SignedBytes, t});
    }
    // A record nesting itself as deep as the text may go, and one level more.
    for (size_t levels : {256, 257}) {
      std::string deep;
      // Each level opens an object and an array, so 256 levels nest 512 deep and 257 nest 514.
      for (size_t i = 0; i < levels; ++i) deep += R"({"name":"n","children":[)";
      for (size_t i = 0; i < levels; ++i) deep += "]}";
      c.push_back({As::Tree, deep});
    }
    c.push_back({As::Tree, R"({"name":"a","children":[{"name":"b","name":"c","children":[]}]})"});
    return c;
  }();
  return all;
}

TEST(JsonReadTest, TextAndTreeGiveTheSameValueOrError) {
  // The count is dropped here because compare reports each difference through its own EXPECT_EQ.
  for (const Case& c : cases()) compareAs(c.as, c.text);
}

// Every prefix of every case, and every case with one byte left out: malformed
// text at every place, after and before values of the wrong shape.
TEST(JsonReadTest, CutAndDamagedTextsFailAlike) {
  // Shared by all cases, so that a broken reader does not flood the output. One pass of the inner
  // loop adds at most 4, so the total ends at 23 or less.
  int differences = 0;
  for (const Case& c : cases()) {
    // The work grows with the square of the length: a text of 400 bytes already gives 800 damaged
    // ones. This also leaves out the deeply nested cases.
    if (c.text.size() > 400) continue;
    // n stops short of the full length, as the whole text is compared in the test above.
    for (size_t n = 0; n < c.text.size() && differences < 20; ++n) {
      differences += compareAs(c.as, c.text.substr(0, n));
      // For "[1]" and n = 1 the two texts are "[" and "[]". Bytes are dropped, not characters, so
      // a UTF-8 sequence may be left broken.
      differences += compareAs(c.as, c.text.substr(0, n) + c.text.substr(n + 1));
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(JsonReadTest, ErrorsFromTextNameTheirPlace) {
  // Comparing the readers cannot show that a message is right, as both could be wrong alike, so
  // the exact wording is fixed here.
  auto message = [](const std::string& text) {
    return outcome([&] { return shown(fromText<sample::Everything>(text)); });
  };
  // "tags" is the earlier misfit in the text, yet "small" is reported: among fields, declaration
  // order decides.
  EXPECT_EQ(message(R"({"tags":"a","small":1.5})"),
            "error JsonSyntaxException: Expected a 32-bit integer but found 1.5 at $.small");
  // Among elements of one array, text order decides, so index 0 is named.
  EXPECT_EQ(message(R"({"files":[{"fileName":[]},{"fileName":{}}]})"),
            "error JsonSyntaxException: Expected a string but found an array at $.files[0].fileName");
  // The malformed tru wins over the earlier 1.5. Its t is the 18th character, after 13 up to the
  // comma and 4 for "x" and its colon.
  EXPECT_EQ(message(R"({"small":1.5,"x":tru})"),
            "error JsonSyntaxException: Malformed JSON (line 1, column 18): expected a value but "
            "found 't' at $.x");
  EXPECT_EQ(message(R"({"small":1.5,"small":2})"), message(R"({"small":2})"));
  // readRecord would give nothing for the empty text; fromText treats it as malformed.
  EXPECT_EQ(outcome([] { return shown(fromText<sample::Everything>("")); }),
            "error JsonSyntaxException: Malformed JSON (line 1, column 1): expected a value but "
            "found the end of the text at $");
}

TEST(JsonReadTest, RepeatedMembersCountWithTheirLastValue) {
  const auto outer = fromText<sample::Outer>(
      R"({"inner":{"a":"x"},"small":1,"inner":{"n":2},"small":3,"list":[{"a":"p","a":"q"}]})");
  EXPECT_EQ(outer.inner.a, "preset");  // the first "inner" counts for nothing
  EXPECT_EQ(outer.inner.n, 2);
  // Neither "inner" sets a color, so this is the value a fresh record holds.
  EXPECT_EQ(outer.inner.color, Color::RED);
  EXPECT_EQ(outer.small, 3);
  // ASSERT stops the test here, because list[0] below needs an element.
  ASSERT_EQ(outer.list.size(), 1u);
  EXPECT_EQ(outer.list[0].a, "q");
}

TEST(JsonReadTest, UnknownMembersAndByteArraysBuildNoTree) {
  // Deep and wide unknown members are checked and passed over.
  std::string wide = "{\"unknown\":[";
  // Each pass leaves a trailing comma, which the {} added afterwards turns into valid JSON.
  for (int i = 0; i < 100000; ++i) wide += "[],";
  wide += "{}],\"small\":3}";
  EXPECT_EQ(fromText<sample::Everything>(wide).small, 3);
  // 511 arrays and the object make 512 levels, the deepest that is read; one more array throws.
  EXPECT_EQ(readRecord<sample::Everything>("{\"unknown\":" + nested(511) + ",\"small\":3}")->small, 3);
  EXPECT_THROW(readRecord<sample::Everything>("{\"unknown\":" + nested(512) + "}"), JsonError);

  Bytes bytes(1 << 16);
  // The cast keeps the product modulo 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, every byte
  // value occurs, including those written as negative numbers.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  sample::Everything e;
  e.data = bytes;
  // The bytes go out as signed numbers and must come back as the same unsigned ones.
  EXPECT_EQ(readRecord<sample::Everything>(toText(e))->data, bytes);
}

}  // namespace
}  // namespace nivra::json
