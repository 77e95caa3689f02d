#include "dataaccess/custom_query_runner.h"

#include <chrono>
#include <limits>

#include "dataaccess/dao_log.h"
#include "dataaccess/db_error.h"

namespace nivra::dao {

namespace {

Logger& logger() {
  static Logger& l = daoLoggerSource().getLogger("nivra.dao.CustomQueryRunner");
  return l;
}

int64_t wallMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

QueryResult CustomQueryRunner::query(DriverConnection& conn, const std::string& sql,
                                     ResultKind kind, const Params& params) {
  size_t maxRows = kind == ResultKind::ROW_LIST ? std::numeric_limits<size_t>::max() : 1;
  try {
    return shapeResult(kind, conn.query(sql, params, maxRows));
  } catch (const std::exception& e) {
    throw DbError(std::string(e.what()) + " Query: " + sql + " Parameters: " + describeParams(params),
                  std::current_exception());
  }
}

QueryResult CustomQueryRunner::query(const std::string& sql, ResultKind kind, const Params& params) {
  const int64_t start = showSql_ ? wallMillis() : 0;
  auto timing = [&] {
    if (!showSql_) return;
    logger().info(daoLoggerSource().formatTiming(sql + " took " + std::to_string(wallMillis() - start) + "ms"));
  };
  try {
    ConnectionPool::Lease conn = pool_.borrow();
    QueryResult result = query(*conn, sql, kind, params);
    timing();
    return result;
  } catch (...) {
    timing();
    throw;
  }
}

}  // namespace nivra::dao
