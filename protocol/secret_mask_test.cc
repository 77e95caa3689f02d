#include "protocol/secret_mask.h"

#include <gtest/gtest.h>

#include "protocol/msg_packet.h"
#include "protocol/records/http_records.h"

namespace nivra {
namespace {

struct Case {
  std::string in;
  std::string out;
};

void expectMasked(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(maskSecretsInJson(c.in), c.out) << c.in;
}

TEST(SecretMaskTest, UrlQueriesKeepTheirNamesOnly) {
  expectMasked({
      {R"({"fullUrl":"http://h/p?token=abc&password=x&page=2","n":1})",
       R"({"fullUrl":"http://h/p?token=******&password=******&page=******","n":1})"},
      // The host writes "=" and "&" as escapes.
      {R"({"accessUrl":"/api?key\u003dabc\u0026q\u003d1"})",
       R"({"accessUrl":"/api?key\u003d******\u0026q\u003d******"})"},
      {R"({"uri":"/a?flag&x=&y=1#part"})", R"({"uri":"/a?flag&x=&y=******#part"})"},
      {R"({"homeUrl":"https://h/#access_token=t1&state=s"})",
       R"({"homeUrl":"https://h/#access_token=******&state=******"})"},
      {R"({"fullUrl":"https://bob:pw@h:8080/x?y=1"})",
       R"({"fullUrl":"https://bob:******@h:8080/x?y=******"})"},
      {R"({"fullUrl":"https://ghp_abc@github.com/r?q=a@b"})",
       R"({"fullUrl":"https://******@github.com/r?q=******"})"},
      {R"({"fullUrl":"http://h/a/b","other":"x?token=1"})",
       R"({"fullUrl":"http://h/a/b","other":"x?token=1"})"},
      // A URL cut in its query: the part that is there is hidden, no quote added.
      {R"({"fullUrl":"http://h/?token=abcdef)", R"({"fullUrl":"http://h/?token=******)"},
      {R"({"fullUrl":"http://h/?token\u003dab\u00)", R"({"fullUrl":"http://h/?token\u003d******)"},
  });
}

TEST(SecretMaskTest, HeadersNamingACredentialAreHidden) {
  expectMasked({
      {R"({"header":{"X-Api-Key":"k1","X-Session-Id":"s1","X-Signature":"sg","X-Auth-User":"u",)"
       R"("X-Credentials":"c","X-Passwd":"p","Accept":"*/*","Host":"h"}})",
       R"({"header":{"X-Api-Key":"******","X-Session-Id":"******","X-Signature":"******",)"
       R"("X-Auth-User":"******","X-Credentials":"******","X-Passwd":"******","Accept":"*/*",)"
       R"("Host":"h"}})"},
      {R"({"headers":{"Set-Cookie":["a=1"],"x-csrf-TOKEN":["t"],"Vary":["Accept"]}})",
       R"({"headers":{"Set-Cookie":["******"],"x-csrf-TOKEN":["******"],"Vary":["Accept"]}})"},
      // The wide rule is for headers only: an author or a keyword elsewhere stays.
      {R"({"author":"Ann","keyword":"k","session":"s"})",
       R"({"author":"Ann","keyword":"k","session":"s"})"},
  });
}

TEST(SecretMaskTest, EscapedKeyNamesAreRecognised) {
  expectMasked({
      {R"({"pass\u0077ord":"p","\u0074oken":"t","X":1})",
       R"({"pass\u0077ord":"******","\u0074oken":"******","X":1})"},
      {R"({"header":{"X-Api-\u004bey":"k","\u0043ookie":"c"}})",
       R"({"header":{"X-Api-\u004bey":"******","\u0043ookie":"******"}})"},
      {R"({"\u0066ullUrl":"/?a\u003d1"})", R"({"\u0066ullUrl":"/?a\u003d******"})"},
      {R"({"pass\"word":"kept"})", R"({"pass\"word":"kept"})"},
  });
}

TEST(SecretMaskTest, ParamsAndBodiesAreHidden) {
  expectMasked({
      {R"({"param":{"q":["x"],"id":["1","2"]},"uri":"/s"})",
       R"({"param":{"q":["******"],"id":["******"]},"uri":"/s"})"},
      {R"({"requestBody":[112,97,115,115],"x":1})", R"({"requestBody":"[4 bytes]","x":1})"},
      {R"({"responseBody":[ ],"requestBody":null})", R"({"responseBody":"[0 bytes]","requestBody":null})"},
      {R"({"requestBody":[1,2,-3)", R"({"requestBody":"[3+ bytes]")"},
      {R"({"requestBody":[1,2,)", R"({"requestBody":"[2+ bytes]")"},
      {R"({"requestBody":"cGFzcw=="})", R"({"requestBody":"******"})"},
      {R"({"token":{"value":"t","exp":5,"list":[1]}})",
       R"({"token":{"value":"******","exp":"******","list":["******"]}})"},
  });
}

TEST(SecretMaskTest, TextCutAnywhereShowsNoSecret) {
  expectMasked({
      {R"({"password":"ab\)", R"({"password":"******")"},
      {R"({"password":)", R"({"password":)"},
      {R"({"pass\u00)", R"({"pass\u00)"},
      {R"({"header":{"X-Api-Key":["k1","k2)", R"({"header":{"X-Api-Key":["******"])"},
      {"plain text", "plain text"},
      {"", ""},
  });
}

// A secret that straddles the 512-byte cut of the packet log leaves nothing of itself.
TEST(SecretMaskTest, PacketLogCutDoesNotLeakAStraddlingSecret) {
  const std::string secret = "S3CR3TS3CR3TS3CR3TS3CR3TS3CR3TS3CR3T";
  struct Straddle {
    std::string key;
    std::string before;  // what precedes the secret in the value
  } straddles[] = {{"password", ""}, {"fullUrl", "http://h/?a=1&token="}, {"uri", "/p?sig="}};
  auto packetOf = [&](const Straddle& s, size_t pad) {
    json::Json body = json::Json::object();
    body["pad"] = std::string(pad, 'y');
    body[s.key] = s.before + secret;
    return MsgPacket(BodyValue::json(body), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, 1,
                     "M");
  };
  for (const Straddle& s : straddles) {
    // Where the secret starts without padding (the body's escapes included).
    size_t offset = packetOf(s, 0).getDataStr().find(secret);
    ASSERT_NE(offset, std::string::npos);
    for (size_t into = 3; into < secret.size(); into += 7) {
      MsgPacket p = packetOf(s, 512 - into - offset);  // the cut falls `into` bytes in
      ASSERT_EQ(p.getDataStr().find(secret), 512 - into);
      std::string text = p.toString();
      EXPECT_EQ(text.find(secret.substr(0, into)), std::string::npos) << s.key << " " << into;
      EXPECT_NE(text.find("******"), std::string::npos) << text;
    }
  }
  // A body array cut by the log is still only a count.
  BaseHttpRequestInfo info;
  info.requestBody = Bytes(400, 'p');
  MsgPacket p(BodyValue::record(info), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, 1, "M");
  std::string text = p.toString();
  EXPECT_NE(text.find("+ bytes]"), std::string::npos) << text;
  EXPECT_EQ(text.find("112"), std::string::npos) << text;
}

TEST(SecretMaskTest, PageRequestInThePacketLog) {
  HttpRequestInfo info;
  info.uri = "/login";
  info.fullUrl = "http://127.0.0.1:8080/login?token=tk-1&password=pw-2";
  info.header = json::StringMap<std::string>{{"X-Api-Key", "key-3"}, {"Accept", "text/html"}};
  std::string form = "user=ann&password=hunter2";
  info.requestBody = Bytes(form.begin(), form.end());
  info.param = json::StringMap<std::vector<std::string>>{{"next", {"nx-4"}}};
  MsgPacket p(BodyValue::record(info), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, 7,
              "HTTP_METHOD");
  std::string text = p.toString();
  for (const char* leak : {"tk-1", "pw-2", "key-3", "nx-4", "117,115"}) {
    EXPECT_EQ(text.find(leak), std::string::npos) << leak << " in " << text;
  }
  for (const char* kept : {"token", "password", "X-Api-Key", "text/html", "\"[25 bytes]\"",
                           "\"next\":[\"******\"]"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " not in " << text;
  }

  // Bodies that are not JSON never show their bytes.
  MsgPacket bytes(BodyValue::bytes(Bytes(form.begin(), form.end())), ContentType::BYTE,
                  MsgPacketStatus::SEND_REQUEST, 8, "HTTP_METHOD");
  EXPECT_EQ(bytes.toString(), "MsgPacket{contentType=BYTE, status=send_request, "
                              "methodStr=HTTP_METHOD, data=this file, dataLength=25}");
}

}  // namespace
}  // namespace nivra
