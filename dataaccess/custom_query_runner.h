// The timed runner: each statement on a pooled connection.
//
// query() borrows a connection, runs the statement prepared with its parameters
// bound by position, shapes the rows by result kind and returns the connection, on
// success and failure alike. A failing statement raises DbError
// "<driver message> Query: <sql> Parameters: [<p1>, <p2>]"; a connection that could
// not be had raises the pool's error unchanged. With showSql on, every statement,
// failed or not, logs "<sql> took <n>ms" at INFO.
#pragma once

#include <string>

#include "dataaccess/connection_pool.h"
#include "dataaccess/query_runner.h"

namespace nivra::dao {

class CustomQueryRunner : public QueryRunner {
 public:
  CustomQueryRunner(ConnectionPool& pool, bool showSql) : pool_(pool), showSql_(showSql) {}

  QueryResult query(const std::string& sql, ResultKind kind, const Params& params) override;
  // The rows straight from the driver as they are read (one timing line for the whole
  // read). The sink's own failures pass unchanged; the statement's are wrapped as in
  // query().
  void queryEach(const std::string& sql, const Params& params, const RowSink& sink) override;
  // The statement on a connection the caller holds (no timing line).
  QueryResult query(DriverConnection& conn, const std::string& sql, ResultKind kind,
                    const Params& params);

 private:
  ConnectionPool& pool_;
  const bool showSql_;
};

}  // namespace nivra::dao
