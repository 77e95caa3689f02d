/*
 * Turns the host's answer into one shared data source and runs every statement over it. Each query
 * and statement method goes through dataSource, which configures on the first call and later costs
 * one atomic load, so callers need no set-up call of their own. The three query methods make a DAO
 * for the call, while the two statement methods lease a connection themselves.
 */
#include "pathscout/database/path_scout_database.h"

#include <sys/stat.h>

#include <limits>

#include "dataaccess/dao.h"
#include "session/action_type.h"
#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"

namespace nivra::pathscout {

PathScoutDatabase& PathScoutDatabase::process() {
  // Never deleted, so no destructor runs at exit while another thread may still be using the
  // database.
  static auto* database = new PathScoutDatabase();  // lives to the end of the process
  return *database;
}

Properties PathScoutDatabase::loadProperties(const std::string& file) { return Properties::load(file); }

void PathScoutDatabase::ensureConfigured(IOSession& session) {
  // The acquire load pairs with the release store below: a thread that sees true also sees source_
  // and properties_ complete.
  if (configured_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mu_);
  // A thread that waited for the lock while another configured leaves here instead of asking the
  // host again.
  if (configured_.load(std::memory_order_relaxed)) return;

  std::optional<DbPropertiesResponse> answer = HostCalls(session).getResponseSync<DbPropertiesResponse>(
      BodyValue::json(json::Json::object()), ActionType::GET_DB_PROPERTIES);
  // No answer and an answer without a path both become "", so they share the blank-path failure.
  std::string path = answer && answer->dbProperties ? *answer->dbProperties : "";
  if (text::trim(path).empty()) throw StateError("db.properties path is empty");
  struct stat st {};
  // stat also succeeds for a directory, which therefore passes here and fails when it is read.
  if (::stat(path.c_str(), &st) != 0) throw StateError("db.properties not found: " + path);
  Properties properties;
  try {
    properties = loadProperties(path);
  } catch (const IoError&) {
    throw StateError("read db.properties failed: " + path, std::current_exception());
  }

  // Built in a local variable, so a throw from the setters below leaves the members as they were.
  auto source = std::make_shared<dao::DataSourceWrapperImpl>(properties, false);
  if (!source->isWebApi()) {
    std::string driver = text::trim(properties.getOr("driverClass", ""));
    if (!driver.empty()) source->setDriverClassName(driver);
    if (std::optional<std::string> url = properties.get("jdbcUrl")) source->setJdbcUrl(*url);
  }
  source->setUsername(properties.get("user"));
  source->setPassword(properties.get("password"));

  // The flag must be set last, because readers that see it use both members without the lock.
  source_ = std::move(source);
  properties_ = std::move(properties);
  configured_.store(true, std::memory_order_release);
}

std::shared_ptr<dao::DataSourceWrapperImpl> PathScoutDatabase::dataSource(IOSession& session) {
  ensureConfigured(session);
  // The caller's copy shares ownership, so the source outlives this object if a caller still holds
  // it.
  return source_;
}

const Properties& PathScoutDatabase::properties(IOSession& session) {
  ensureConfigured(session);
  // The reference stays valid as long as this object, and its target is not written again once
  // configured.
  return properties_;
}

std::optional<dao::Value> PathScoutDatabase::queryFirstObj(IOSession& session, const std::string& sql,
                                                           const dao::Params& params) {
  return dao::DAO(dataSource(session)).queryFirstObj(sql, params);
}

std::vector<dao::Row> PathScoutDatabase::queryList(IOSession& session, const std::string& sql,
                                                   const dao::Params& params) {
  return dao::DAO(dataSource(session)).queryListWithParams(sql, params);
}

void PathScoutDatabase::queryEach(IOSession& session, const std::string& sql, const dao::Params& params,
                                  const dao::RowSink& sink) {
  dao::DAO(dataSource(session)).queryEach(sql, params, sink);
}

void PathScoutDatabase::executeStatement(IOSession& session, const std::string& sql) {
  std::shared_ptr<dao::DataSourceWrapperImpl> source = dataSource(session);
  dao::ConnectionPool::Lease connection = source->getConnection();
  connection->execute(sql);
}

std::vector<dao::Row> PathScoutDatabase::executeForRows(IOSession& session, const std::string& sql) {
  std::shared_ptr<dao::DataSourceWrapperImpl> source = dataSource(session);
  // Declared after source, so the lease is destroyed first, while the source is still held.
  dao::ConnectionPool::Lease connection = source->getConnection();
  return connection->query(sql, {}, std::numeric_limits<size_t>::max());
}

}  // namespace nivra::pathscout
