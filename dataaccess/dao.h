// The query object: three query shapes over a source's runner.
//
//   queryFirstObj         the first column of the first row, or nothing (no rows, or null)
//   queryFirstWithParams  the first row, or nothing
//   queryListWithParams   every row, a new list owned by the caller (empty when none)
//   queryEach             every row to a sink as it is read, none kept (the timed
//                         runner streams; a web-API answer is read whole first)
//
// A DAO made without a source uses the process-wide default source, which a program
// registers once before first use (setDefaultDataSource). DAOs are cheap; make one
// per query. Errors of the runner reach the caller unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/data_source.h"
#include "dataaccess/query_runner.h"

namespace nivra::dao {

class IDAO {
 public:
  virtual ~IDAO() = default;
  virtual std::optional<Value> queryFirstObj(const std::string& sql, const Params& params = {}) = 0;
  virtual std::optional<Row> queryFirstWithParams(const std::string& sql, const Params& params = {}) = 0;
  virtual std::vector<Row> queryListWithParams(const std::string& sql, const Params& params = {}) = 0;
};

class DAO : public IDAO {
 public:
  // The default source; StateError "No default data source has been registered".
  DAO();
  // ArgumentError "The data source must not be null" for a null source.
  explicit DAO(std::shared_ptr<DataSourceWrapper> source);
  // A source the caller keeps alive for the DAO's life.
  explicit DAO(DataSourceWrapper& source);

  std::optional<Value> queryFirstObj(const std::string& sql, const Params& params = {}) override;
  std::optional<Row> queryFirstWithParams(const std::string& sql, const Params& params = {}) override;
  std::vector<Row> queryListWithParams(const std::string& sql, const Params& params = {}) override;
  void queryEach(const std::string& sql, const Params& params, const RowSink& sink);

 private:
  std::shared_ptr<DataSourceWrapper> keep_;
  QueryRunner* runner_;
};

// Registers the process-wide default source (once, before any DAO() is made).
void setDefaultDataSource(std::shared_ptr<DataSourceWrapper> source);
std::shared_ptr<DataSourceWrapper> defaultDataSource();

}  // namespace nivra::dao
