/*
 * Pins the exact bytes of the export lines and the parsing of article ids. Tables hold input and
 * expected output, and the cases are independent, so one failure doesn't hide the next. Member
 * order, number form and the closing line feed are all part of the comparison.
 */
#include "vaultkeep/export/ai_messages.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

TEST(AiMessages, ArticleIds) {
  struct Case {
    const char* name;
    int64_t id;
  };
  // The whole rest must be a number: "1 " fails on its trailing blank, and the twenty-digit value
  // exceeds the 64-bit limit of 9223372036854775807. A sign is accepted, so "+4" gives 4.
  const Case cases[] = {{"ai_chat_message_12", 12},   {"ai_chat_message_0", 0},
                        {"ai_chat_message_-3", -3},   {"ai_chat_message_+4", 4},
                        {"ai_chat_message_x1", -1},   {"ai_chat_message_", -1},
                        {"ai_chat_message_1 ", -1},   {"other_12", -1},
                        {"ai_chat_message_99999999999999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(parseAiMessageArticleId(c.name), c.id) << c.name;
}

TEST(AiMessages, LinesOfOneSetting) {
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> value;
    json::Json size;
    std::string lines;
  };
  // Sizes are copied into unreadable lines and not measured from the text, so they matter only in
  // the last two cases, where 15 and 2 come out again. Elsewhere the size has no effect on the
  // output. The case with "x<&>'=" also shows that these characters are written without escapes.
  const Case cases[] = {
      {"a draft's two messages", "ai_chat_message_0", R"([{"role":"user","text":"hi"},{"role":"ai"}])",
       json::Json(40),
       "{\"key\":\"ai_chat_message_0\",\"articleId\":0,\"draft\":true,\"message\":{\"role\":\"user\",\"text\":\"hi\"}}\n"
       "{\"key\":\"ai_chat_message_0\",\"articleId\":0,\"draft\":true,\"message\":{\"role\":\"ai\"}}\n"},
      {"an id that does not parse", "ai_chat_message_x1", "[\"a\"]", json::Json(5),
       "{\"key\":\"ai_chat_message_x1\",\"articleId\":-1,\"draft\":false,\"message\":\"a\"}\n"},
      {"numbers as doubles, nulls left out of objects, kept in arrays", "ai_chat_message_7",
       R"([{"n":7,"t":1700000000000,"p":0.0001,"z":null,"a":[null,1,"x<&>'="]}])", json::Json(60),
       "{\"key\":\"ai_chat_message_7\",\"articleId\":7,\"draft\":false,"
       "\"message\":{\"n\":7.0,\"t\":1.7E12,\"p\":1.0E-4,\"a\":[null,1.0,\"x<&>'=\"]}}\n"},
      {"a null element has no message", "ai_chat_message_2", "[null]", json::Json(6),
       "{\"key\":\"ai_chat_message_2\",\"articleId\":2,\"draft\":false}\n"},
      {"an empty array", "ai_chat_message_1", "[]", json::Json(2), ""},
      {"JSON null", "ai_chat_message_1", "null", json::Json(4), ""},
      {"an empty text", "ai_chat_message_1", "", json::Json(0), ""},
      {"blanks", "ai_chat_message_1", " \n", json::Json(2), ""},
      {"NULL", "ai_chat_message_1", std::nullopt, json::Json(), ""},
      {"an object", "ai_chat_message_1", R"({"role":"user"})", json::Json(15),
       "{\"key\":\"ai_chat_message_1\",\"included\":false,\"size\":15,\"reason\":\"invalidAiMessageJson\"}\n"},
      {"broken JSON", "ai_chat_message_1", "[{", json::Json(2),
       "{\"key\":\"ai_chat_message_1\",\"included\":false,\"size\":2,\"reason\":\"invalidAiMessageJson\"}\n"},
  };
  // The label in `what` names the failing case, since several cases share the key
  // "ai_chat_message_1".
  for (const Case& c : cases) EXPECT_EQ(aiMessageLines(c.key, c.value, c.size), c.lines) << c.what;
}

TEST(AiMessages, LeftOutLine) {
  EXPECT_EQ(aiMessageLeftOutLine("ai_chat_message_3", json::Json(120)),
            "{\"key\":\"ai_chat_message_3\",\"included\":false,\"size\":120,"
            "\"reason\":\"includeAiMessagesDefaultFalse\"}\n");
  // A null size removes the member altogether; the line must not say "size":null.
  EXPECT_EQ(aiMessageLeftOutLine("ai_chat_message_3", json::Json()),
            "{\"key\":\"ai_chat_message_3\",\"included\":false,\"reason\":\"includeAiMessagesDefaultFalse\"}\n");
}

}  // namespace
}  // namespace nivra::vaultkeep
