// How much room or upkeep the blog's database could win back by maintenance:
//
//   engine       engineName       value                          label            can maintain
//   web-API      "webapi / D1"    0                              "N/A"            no: "remoteWebApi"
//   SQLite       "SQLite"         free pages x page size         formatFileSize   yes
//   MySQL        "MySQL/MariaDB"  SUM(data_free) of the schema   formatFileSize   yes
//   PostgreSQL   "PostgreSQL"     SUM(n_dead_tup) (dead rows)    the number       yes
//   H2           "H2"             0                              "N/A"            no: "unsupportedEngine"
//   other        "Unknown"        0                              "Unknown"        no: "unsupportedEngine"
// The web-API, H2 and unknown cases run no query; query failures reach the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pathscout/database/database_engine.h"

namespace nivra::pathscout {

struct DatabaseFragmentResult {
  DatabaseEngine engine = DatabaseEngine::UNKNOWN;
  std::string engineName;
  int64_t value = 0;
  std::string label;
  std::vector<std::string> samples;  // always empty
  bool inspectable = false;
  bool canOptimize = false;
  // "remoteWebApi", "unavailable" or "unsupportedEngine"; none when it can be maintained.
  std::optional<std::string> unsupportedReason;
};

DatabaseFragmentResult inspectDatabaseFragment(PathScoutDatabase& database, IOSession& session);

}  // namespace nivra::pathscout
