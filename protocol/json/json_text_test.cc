/*
 * Pins down the exact text of the three writers and what parse() accepts, repairs or refuses. Most
 * tests run a table of cases, each giving an input and the text, value or error path it must
 * produce. Writers and parser are also run against each other, so a change to one that the other
 * does not follow shows up as a failed round trip. The later tests cover error positions, the
 * nesting limit and bodies of a megabyte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/json/json_record.h"

namespace nivra::json {
namespace {

TEST(JsonTextTest, StringEscapes) {
  struct Case {
    std::string in;
    const char* plain;
    const char* htmlSafe;
  };
  const Case cases[] = {
      {"plain", R"("plain")", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")", R"("\u000b\u001b")"},
      {"\x7f", "\"\x7f\"", "\"\x7f\""},
      {"<a href='x'>&amp;=", R"("<a href='x'>&amp;=")",
       R"("\u003ca href\u003d\u0027x\u0027\u003e\u0026amp;\u003d")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")", R"("line\u2028para\u2029end")"},
      {"\u2027\u202a\u20ac", "\"\u2027\u202a\u20ac\"", "\"\u2027\u202a\u20ac\""},
      {"\xe2\x80", "\"\xef\xbf\xbd\"", "\"\xef\xbf\xbd\""},
      {"caf\u00e9 \U0001F600 \u4e2d", "\"caf\u00e9 \U0001F600 \u4e2d\"", "\"caf\u00e9 \U0001F600 \u4e2d\""},
      {"bad\xff\xfe" "byte", "\"bad\xef\xbf\xbd\xef\xbf\xbd" "byte\"", "\"bad\xef\xbf\xbd\xef\xbf\xbd" "byte\""},
      {"", R"("")", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(writePlain(Json(c.in)), c.plain);
    // A lone string has no layout, so the pretty writer must give the same text as the plain one.
    EXPECT_EQ(writePretty(Json(c.in)), c.plain);
    EXPECT_EQ(writeHtmlSafe(Json(c.in)), c.htmlSafe);
  }
}

TEST(JsonTextTest, InvalidUtf8InKeysIsReplaced) {
  Json j = Json::object();
  // 0xC3 opens a two-byte sequence that never completes, so the key is repaired just as a string
  // value would be.
  j["k\xc3"] = 1;
  EXPECT_EQ(writePlain(j), "{\"k\xef\xbf\xbd\":1}");
}

TEST(JsonTextTest, EscapedTextParsesBackToTheSameTree) {
  Json j = Json::object();
  // Holds only valid UTF-8, since a repaired byte would not compare equal after the round trip.
  j["<k>"] = "\"\\\b\f\n\r\t\x01\x7f<>&='\u2028\u2029\u00e9\U0001F600";
  j["list"] = Json::array({1, -2, 3.25, true, nullptr, "x"});
  EXPECT_EQ(parse(writeHtmlSafe(j)), j);
  EXPECT_EQ(parse(writePlain(j)), j);
  EXPECT_EQ(parse(writePretty(j)), j);
}

TEST(JsonTextTest, Numbers) {
  struct Case {
    Json value;
    const char* text;
  };
  // A double with a whole value keeps its ".0", which lets the parser read it back as a double and
  // not as an integer.
  const Case cases[] = {
      {Json(7.0), "7.0"},
      {Json(-0.5), "-0.5"},
      {Json(1.7e12), "1.7E12"},
      {Json(1e-4), "1.0E-4"},
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writePlain(c.value), c.text);
    EXPECT_EQ(writeHtmlSafe(c.value), c.text);
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(writePlain(Json(bad)), JsonError);
  }
}

TEST(JsonTextTest, CompactAndPrettyLayout) {
  // The names are not in alphabetical order, so the comparisons also prove that objects keep their
  // members in the order of the text.
  const Json j = parse(R"({"name":"a<b","list":[1,2],"empty":[],"obj":{},"nested":{"x":null,"y":[{}]}})");
  EXPECT_EQ(writePlain(j), R"({"name":"a<b","list":[1,2],"empty":[],"obj":{},"nested":{"x":null,"y":[{}]}})");
  EXPECT_EQ(writeHtmlSafe(j),
            R"({"name":"a\u003cb","list":[1,2],"empty":[],"obj":{},"nested":{"x":null,"y":[{}]}})");
  // Pretty output uses the plain escaping, so '<' stays as it is, and empty containers close on
  // the line they open.
  EXPECT_EQ(writePretty(j),
            "{\n"
            "  \"name\": \"a<b\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"nested\": {\n"
            "    \"x\": null,\n"
            "    \"y\": [\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(writePretty(Json::array()), "[]");
  EXPECT_EQ(writePretty(Json(true)), "true");
}

TEST(JsonTextTest, ParseKeepsIntegersExact) {
  // The first number is 2^53 + 1, which a double cannot hold: a detour through double would give
  // 9007199254740992.
  const Json j = parse(R"([9007199254740993,-9223372036854775808,18446744073709551615,12.0,1e2])");
  EXPECT_TRUE(j[0].is_number_integer());
  EXPECT_EQ(j[0].get<int64_t>(), 9007199254740993);
  EXPECT_EQ(j[1].get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(j[2].is_number_unsigned());
  EXPECT_EQ(j[2].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(j[3].is_number_float());
  EXPECT_EQ(writePlain(j), "[9007199254740993,-9223372036854775808,18446744073709551615,12.0,100.0]");
  struct Case {
    const char* in;
    const char* out;
  };
  // Integers one step outside the 64-bit ranges become doubles. "-0" is an integer and loses its
  // sign, while "-0.0" keeps it. Numbers too small for a double become zero with their sign,
  // unlike 1e400, which is refused as malformed. A leading byte order mark is skipped.
  const Case cases[] = {
      {"[18446744073709551616]", "[1.8446744073709552E19]"},
      {"[-9223372036854775809]", "[-9.223372036854776E18]"},
      {"[-0]", "[0]"},
      {"[-0.0]", "[-0.0]"},
      {"[1E2,1e+2,1e-2,0.5e1]", "[100.0,100.0,0.01,5.0]"},
      {"[1e-400,-1e-400,0.0000e999]", "[0.0,-0.0,0.0]"},
      {" \t\r\n[ 1 , 2 ]\n", "[1,2]"},
      {"\xEF\xBB\xBF[1]", "[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writePlain(parse(c.in)), c.out) << c.in;
  }
}

TEST(JsonTextTest, ParseRepairsText) {
  struct Case {
    std::string in;
    std::string value;
  };
  const Case cases[] = {
      {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("x\ud800y")", "x\xef\xbf\xbdy"},
      {R"("x\udc00")", "x\xef\xbf\xbd"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\U00010000"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\u0041\n")", "A\n"},
      {"\"raw\ttab\x01\n\"", "raw\ttab\x01\n"},
      {"\"\x1f\\ud800\"", "\x1f\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse(c.in), Json(c.value));
  }
  // Member names get the same repair as values.
  EXPECT_EQ(parse(R"({"k":"\ud800","\udfff":1})"), parse("{\"k\":\"\xef\xbf\xbd\",\"\xef\xbf\xbd\":1}"));
}

TEST(JsonTextTest, RepeatedMemberNamesKeepTheLastValueAtTheFirstPlace) {
  EXPECT_EQ(writePlain(parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  std::string many = "{";
  // Forty distinct names, then k5 once more: the size must stay 40 and k5 must keep its sixth
  // place while taking the new value.
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += "\"k5\":\"last\"}";
  const Json j = parse(many);
  EXPECT_EQ(j.size(), 40u);
  EXPECT_EQ(j["k5"], "last");
  const auto& members = j.get_ref<const Json::object_t&>();
  EXPECT_EQ(members.begin()[0].first, "k0");
  EXPECT_EQ(members.begin()[5].first, "k5");
}

TEST(JsonTextTest, MalformedTextIsRefusedWithItsPath) {
  struct Case {
    const char* in;
    const char* path;
  };
  // The path names the value being read when the error is met. In "[1,]" a second element is due,
  // so it is $[1]; in "[1 2]" the first is complete, so it is the array itself. "[0,01]" also
  // gives $, because 0 is already a whole number and the 1 stands where a comma or bracket must
  // be. A member counts from the moment its name is read, hence $.a for a missing colon.
  const Case cases[] = {
      {"", "$"},
      {"   ", "$"},
      {"{", "$"},
      {R"({"a": tru})", "$.a"},
      {R"({"a":{"b":[1,2,x]}})", "$.a.b[2]"},
      {R"({"a" 1})", "$.a"},
      {R"({"a":1 "b":2})", "$"},
      {"[1,]", "$[1]"},
      {"[1 2]", "$"},
      {R"({"a":1,})", "$"},
      {"{} x", "$"},
      {"// note\n{}", "$"},
      {"{'a':1}", "$"},
      {"{a:1}", "$"},
      {"[NaN]", "$[0]"},
      {"[Infinity]", "$[0]"},
      {"[0,01]", "$"},
      {"[1.]", "$[0]"},
      {"[.5]", "$[0]"},
      {"[-]", "$[0]"},
      {"[1e]", "$[0]"},
      {"[+1]", "$[0]"},
      {"[1e400]", "$[0]"},
      {R"(["\x"])", "$[0]"},
      {R"(["\u12"])", "$[0]"},
      {R"(["open)", "$[0]"},
      {"nul", "$"},
      {"True", "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      parse(c.in);
      // Reached only when parse() returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const JsonError& error) {
      EXPECT_EQ(error.path(), c.path);
      EXPECT_TRUE(std::string(error.what()).starts_with("Malformed JSON (line ")) << error.what();
    }
  }
}

TEST(JsonTextTest, MalformedTextMessage) {
  auto message = [](std::string_view text) {
    try {
      parse(text);
    } catch (const JsonError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // The character is two bytes long, and the message reports the first of them, since it is not
  // printable ASCII.
  EXPECT_EQ(message("{\n  \"a\": [1,\n    \u00e9x]}"),
            "Malformed JSON (line 3, column 5): expected a value but found byte 0xc3 at $.a[1]");
  // The emoji counts as two columns, as in UTF-16: bracket 1, quote 2, emoji 3 and 4, quote 5,
  // comma 6, space 7, x 8.
  EXPECT_EQ(message("[\"\U0001F600\", x]"),
            "Malformed JSON (line 1, column 8): expected a value but found 'x' at $[1]");
  EXPECT_EQ(message("[1] 2"),
            "Malformed JSON (line 1, column 5): expected the end of the text but found '2' at $");
}

TEST(JsonTextTest, NestingIsLimited) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(parse(nested(kMaxDepth)));
  EXPECT_THROW(parse(nested(kMaxDepth + 1)), JsonError);
  // Far more open brackets than the limit must end in JsonError, not in recursion that exhausts
  // the stack.
  EXPECT_THROW(parse(std::string(100000, '[')), JsonError);
}

TEST(JsonTextTest, LargeBodies) {
  Bytes bytes(1 << 20);
  // As 7 is odd, every run of 256 elements takes each byte value once, so values from 128 up are
  // covered too.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const std::string text = writePlain(toJson(bytes));
  EXPECT_EQ(fromJson<Bytes>(parse(text)), bytes);
  const std::string big(1 << 20, 'x');
  // Nothing in the text needs escaping, so only the two quotes are added.
  EXPECT_EQ(writeHtmlSafe(Json(big)).size(), big.size() + 2);
}

}  // namespace
}  // namespace nivra::json
