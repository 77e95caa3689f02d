/*
 * Turns one stored chat setting into JSON lines for the export. The text is parsed, each array
 * element is rebuilt in its generic form and wrapped with the key and article id; text that can't
 * be used becomes a single left-out line with a reason. Both kinds of line end in a line feed, so
 * results can be joined directly.
 */
#include "vaultkeep/export/ai_messages.h"

#include <cstring>

#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

struct AiMessageLeftOut {
  std::string key;
  bool included = false;
  // Held as JSON so that a null size drops the member from the line instead of writing a number.
  json::Json size;
  std::string reason;
};
NIVRA_RECORD(AiMessageLeftOut, key, included, size, reason)

struct AiMessageLine {
  std::string key;
  int64_t articleId = 0;
  bool draft = false;
  json::Json message;
};
NIVRA_RECORD(AiMessageLine, key, articleId, draft, message)

std::string line(const json::Json& record) { return json::writePlain(record) + "\n"; }

std::string leftOut(const std::string& key, const json::Json& size, const char* reason) {
  return line(json::toJson(AiMessageLeftOut{key, false, size, reason}));
}

// The value as a generic reader holds it: numbers as doubles, no null members.
json::Json generic(const json::Json& j) {
  switch (j.type()) {
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned:
    case json::Json::value_t::number_float:
      return json::Json(j.get<double>());
    case json::Json::value_t::array: {
      json::Json out = json::Json::array();
      for (const json::Json& e : j) out.push_back(generic(e));
      return out;
    }
    case json::Json::value_t::object: {
      json::Json out = json::Json::object();
      for (const auto& [k, v] : j.items()) {
        // The null check is made only for object members; a null in an array goes through
        // generic() unchanged, so positions hold.
        if (!v.is_null()) out[k] = generic(v);
      }
      return out;
    }
    default:
      return j;
  }
}

}  // namespace

int64_t parseAiMessageArticleId(std::string_view name) {
  const size_t n = std::strlen(kAiSettingPrefix);
  // A name shorter than the prefix fails here too, so the substr(n) below can't start past the
  // end.
  if (name.substr(0, n) != kAiSettingPrefix) return -1;
  return text::parseInt64(name.substr(n)).value_or(-1);
}

std::string aiMessageLeftOutLine(const std::string& key, const json::Json& size) {
  return leftOut(key, size, "includeAiMessagesDefaultFalse");
}

std::string aiMessageLines(const std::string& key, const std::optional<std::string>& value,
                           const json::Json& size) {
  std::string text = value.value_or("[]");
  // Blank text must be caught before parsing, which would reject it and give an unreadable line
  // instead of none.
  if (text::isBlank(text)) return "";
  json::Json doc;
  try {
    doc = json::parse(text);
  } catch (const json::JsonError&) {
    return leftOut(key, size, "invalidAiMessageJson");
  }
  if (doc.is_null()) return "";
  if (!doc.is_array()) return leftOut(key, size, "invalidAiMessageJson");
  std::string out;
  int64_t articleId = parseAiMessageArticleId(key);
  for (const json::Json& element : doc) {
    // Id 0 marks a draft; an id that failed to parse is -1 and so is no draft.
    out += line(json::toJson(AiMessageLine{key, articleId, articleId == 0, generic(element)}));
  }
  return out;
}

}  // namespace nivra::vaultkeep
