/*
 * Reduces a statement's rows to the one result member its kind asks for, or hands a fully read
 * list to a sink row by row.
 */
#include "dataaccess/query_runner.h"

namespace nivra::dao {

QueryResult shapeResult(ResultKind kind, std::vector<Row> rows) {
  QueryResult r;
  switch (kind) {
    case ResultKind::SCALAR:
      // A first row without columns is ruled out before value(0), which does no bounds check.
      if (!rows.empty() && !rows.front().empty() && !rows.front().value(0).isNull()) {
        r.scalar = rows.front().value(0);
      }
      break;
    case ResultKind::FIRST_ROW:
      if (!rows.empty()) r.firstRow = std::move(rows.front());
      break;
    case ResultKind::ROW_LIST:
      r.rows = std::move(rows);
      break;
  }
  return r;
}

void QueryRunner::queryEach(const std::string& sql, const Params& params, const RowSink& sink) {
  std::vector<Row> rows = query(sql, ResultKind::ROW_LIST, params).rows;
  for (Row& row : rows) {
    if (!sink(std::move(row))) break;
  }
}

}  // namespace nivra::dao
