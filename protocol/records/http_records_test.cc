/*
 * Checks the request, response and user records in two ways. Tables of cases run the header lookup
 * and the two settings built on it, and JSON tests compare exact text, then read it back to see
 * that the values survive. The exact texts also fix the member order, the escaping and which unset
 * fields are left out, so a change in the JSON layer can fail here too.
 */
#include "protocol/records/http_records.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

using json::StringMap;

TEST(HttpRecordsTest, AdminColorAndDarkMode) {
  struct Case {
    const char* name;
    std::optional<std::string> adminColorPrimary;
    std::optional<bool> darkMode;
    std::optional<StringMap<std::string>> header;
    const char* color;
    bool dark;
  };
  // Rows differ in where the value comes from. A blank field falls through to the header, yet "
  // #abc " is not blank and comes back with its spaces. A darkMode of false is a present value, so
  // it beats a header that says "true".
  const Case cases[] = {
      {"blank field, alias header", "  ", std::nullopt,
       StringMap<std::string>{{"admin_color_primary", "#ff0000"}}, "#ff0000", false},
      {"header in another case", std::nullopt, std::nullopt,
       StringMap<std::string>{{"ADMIN-COLOR-PRIMARY", "#00ff00"}}, "#00ff00", false},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "#1677ff", false},
      {"empty headers", "", std::nullopt, StringMap<std::string>{}, "#1677ff", false},
      {"field wins", " #abc ", std::nullopt,
       StringMap<std::string>{{"Admin-Color-Primary", "#ff0000"}}, " #abc ", false},
      {"blank header value", std::nullopt, std::nullopt,
       StringMap<std::string>{{"Admin-Color-Primary", " "}}, "#1677ff", false},
      {"exact name before alias", std::nullopt, std::nullopt,
       StringMap<std::string>{{"admin_color_Primary", "#2"}, {"Admin-Color-Primary", "#1"}}, "#1",
       false},
      {"dark field false beats header", std::nullopt, false,
       StringMap<std::string>{{"Dark-Mode", "true"}}, "#1677ff", false},
      {"dark field true", std::nullopt, true, std::nullopt, "#1677ff", true},
      {"dark header any case", std::nullopt, std::nullopt,
       StringMap<std::string>{{"dark_mode", "TRUE"}}, "#1677ff", true},
      {"dark header other text", std::nullopt, std::nullopt,
       StringMap<std::string>{{"Dark-Mode", "yes"}}, "#1677ff", false},
      {"dark header spaced", std::nullopt, std::nullopt,
       StringMap<std::string>{{"Dark-Mode", " true"}}, "#1677ff", false},
      {"dark header blank", std::nullopt, std::nullopt,
       StringMap<std::string>{{"dark-mode", " "}}, "#1677ff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseHttpRequestInfo info;
    info.adminColorPrimary = c.adminColorPrimary;
    info.darkMode = c.darkMode;
    info.header = c.header;
    EXPECT_EQ(info.getAdminColorPrimary(), c.color);
    EXPECT_EQ(info.getDarkMode(), c.dark);
    EXPECT_EQ(info.isDarkMode(), c.dark);
  }
}

