// The non-template halves of writing record values.
#include "protocol/json/json_record.h"

#include <cmath>

#include "session/base/text.h"

namespace nivra::json::detail {

// Refuses values that have no JSON form, builds byte arrays and tests for blank text on behalf of
// the templates in json_record.h.
void throwWrite(const std::string& message, const Path& path) {
  throw JsonError(message, path.text(), "IllegalArgumentException");
}

void checkFinite(double value, const Path& path) {
  if (!std::isfinite(value)) {
    throwWrite(text::javaDouble(value) + " is not a valid JSON number", path);
  }
}

Json writeBytes(const uint8_t* data, size_t size) {
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    // Going through int8_t first makes 0x80 come out as -128, while 0x7F stays 127.
    items.emplace_back(static_cast<int64_t>(static_cast<int8_t>(data[i])));
  }
  return out;
}

bool isBlankText(std::string_view text) { return text::isBlank(text); }

}  // namespace nivra::json::detail
