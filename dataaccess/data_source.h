// The pooled data source a program builds once from the database connection
// properties ("jdbcUrl", "user", "password", "driverClass").
//
// The runner is fixed at construction by the property "jdbcUrl": one starting with
// "jdbc:webapi:" (case-sensitive) gets the web-API runner with one permit, any other
// (or none) the timed runner over the pool. The pool's URL, driver class name, user
// and password are not taken from the properties: the creating program sets them
// after construction and before the first query. setDriverClassName refuses a name
// outside the known table at once (ArgumentError); the URL is checked when the first
// connection is opened, so a bad or missing URL fails that first query.
//
// getDbInfo() answers "webapi/" + getProjectVersion() for a web-API source without
// contacting it; otherwise the text of the version query, or "Unknown" after logging
// "DB connect error " at SEVERE when the query fails or its value is not text.
// Thread-safe once configured; lives until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dataaccess/connection_pool.h"
#include "dataaccess/query_runner.h"
#include "dataaccess/web_api_query_runner.h"
#include "session/base/properties.h"

namespace nivra::dao {

// All a DAO needs of a source.
class DataSourceWrapper {
 public:
  virtual ~DataSourceWrapper() = default;
  virtual QueryRunner& getQueryRunner() = 0;
};

struct DataSourceOptions {
  PoolSettings pool;
  WebApiOptions webApi = WebApiOptions::fromProcess();
};

class DataSourceWrapperImpl : public DataSourceWrapper {
 public:
  DataSourceWrapperImpl(Properties properties, bool showSql, DataSourceOptions options = {});
  ~DataSourceWrapperImpl() override;
  DataSourceWrapperImpl(const DataSourceWrapperImpl&) = delete;
  DataSourceWrapperImpl& operator=(const DataSourceWrapperImpl&) = delete;

  void setJdbcUrl(std::string url);
  void setDriverClassName(std::string className);
  void setUsername(std::optional<std::string> user);
  void setPassword(std::optional<std::string> password);
  std::optional<std::string> getJdbcUrl() const;
  std::optional<std::string> getDriverClassName() const;

  const Properties& properties() const { return properties_; }
  bool showSql() const { return showSql_; }

  bool isWebApi() const;
  bool isH2() const;
  // "select h2version()" for H2, else "select version()".
  std::string getDatabaseVersionSql() const;
  // The library's recorded version, or "unknown" (no build records one).
  std::string getProjectVersion() const;
  std::string getDbInfo();
  // Closes the pool. Never fails.
  void close();

  QueryRunner& getQueryRunner() override { return *runner_; }
  // A pooled connection for plain statements (maintenance); returned when the lease ends.
  ConnectionPool::Lease getConnection() { return pool_->borrow(); }
  ConnectionPool& pool() { return *pool_; }

 private:
  std::unique_ptr<DriverConnection> open();

  const Properties properties_;
  const bool showSql_;
  mutable std::mutex mu_;
  std::optional<std::string> url_;
  std::optional<std::string> driverClass_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<QueryRunner> runner_;
  bool webApi_ = false;
};

}  // namespace nivra::dao