TEST(HttpRecordsTest, HeaderLookupOrder) {
  struct Case {
    const char* name;
    StringMap<std::string> header;
    std::optional<std::string> value;
  };
  // The last pass follows map order and accepts blanks. With HOST "" before Host " ", the exact
  // match is blank and skipped, then HOST is the first key equal without case, giving "". With h1
  // " " before HOST "up", the blank h1 wins for the same reason.
  const Case cases[] = {
      {"exact, untrimmed", {{"x", "X"}, {"Host", " h "}}, " h "},
      {"blank exact falls to alias", {{"Host", " "}, {"host_alias", "a"}}, "a"},
      {"aliases in order", {{"h2", "2"}, {"h1", "1"}}, "1"},
      {"blank everywhere, first case-insensitive entry", {{"HOST", ""}, {"Host", " "}}, ""},
      {"first matching entry wins, name or alias", {{"H1", "alias"}, {"host", "name"}}, "alias"},
      {"blank exact alias, then case-insensitive", {{"h1", " "}, {"HOST", "up"}}, " "},
      {"no match", {{"Other", "o"}}, std::nullopt},
      {"empty map", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseHttpRequestInfo info;
    info.header = c.header;
    std::optional<std::string> got =
        c.name == std::string_view("blank exact falls to alias")
            ? info.getHeaderValue("Host", {"host_alias"})
            : info.getHeaderValue("Host", {"h1", "h2"});
    EXPECT_EQ(got, c.value);
  }
  BaseHttpRequestInfo none;
  EXPECT_EQ(none.getHeaderValue("Host", {}), std::nullopt);

  BaseHttpRequestInfo spaced;
  spaced.header = StringMap<std::string>{{"dark-mode", " "}};
  // The lookup hands back the blank value of dark-mode through the case-insensitive pass, and
  // getDarkMode then reads it as false because it is not "true".
  EXPECT_EQ(spaced.getHeaderValue("Dark-Mode", {"Dark_mode", "dark_mode"}), " ");
  EXPECT_FALSE(spaced.getDarkMode());
}

TEST(HttpRecordsTest, RequestJsonPutsOwnFieldsBeforeTheBase) {
  HttpRequestInfo r;
  r.accessUrl = "/a";
  r.header = StringMap<std::string>{{"Host", "h"}, {"Accept", "*/*"}};
  // Bytes are written as signed numbers, so 0xFF appears as -1 in the expected text.
  r.requestBody = Bytes{'h', 'i', 0xFF};
  r.httpMethod = HttpMethod::DELETE;
  r.darkMode = true;
  r.adminColorPrimary = "#000";
  r.uri = "/p?q=<1>";
  r.userName = "ann";
  r.userId = 7;
  r.version = "HTTP/1.1";
  r.fullUrl = "http://x/p";
  r.param = StringMap<std::vector<std::string>>{{"q", {"<1>", "2"}}};
  const std::string text = json::toText(r);
  EXPECT_EQ(text,
            R"({"uri":"/p?q\u003d\u003c1\u003e","userName":"ann","userId":7,"version":"HTTP/1.1",)"
            R"("fullUrl":"http://x/p","param":{"q":["\u003c1\u003e","2"]},"accessUrl":"/a",)"
            R"("header":{"Host":"h","Accept":"*/*"},"requestBody":[104,105,-1],)"
            R"("httpMethod":"DELETE","darkMode":true,"adminColorPrimary":"#000"})");
  std::optional<HttpRequestInfo> back = json::readRecord<HttpRequestInfo>(text);
  ASSERT_TRUE(back.has_value());
  // Comparing the rewritten text checks all the fields at once, including header order and the
  // byte 0xFF coming back from -1.
  EXPECT_EQ(json::toText(*back), text);
  EXPECT_EQ(back->getHeaderValue("host", {}), "h");

  EXPECT_EQ(json::toText(HttpRequestInfo{}), "{}");
}

TEST(HttpRecordsTest, ResponseAndUser) {
  HttpResponseInfo response;
  // statusCode is a plain integer and is written even when 0, while the unset body and the null
  // header are left out.
  EXPECT_EQ(json::toText(response), R"({"statusCode":0})");
  // 0x80 is 128, which as a signed byte is 128 - 256 = -128.
  response.responseBody = Bytes{0x80};
  response.statusCode = 404;
  response.header = json::parse(R"({"Content-Type":["text/html"]})");
  const std::string text = json::toText(response);
  EXPECT_EQ(text, R"({"responseBody":[-128],"header":{"Content-Type":["text/html"]},"statusCode":404})");
  HttpResponseInfo back = json::fromJson<HttpResponseInfo>(json::parse(text));
  EXPECT_EQ(back.responseBody, response.responseBody);
  EXPECT_EQ(back.header, response.header);
  EXPECT_EQ(back.statusCode, 404);
  // header takes any JSON value, here a string, and the text "200" is converted for the integer
  // field.
  EXPECT_EQ(json::fromJson<HttpResponseInfo>(json::parse(R"({"header":"any","statusCode":"200"})")).statusCode,
            200);

  User user = json::fromJson<User>(json::parse(R"({"userId":"3","userName":"bo","extra":1})"));
  EXPECT_EQ(user.userId, "3");
  EXPECT_EQ(user.userName, "bo");
  EXPECT_EQ(json::toText(user), R"({"userId":"3","userName":"bo"})");
  // A numeric id reads as its digits; ids beyond 32 bits and non-numeric ones stay whole.
  EXPECT_EQ(json::readRecord<User>(R"({"userId":7})")->userId, "7");
  // This id is above the signed 64-bit maximum, 9223372036854775807, so it shows that the digits
  // reach the text field without passing through a narrower number.
  EXPECT_EQ(json::readRecord<User>(R"({"userId":12345678901234567890})")->userId,
            "12345678901234567890");
  EXPECT_EQ(json::readRecord<User>(R"({"userId":"u-42"})")->userId, "u-42");
}

TEST(HttpRecordsTest, HttpMethodNames) {
  std::string names;
  for (HttpMethod m : json::enumValues<HttpMethod>()) {
    names += json::enumName(m);
    names += ' ';
  }
  EXPECT_EQ(names, "GET POST PUT DELETE CONNECT HEAD TRACE OPTIONS ");
  EXPECT_EQ(json::enumFromName<HttpMethod>("PATCH"), std::nullopt);
  // Names match with exact case, so "get" is not GET. The unknown name leaves the field unset and
  // does not fail the whole record.
  EXPECT_EQ(json::fromJson<HttpRequestInfo>(json::parse(R"({"httpMethod":"get"})")).httpMethod,
            std::nullopt);
}

}  // namespace
}  // namespace nivra
