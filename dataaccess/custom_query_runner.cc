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

void CustomQueryRunner::queryEach(const std::string& sql, const Params& params, const RowSink& sink) {
  const int64_t start = showSql_ ? wallMillis() : 0;
  auto timing = [&] {
    if (!showSql_) return;
    logger().info(daoLoggerSource().formatTiming(sql + " took " + std::to_string(wallMillis() - start) + "ms"));
  };
  bool sinkFailed = false;
  RowSink guarded = [&](Row&& row) {
    try {
      return sink(std::move(row));
    } catch (...) {
      sinkFailed = true;
      throw;
    }
  };
  try {
    ConnectionPool::Lease conn = pool_.borrow();
    try {
      conn->queryEach(sql, params, guarded);
    } catch (const std::exception& e) {
      if (sinkFailed) throw;
      throw DbError(std::string(e.what()) + " Query: " + sql + " Parameters: " + describeParams(params),
                    std::current_exception());
    }
    timing();
  } catch (...) {
    timing();
    throw;
  }
}

}  // namespace nivra::dao
