// The database maintenance the administrator can ask for, one statement after the
// other on the calling thread:
//   SQLite      VACUUM
//   PostgreSQL  VACUUM ANALYZE
//   MySQL       OPTIMIZE TABLE for each base table of the schema, the name quoted
//               between backquotes with its own backquotes doubled
//   others      nothing (nor for a web-API source)
// OPTIMIZE TABLE reports a table it could not handle in its result rows rather than
// failing: a row of type "error" (or a status other than "OK" or "Table is already
// up to date") fails the maintenance with StateError "OPTIMIZE TABLE <quoted> failed:
// <texts>". The first failure ends it; tables done before stay done.
#pragma once

#include <string>
#include <string_view>

#include "pathscout/database/database_engine.h"
#include "pathscout/database/database_fragment.h"

namespace nivra::pathscout {

// `name` between backquotes, every backquote in it doubled.
std::string quoteMysqlIdentifier(std::string_view name);

void runDatabaseOptimize(PathScoutDatabase& database, IOSession& session, DatabaseEngine engine);
// Measures the database and, when it can be maintained, maintains it; answers the
// measurement taken before.
DatabaseFragmentResult maintainDatabase(PathScoutDatabase& database, IOSession& session);

}  // namespace nivra::pathscout
