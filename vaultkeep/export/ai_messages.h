// The blog keeps the AI chat of an article as the setting "ai_chat_message_<id>",
// a JSON array of messages. The export writes them as lines of
// "ai/article-ai-messages.jsonl", one compact JSON record each:
//
//   left out     {"key","included":false,"size","reason":"includeAiMessagesDefaultFalse"}
//   a message    {"key","articleId","draft","message"}   (one per array element)
//   unreadable   {"key","included":false,"size","reason":"invalidAiMessageJson"}
//
// "size" is the stored length in bytes as the database gives it (left out when
// NULL). A message is written back from its generic form: object members in their
// order with null members left out (null array elements stay), every number a
// double in the shortest form that reads back ("7.0", "1.7E12", "1.0E-4"). A value
// that is NULL, empty, JSON null or an empty array gives no line; one that is not a
// JSON array gives the unreadable line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

inline constexpr const char* kAiSettingPrefix = "ai_chat_message_";
inline constexpr const char* kAiSettingPattern = "ai_chat_message_%";

// The article id after the prefix (a signed decimal 64-bit integer); -1 without
// the prefix or when the rest does not parse.
int64_t parseAiMessageArticleId(std::string_view name);

// The left-out line of one setting, with its line feed.
std::string aiMessageLeftOutLine(const std::string& key, const json::Json& size);
// The message lines (or the unreadable line) of one setting, each with its line feed.
// `value` absent: the setting holds NULL, read as "[]".
std::string aiMessageLines(const std::string& key, const std::optional<std::string>& value,
                           const json::Json& size);

}  // namespace nivra::vaultkeep
