/*
 * Supplies request bodies that cannot be read as a web request, and checks the error answer each
 * kind of request must get. The check picks the expected content type and body from the method
 * name, so one test loop can pair the bodies with different methods.
 */
#include "session/testing/malformed_requests.h"

#include <gtest/gtest.h>

#include "protocol/json/json_record.h"
#include "protocol/testing/packet_bytes.h"

namespace nivra::testing {
namespace {

std::vector<MalformedBody> makeBodies() {
  // The 600 opening and 600 closing brackets balance, so the text is well-formed and only its
  // depth is out of bounds.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  // In the first body 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is no continuation byte. The
  // number in the last one is valid JSON syntax, yet its 30 digits do not fit a 64-bit integer.
  return {
      {"invalid UTF-8", bytesOf("{\"uri\":\"/index\"\xC3\x28}")},
      {"not JSON", bytesOf("uri=/index")},
      {"truncated JSON", bytesOf("{\"uri\":\"/ind")},
      {"nested 600 deep", bytesOf("{\"uri\":\"/index\",\"param\":" + deep + "}")},
      {"uri of the wrong type", bytesOf(R"({"uri":{"path":"/index"}})")},
      {"param of the wrong type", bytesOf(R"({"uri":"/index","param":"a=1"})")},
      {"header of the wrong type", bytesOf(R"({"uri":"/index","header":["Accept"]})")},
      {"requestBody of the wrong type", bytesOf(R"({"uri":"/index","requestBody":"abc"})")},
      {"uri missing", bytesOf(R"({"param":{"a":["1"]}})")},
      {"empty body", {}},
      {"JSON null", bytesOf("null")},
      {"JSON array", bytesOf(R"([{"uri":"/index"}])")},
      {"huge number", bytesOf(R"({"uri":"/index","userId":123456789012345678901234567890})")},
  };
}

}  // namespace

const std::vector<MalformedBody>& malformedRequestBodies() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<MalformedBody> bodies = makeBodies();
  return bodies;
}

void expectErrorAnswer(std::string_view method, MsgPacketStatus status, ContentType type,
                       const std::string& body, std::string_view page) {
  EXPECT_EQ(status, MsgPacketStatus::RESPONSE_ERROR) << method;
  if (method == "HTTP_METHOD") {
    EXPECT_EQ(type, ContentType::HTML);
    EXPECT_EQ(body, page);
  } else if (method == "HTTP_FILE") {
    EXPECT_EQ(type, ContentType::BYTE);
    EXPECT_EQ(body, "");
  } else if (method == "SERVICE") {
    EXPECT_EQ(type, ContentType::JSON);
    EXPECT_EQ(body, "{}");
  } else if (method == "CAPABILITY_INVOKE") {
    EXPECT_EQ(type, ContentType::JSON);
    json::Json result = json::parse(body);
    // The wording of the message is left open: it only has to be a string, while success and data
    // are fixed.
    EXPECT_EQ(result["success"], false) << body;
    EXPECT_TRUE(result["errorMessage"].is_string()) << body;
    EXPECT_EQ(result["data"], json::Json::object()) << body;
  } else {
    // An unlisted method fails here, so it cannot pass with nothing but its status checked.
    ADD_FAILURE() << method << " has no error answer";
  }
}

}  // namespace nivra::testing
