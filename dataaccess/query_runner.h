// What a query asks for, and the runner interface both runners offer.
//
//   SCALAR     the first column of the first row; nothing when there are no rows or
//              that value is null
//   FIRST_ROW  the first row; nothing when there are no rows
//   ROW_LIST   every row in result order; empty when there are none
//
// Parameters bind to the "?" placeholders by position. Failures are DbError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/row.h"
#include "dataaccess/value.h"

namespace nivra::dao {

enum class ResultKind { SCALAR, FIRST_ROW, ROW_LIST };

using Params = std::vector<Value>;

// Only the member of the asked kind is filled.
struct QueryResult {
  std::optional<Value> scalar;
  std::optional<Row> firstRow;
  std::vector<Row> rows;
};

// The result of `kind` from the rows of a statement (for SCALAR/FIRST_ROW only the
// first row is looked at).
QueryResult shapeResult(ResultKind kind, std::vector<Row> rows);

class QueryRunner {
 public:
  virtual ~QueryRunner() = default;
  virtual QueryResult query(const std::string& sql, ResultKind kind, const Params& params) = 0;
  // Every row of the statement to `sink`, in result order, until it wants no more.
  // This one reads the whole result first (a web-API answer arrives whole); the timed
  // runner streams the rows from the driver. A failure of the sink reaches the caller
  // unchanged; the runner's own failures are as for query().
  virtual void queryEach(const std::string& sql, const Params& params, const RowSink& sink);
};

}  // namespace nivra::dao
