/*
 * Reads chosen settings in one query and returns them as a lookup by name.
 */
#include "pathscout/articles/website_settings.h"

#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"

namespace nivra::pathscout {

const dao::Value& WebsiteInfo::get(const std::string& name) const {
  // Static, because the returned reference must outlive the call.
  static const dao::Value kNull;
  auto it = values_.find(name);
  return it == values_.end() ? kNull : it->second;
}

std::vector<dao::Row> WebsiteSettings::websiteRows(const std::vector<std::string>& names) {
  // An empty list would produce "in ()", which not every engine accepts.
  if (names.empty()) return {};
  std::string sql = "select name, value from website where name in (";
  dao::Params params;
  for (size_t i = 0; i < names.size(); ++i) {
    // Names are bound, not spliced in: three names give "(?, ?, ?)".
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(names[i]);
  }
  sql += ")";
  return database_.queryList(session_, sql, params);
}

WebsiteInfo WebsiteSettings::websiteInfo() {
  return websiteInfo({"title", "description", "keywords", "generator_html_status"});
}

WebsiteInfo WebsiteSettings::websiteInfo(const std::vector<std::string>& names) {
  WebsiteInfo info;
  // Should two rows share a trimmed name, the later one wins.
  for (const dao::Row& row : websiteRows(names)) info.set(text(row.get("name")), row.get("value"));
  return info;
}

}  // namespace nivra::pathscout
