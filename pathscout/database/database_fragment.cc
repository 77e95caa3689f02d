/*
 * Turns the detected engine into one figure of reclaimable room or dead rows, read with one or two
 * queries. Sources that cannot be measured leave early with a reason, and the rest go through the
 * switch.
 */
#include "pathscout/database/database_fragment.h"

#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"
#include "session/base/display_format.h"

namespace nivra::pathscout {

namespace {

// A query without a value counts as 0, so it reads as nothing to win back.
int64_t longOf(const std::optional<dao::Value>& value) { return value ? toLong(*value) : 0; }

// Leaves value at 0 and both flags at false, the defaults of the struct.
DatabaseFragmentResult notMaintained(DatabaseEngine engine, const char* name, const char* label,
                                     const char* reason) {
  DatabaseFragmentResult r;
  r.engine = engine;
  r.engineName = name;
  r.label = label;
  r.unsupportedReason = reason;
  return r;
}

// Sets canOptimize whatever the value is, so maintenance is offered even at 0.
DatabaseFragmentResult measured(DatabaseEngine engine, const char* name, int64_t value, std::string label) {
  DatabaseFragmentResult r;
  r.engine = engine;
  r.engineName = name;
  r.value = value;
  r.label = std::move(label);
  r.inspectable = true;
  r.canOptimize = true;
  return r;
}

}  // namespace

DatabaseFragmentResult inspectDatabaseFragment(PathScoutDatabase& database, IOSession& session) {
  DatabaseEngine engine = detectDatabaseEngine(database, session);
  std::shared_ptr<dao::DataSourceWrapperImpl> source = database.dataSource(session);
  if (!source) return notMaintained(engine, "Unknown", "Unknown", "unavailable");
  if (source->isWebApi()) return notMaintained(DatabaseEngine::WEBAPI, "webapi / D1", "N/A", "remoteWebApi");
  switch (engine) {
    case DatabaseEngine::SQLITE: {
      int64_t freePages = longOf(database.queryFirstObj(session, "PRAGMA freelist_count"));
      int64_t pageSize = longOf(database.queryFirstObj(session, "PRAGMA page_size"));
      // For example, 250 free pages of 4096 bytes give 1,024,000 bytes.
      int64_t value = freePages * pageSize;
      return measured(engine, "SQLite", value, formatFileSize(value));
    }
    case DatabaseEngine::MYSQL: {
      // SUM over no rows is NULL in SQL; COALESCE makes that 0 for a schema without tables.
      int64_t value = longOf(database.queryFirstObj(
          session,
          "SELECT COALESCE(SUM(data_free), 0) FROM information_schema.tables WHERE table_schema = DATABASE()"));
      return measured(engine, "MySQL/MariaDB", value, formatFileSize(value));
    }
    case DatabaseEngine::POSTGRESQL: {
      int64_t value =
          longOf(database.queryFirstObj(session, "SELECT COALESCE(SUM(n_dead_tup), 0) FROM pg_stat_user_tables"));
      // The figure counts rows, not bytes, so it is shown as a plain number.
      return measured(engine, "PostgreSQL", value, std::to_string(value));
    }
    case DatabaseEngine::H2:
      return notMaintained(engine, "H2", "N/A", "unsupportedEngine");
    default:
      return notMaintained(engine, "Unknown", "Unknown", "unsupportedEngine");
  }
}

}  // namespace nivra::pathscout
