/*
 * Pins the exact text of addresses, request bodies and error messages by calling the three
 * functions directly with literals, so no server is needed. Bodies are compared as whole strings,
 * which also fixes field order, escaping and number spelling. The date test changes the process's
 * time zone and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dataaccess/db_error.h"
#include "dataaccess/web_api_request.h"

namespace nivra::dao {
namespace {

TEST(WebApiAddressTest, BaseAddressAndVersion) {
  struct Case {
    const char* url;
    const char* base;
    bool http2;
  } cases[] = {
      {"jdbc:webapi://db.example:8443/api/query", "https://db.example:8443/api/query", false},
      {"jdbc:webapi://db.example:8443/q?supportHttp2=true", "https://db.example:8443/q", true},
      {"jdbc:webapi://db.example:8443/q?a=1&supportHttp2=true&b=2", "https://db.example:8443/q", true},
      {"jdbc:webapi://db.example:8443/q?SUPPORTHTTP2=TRUE", "https://db.example:8443/q", false},
      {"jdbc:webapi://db.example:8443/q?supportHttp2=false", "https://db.example:8443/q", false},
      {"jdbc:webapi://db.example/q", "https://db.example:-1/q", false},
      {"jdbc:webapi://db.example:8443/jdbc:x/q", "https://db.example:8443/x/q", false},
      {"jdbc:webapi://db.example:8443", "https://db.example:8443", false},
      {"jdbc:webapi:nothing", "", false},
  };
  // The trace adds the URL to a failure message, since the cases share the same two expectations.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    WebApiAddress a = parseWebApiAddress(c.url);
    EXPECT_EQ(a.baseAddress, c.base);
    EXPECT_EQ(a.http2, c.http2);
  }
}

TEST(WebApiBodyTest, StatementAndParametersInOrder) {
  EXPECT_EQ(buildWebApiBody("select 1", {}), R"({"sql":"select 1","params":[]})");
  EXPECT_EQ(buildWebApiBody("select * from t where a = ? and b = ?", {Value(5), Value(nullptr)}),
            R"({"sql":"select * from t where a \u003d ? and b \u003d ?","params":[5,null]})");
  EXPECT_EQ(buildWebApiBody("q", {Value("x<y>&'="), Value(true), Value(2.5), Value(3.0),
                                  Value(Decimal{"12.50"}), Value(Bytes{1, 2, 3, 4})}),
            "{\"sql\":\"q\",\"params\":[\"x\\u003cy\\u003e\\u0026\\u0027\\u003d\",true,2.5,3.0,12.50,"
            "\"AQIDBA\\u003d\\u003d\"]}");
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; the second value is
  // the largest uint64_t. Either would change if it went through a double.
  EXPECT_EQ(buildWebApiBody("q", {Value(int64_t{9007199254740993}), Value(uint64_t{18446744073709551615u})}),
            R"({"sql":"q","params":[9007199254740993,18446744073709551615]})");
}

TEST(WebApiBodyTest, DatesGoAsLocalTimeWithOffset) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  // 1704164645 is 2024-01-02 03:04:05 UTC. POSIX zone strings count westward, so "CST-8" lies
  // eight hours east and the text reads 11:04:05 +0800. The local value keeps its clock time and
  // just gains the offset.
  Instant at{std::chrono::system_clock::from_time_t(1704164645)};
  EXPECT_EQ(buildWebApiBody("q", {Value(at), Value(LocalDateTime::dateTime(2024, 5, 6, 7, 8, 9))}),
            R"({"sql":"q","params":["2024-01-02 11:04:05 +0800","2024-05-06 07:08:09 +0800"]})");
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Gives the DbError text, or a marker when nothing is thrown, so that an error with an empty text
// stays distinguishable from success. Other exception types escape and fail the test.
std::string failure(long status, const std::string& body) {
  try {
    parseWebApiAnswer(status, body);
  } catch (const DbError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(WebApiAnswerTest, RowsKeepOrderAndExactIntegers) {
  auto rows = parseWebApiAnswer(
      200, R"({"success":true,"results":[{"Z":9007199254740993,"a":3,"b":3.0,"n":null,"o":{"k":[1]}}]})");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label(0), "Z");
  // Labels keep their spelling, but lookups ignore case: "z" finds "Z" and "A" finds "a".
  EXPECT_EQ(rows[0].get("z"), Value(int64_t{9007199254740993}));
  EXPECT_EQ(rows[0].get("A"), Value(3));
  EXPECT_EQ(rows[0].get("b"), Value(3.0));
  EXPECT_TRUE(rows[0].get("n").isNull());
  EXPECT_EQ(rows[0].get("o").toString(), R"({"k":[1]})");
  EXPECT_TRUE(parseWebApiAnswer(200, R"({"success":true,"results":[]})").empty());
}

TEST(WebApiAnswerTest, FailuresAndTheirTexts) {
  EXPECT_EQ(failure(500, "boom <b>"), "boom <b>");
  // The status is judged before the blank-body check, so an empty 404 yields an empty text and not
  // "Web API answer is empty".
  EXPECT_EQ(failure(404, ""), "");
  const std::string stringTrue = R"({"success":"true","results":[]})";
  EXPECT_EQ(failure(200, stringTrue), stringTrue);
  EXPECT_EQ(failure(200, R"({"success":1,"results":[]})"), R"({"success":1,"results":[]})");
  EXPECT_EQ(failure(200, R"({"results":[]})"), R"({"results":[]})");
  EXPECT_EQ(failure(200, R"({"success":true})"), "Web API answer has no \"results\" list");
  EXPECT_EQ(failure(200, R"({"success":true,"results":{}})"), "Web API answer has no \"results\" list");
  EXPECT_EQ(failure(200, R"({"success":true,"results":[1]})"), "Web API result row is not a JSON object");
  EXPECT_EQ(failure(200, ""), "Web API answer is empty");
  EXPECT_EQ(failure(200, "[1]"), "Web API answer is not a JSON object");
  // Just the prefix is compared, because the JSON parser's own message follows it.
  EXPECT_TRUE(failure(200, "not json").starts_with("Web API answer is not JSON: ")) << failure(200, "not json");
}

}  // namespace
}  // namespace nivra::dao
