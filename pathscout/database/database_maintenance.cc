/*
 * Runs the upkeep statement that fits the engine: one statement for the whole database on SQLite
 * and PostgreSQL, one per table on MySQL. The MySQL path also reads each report, because OPTIMIZE
 * TABLE puts its failures into result rows.
 */
#include "pathscout/database/database_maintenance.h"

#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"
#include "session/base/errors.h"
#include "session/base/text.h"

namespace nivra::pathscout {

namespace {

// Fails when the report of OPTIMIZE TABLE says the table was not optimised.
void checkOptimizeReport(const std::string& quoted, const std::vector<dao::Row>& report) {
  std::string problems;
  for (const dao::Row& row : report) {
    std::string type = text::toLowerAscii(text(row.get("Msg_type")));
    std::string message = text(row.get("Msg_text"));
    // Notes and warnings pass: a "note" row followed by status "OK" is a success.
    bool failed = type == "error" ||
                  (type == "status" && message != "OK" && message != "Table is already up to date");
    if (!failed) continue;
    if (!problems.empty()) problems += "; ";
    problems += message;
  }
  if (!problems.empty()) throw StateError("OPTIMIZE TABLE " + quoted + " failed: " + problems);
}

void optimizeMysqlTables(PathScoutDatabase& database, IOSession& session) {
  std::vector<dao::Row> tables = database.queryList(
      session,
      "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'");
  // The first table whose report fails ends the loop by exception, and the tables after it are not
  // reached.
  for (const dao::Row& row : tables) {
    const dao::Value& name = row.get("table_name");
    if (!notBlank(text(name))) continue;
    std::string quoted = quoteMysqlIdentifier(name.toString());
    checkOptimizeReport(quoted, database.executeForRows(session, "OPTIMIZE TABLE " + quoted));
  }
}

}  // namespace

std::string quoteMysqlIdentifier(std::string_view name) {
  // Doubling keeps a backquote inside the name from ending it: a`b becomes `a``b`.
  return "`" + text::replaceAll(name, "`", "``") + "`";
}

void runDatabaseOptimize(PathScoutDatabase& database, IOSession& session, DatabaseEngine engine) {
  std::shared_ptr<dao::DataSourceWrapperImpl> source = database.dataSource(session);
  if (!source || source->isWebApi()) return;
  switch (engine) {
    case DatabaseEngine::SQLITE:
      // SQLite and PostgreSQL refuse VACUUM inside an open transaction, so it has to run outside
      // one.
      database.executeStatement(session, "VACUUM");
      return;
    case DatabaseEngine::POSTGRESQL:
      database.executeStatement(session, "VACUUM ANALYZE");
      return;
    case DatabaseEngine::MYSQL:
      optimizeMysqlTables(database, session);
      return;
    default:
      return;
  }
}

// The returned figure was taken before the upkeep; to see the effect, inspect again.
DatabaseFragmentResult maintainDatabase(PathScoutDatabase& database, IOSession& session) {
  DatabaseFragmentResult before = inspectDatabaseFragment(database, session);
  if (before.canOptimize) runDatabaseOptimize(database, session, before.engine);
  return before;
}

}  // namespace nivra::pathscout
