/*
 * Answers queries by passing them to a data source's runner and taking from the result the part
 * that fits the call. The source is given to the constructor or read from a mutex-guarded
 * process-wide slot, which must be filled before a DAO is made without one. A DAO built from a
 * shared pointer keeps its source alive; one built from a reference does not.
 */
#include "dataaccess/dao.h"

#include <mutex>

#include "session/base/errors.h"

namespace nivra::dao {

namespace {

std::mutex& defaultMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<DataSourceWrapper>& defaultSlot() {
  static auto* slot = new std::shared_ptr<DataSourceWrapper>();  // lives to the end
  return *slot;
}

// Called in the initialiser list so that a null source throws before its runner is asked for.
std::shared_ptr<DataSourceWrapper> required(std::shared_ptr<DataSourceWrapper> source) {
  if (!source) throw ArgumentError("The data source must not be null");
  return source;
}

}  // namespace

void setDefaultDataSource(std::shared_ptr<DataSourceWrapper> source) {
  std::lock_guard<std::mutex> lock(defaultMutex());
  defaultSlot() = std::move(source);
}

std::shared_ptr<DataSourceWrapper> defaultDataSource() {
  std::lock_guard<std::mutex> lock(defaultMutex());
  return defaultSlot();
}

// Takes its own share of the default, so replacing the default later leaves this DAO on the source
// it started with.
DAO::DAO() : keep_(defaultDataSource()) {
  if (!keep_) throw StateError("No default data source has been registered");
  runner_ = &keep_->getQueryRunner();
}

DAO::DAO(std::shared_ptr<DataSourceWrapper> source)
    : keep_(required(std::move(source))), runner_(&keep_->getQueryRunner()) {}

DAO::DAO(DataSourceWrapper& source) : runner_(&source.getQueryRunner()) {}

std::optional<Value> DAO::queryFirstObj(const std::string& sql, const Params& params) {
  return runner_->query(sql, ResultKind::SCALAR, params).scalar;
}

std::optional<Row> DAO::queryFirstWithParams(const std::string& sql, const Params& params) {
  return std::move(runner_->query(sql, ResultKind::FIRST_ROW, params).firstRow);
}

std::vector<Row> DAO::queryListWithParams(const std::string& sql, const Params& params) {
  return std::move(runner_->query(sql, ResultKind::ROW_LIST, params).rows);
}

void DAO::queryEach(const std::string& sql, const Params& params, const RowSink& sink) {
  runner_->queryEach(sql, params, sink);
}

}  // namespace nivra::dao
