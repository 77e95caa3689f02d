// The blog's own settings, rows of its table "website" (name, value), read through
// the database for the inspections.
//
//   websiteRows(names)   "select name, value from website where name in (?, ?, ...)";
//                        no names: no query, no rows
//   websiteInfo(names)   name (trimmed) -> value as stored; names without a row are
//                        absent (get() then gives null)
//   websiteInfo()        the same for "title", "description", "keywords" and
//                        "generator_html_status"
// Database failures reach the caller.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dataaccess/row.h"
#include "dataaccess/value.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutDatabase;

class WebsiteInfo {
 public:
  void set(std::string name, dao::Value value) { values_[std::move(name)] = std::move(value); }
  // The stored value, or null when the setting has no row.
  const dao::Value& get(const std::string& name) const;
  bool contains(const std::string& name) const { return values_.count(name) != 0; }
  size_t size() const { return values_.size(); }

 private:
  std::map<std::string, dao::Value> values_;
};

class WebsiteSettings {
 public:
  WebsiteSettings(PathScoutDatabase& database, IOSession& session) : database_(database), session_(session) {}

  std::vector<dao::Row> websiteRows(const std::vector<std::string>& names);
  WebsiteInfo websiteInfo();
  WebsiteInfo websiteInfo(const std::vector<std::string>& names);

 private:
  PathScoutDatabase& database_;
  IOSession& session_;
};

}  // namespace nivra::pathscout
