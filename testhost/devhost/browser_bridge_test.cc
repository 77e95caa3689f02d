/*
 * Checks both directions of the browser translation on values built in memory, without a server or
 * a program. The first three tests cover paths, url-encoded text and the request record; the last
 * one covers the responses made from recorded answers.
 */
#include "testhost/devhost/browser_bridge.h"

#include <gtest/gtest.h>

namespace nivra::testhost::devhost {
namespace {

TEST(BrowserBridgeTest, PathsBecomeTheRequestsTheProgramsExpect) {
  auto call = [](const std::string& p) {
    ProgramCall c = programCall(p, "index");
    return c.action + " " + c.uri;
  };
  EXPECT_EQ(call(""), "HTTP_METHOD index.action");
  EXPECT_EQ(call("/"), "HTTP_METHOD index.action");
  EXPECT_EQ(call("/json"), "HTTP_METHOD /json.action");
  // The trailing slash is dropped first, so this is the same call as "/json".
  EXPECT_EQ(call("/json/"), "HTTP_METHOD /json.action");
  EXPECT_EQ(call("/update.action"), "HTTP_METHOD /update.action");
  EXPECT_EQ(call("/static/js/main.1158058a.js"), "HTTP_FILE /static/js/main.1158058a.js");
  EXPECT_EQ(call("/12.html"), "HTTP_FILE /12.html");
  EXPECT_EQ(call("/sort/travel"), "HTTP_METHOD /sort/travel");
  // The index page already ends in ".action", so it is not added again; an empty one falls back to
  // "index".
  EXPECT_EQ(programCall("/", "home.action").uri, "home.action");
  EXPECT_EQ(programCall("/", "").uri, "index.action");
}

TEST(BrowserBridgeTest, UrlEncodedTextKeepsOrderAndRepeats) {
  auto params = parseUrlEncoded("a=1&b=%E4%B8%AD+x&a=2&flag&=v");
  // The names are a, b, flag and the empty name of "=v"; the second a joins the first.
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(params["b"], (std::vector<std::string>{"中 x"}));
  EXPECT_EQ(params["flag"], (std::vector<std::string>{""}));
  EXPECT_EQ(params.begin()->first, "a");
  EXPECT_EQ(urlDecode("100%"), "100%");
}

TEST(BrowserBridgeTest, RequestRecordCarriesQueryFormHeadersBodyAndTheAdmin) {
  BrowserRequest req;
  // Lower case on purpose: the method name is upper-cased before it is looked up, and POST is
  // expected below.
  req.method = "post";
  req.query = "type=3";
  // This content type is what makes the body's fields join the parameters.
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "a"},
                 {"Accept", "b"}};
  req.body = "type=4&mainColor=%23fff";
  req.fullUrl = "http://127.0.0.1:8600/tomeweaver/update?type=3";
  HttpRequestInfo info = toRequestInfo(programCall("/update", "index"), req);
  EXPECT_EQ(info.uri, "/update.action");
  EXPECT_EQ(info.httpMethod, HttpMethod::POST);
  // The query's value comes first, then the one from the body.
  EXPECT_EQ((*info.param)["type"], (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ((*info.param)["mainColor"], (std::vector<std::string>{"#fff"}));
  EXPECT_EQ((*info.header)["Accept"], "a, b");
  // The raw body is passed on undecoded, although its fields were also read into param.
  EXPECT_EQ(std::string(info.requestBody->begin(), info.requestBody->end()), req.body);
  EXPECT_EQ(info.userId, 1);
  EXPECT_EQ(info.userName, "admin");
  EXPECT_EQ(info.fullUrl, req.fullUrl);
}

TEST(BrowserBridgeTest, AnswersBecomeResponses) {
  ProgramCall page{"HTTP_METHOD", "/json.action"};
  EXPECT_EQ(toBrowserResponse(page, std::nullopt, 5).status, 504);

  RecordedPacket json;
  json.contentType = ContentType::JSON;
  json.status = MsgPacketStatus::RESPONSE_SUCCESS;
  json.body = Bytes{'{', '}'};
  BrowserResponse r = toBrowserResponse(page, json, 5);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(r.body, "{}");

  RecordedPacket notFound;
  notFound.contentType = ContentType::HTML;
  notFound.status = MsgPacketStatus::RESPONSE_ERROR;
  std::string nf = "<html><body><h1>Not Found</h1></body></html>";
  notFound.body = Bytes(nf.begin(), nf.end());
  // The same status and content type give 404 here and 500 below; the "Not Found" heading in the
  // body makes the difference.
  EXPECT_EQ(toBrowserResponse(page, notFound, 5).status, 404);
  std::string failed = "Render widget error boom";
  notFound.body = Bytes(failed.begin(), failed.end());
  EXPECT_EQ(toBrowserResponse(page, notFound, 5).status, 500);

  RecordedPacket js;
  js.contentType = ContentType::BYTE;
  js.status = MsgPacketStatus::RESPONSE_SUCCESS;
  // BYTE has no content type of its own, so the uri's extension supplies it.
  EXPECT_EQ(toBrowserResponse({"HTTP_FILE", "/static/app.js"}, js, 5).contentType,
            "application/javascript");
  js.status = MsgPacketStatus::RESPONSE_ERROR;
  // For HTTP_FILE an error means the file is missing, whatever the body says.
  EXPECT_EQ(toBrowserResponse({"HTTP_FILE", "/static/app.js"}, js, 5).status, 404);

  RecordedPacket file;
  file.contentType = ContentType::FILE;
  // Two characters of three UTF-8 bytes each, plus a blank, so that the encoded form has something
  // to escape.
  file.fileName = "备份 1.sql";
  file.fileCopy = "/tmp/x/备份 1.sql";
  BrowserResponse download = toBrowserResponse(page, file, 5);
  EXPECT_EQ(download.filePath, "/tmp/x/备份 1.sql");
  ASSERT_EQ(download.headers.size(), 1u);
  EXPECT_EQ(download.headers[0].first, "Content-Disposition");
  EXPECT_NE(download.headers[0].second.find("attachment; filename=\""), std::string::npos);
  // Each byte of the two characters is escaped and the blank becomes %20, while digits, dot and
  // letters stay.
  EXPECT_NE(download.headers[0].second.find("filename*=UTF-8''%E5%A4%87%E4%BB%BD%201.sql"),
            std::string::npos);
}

}  // namespace
}  // namespace nivra::testhost::devhost
