/*
 * Runs SQL on connections lent by the pool and turns the outcome into a shaped result, a stream of
 * rows or a DbError that carries the statement. The calls that borrow for themselves create the
 * timer first and the lease second, so on leaving, the connection goes back before the timing line
 * is logged and the measured time includes the wait for a connection. Borrowing stands outside the
 * try block, which keeps the pool's own errors unwrapped.
 */
#include "dataaccess/custom_query_runner.h"

#include <limits>

#include "dataaccess/dao_log.h"
#include "dataaccess/db_error.h"
#include "session/base/clock.h"

namespace nivra::dao {

namespace {

// Looked up at first use and not at program start, because asking for the source fixes the
// process's choice.
Logger& logger() {
  static Logger& l = daoLoggerSource().getLogger("nivra.dao.CustomQueryRunner");
  return l;
}

// With showSql on, logs "<sql> took <n>ms" at INFO when the statement is over, however
// it ended.
class StatementTiming {
 public:
  StatementTiming(bool on, const std::string& sql)
      : on_(on), sql_(sql), start_(on ? Clock::system().monotonicMillis() : 0) {}
  ~StatementTiming() {
    if (!on_) return;
    try {
      logger().info(daoLoggerSource().formatTiming(
          sql_ + " took " + std::to_string(Clock::system().monotonicMillis() - start_) + "ms"));
    } catch (...) {
      // A timing line that cannot be written changes nothing about the statement.
    }
  }
  StatementTiming(const StatementTiming&) = delete;
  StatementTiming& operator=(const StatementTiming&) = delete;

 private:
  const bool on_;
  // A reference, so the string must outlive this object; the runner's methods pass their own
  // parameter.
  const std::string& sql_;
  const int64_t start_;
};

// A driver failure as the runner raises it: the statement and its parameters added.
DbError statementFailure(const std::exception& e, const std::string& sql, const Params& params) {
  // Must run inside a catch block, since std::current_exception() supplies the original failure as
  // the cause.
  return DbError(std::string(e.what()) + " Query: " + sql + " Parameters: " + describeParams(params),
                 std::current_exception());
}

}  // namespace

QueryResult CustomQueryRunner::query(DriverConnection& conn, const std::string& sql,
                                     ResultKind kind, const Params& params) {
  // SCALAR and FIRST_ROW need no more than one row, so the driver is asked for just that.
  size_t maxRows = kind == ResultKind::ROW_LIST ? std::numeric_limits<size_t>::max() : 1;
  try {
    return shapeResult(kind, conn.query(sql, params, maxRows));
  } catch (const std::exception& e) {
    throw statementFailure(e, sql, params);
  }
}

QueryResult CustomQueryRunner::query(const std::string& sql, ResultKind kind, const Params& params) {
  StatementTiming timing(showSql_, sql);
  ConnectionPool::Lease conn = pool_.borrow();
  return query(*conn, sql, kind, params);
}

void CustomQueryRunner::queryEach(const std::string& sql, const Params& params, const RowSink& sink) {
  StatementTiming timing(showSql_, sql);
  // Sink and driver exceptions leave through the same call; this flag tells them apart, so that a
  // sink's failure is not reported as a failed statement.
  bool sinkFailed = false;
  RowSink guarded = [&](Row&& row) {
    try {
      return sink(std::move(row));
    } catch (...) {
      sinkFailed = true;
      throw;
    }
  };
  ConnectionPool::Lease conn = pool_.borrow();
  try {
    conn->queryEach(sql, params, guarded);
  } catch (const std::exception& e) {
    if (sinkFailed) throw;
    throw statementFailure(e, sql, params);
  }
}

}  // namespace nivra::dao
