/*
 * Turns the text lists of a request's form fields into JSON or a plain string. The string is
 * derived from the JSON form, so both agree on what counts as absent.
 */
#include "tomeweaver/form_params.h"

namespace nivra::tomeweaver {

json::Json paramObject(const HttpRequestInfo& request, const std::string& name) {
  if (!request.param) return nullptr;
  auto it = request.param->find(name);
  if (it == request.param->end() || it->second.empty()) return nullptr;
  const std::vector<std::string>& texts = it->second;
  if (texts.size() == 1) return texts.front();
  json::Json list = json::Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

std::optional<std::string> paramValue(const HttpRequestInfo& request, const std::string& name) {
  json::Json value = paramObject(request, name);
  if (value.is_string()) return value.get<std::string>();
  // An array from paramObject has at least two texts, so front() exists.
  if (value.is_array()) return value.front().get<std::string>();
  return std::nullopt;
}

}  // namespace nivra::tomeweaver
