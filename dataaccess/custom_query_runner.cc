#include "dataaccess/custom_query_runner.h"

#include <limits>

#include "dataaccess/dao_log.h"
#include "dataaccess/db_error.h"
#include "session/base/clock.h"

namespace nivra::dao {

namespace {

Logger& logger() {
  static Logger& l = daoLoggerSource().getLogger("nivra.dao.CustomQueryRunner");
  return l;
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
  const int64_t start = showSql_ ? Clock::system().monotonicMillis() : 0;
  auto timing = [&] {
    if (!showSql_) return;
    logger().info(daoLoggerSource().formatTiming(sql + " took " + std::to_string(Clock::system().monotonicMillis() - start) + "ms"));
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
