// The blog's database as pathscout reads it: one pooled data source for the whole
// process, configured on first use from the properties file the host names
// (GET_DB_PROPERTIES), and the three ways the inspections use it.
//
// Configuration, once (a failure leaves it unconfigured, so the next use tries
// again; the file is read once per process):
//   - no path, or a blank one: StateError "db.properties path is empty";
//   - no file at the path (as answered, blanks included): StateError
//     "db.properties not found: <path>";
//   - a file that cannot be read: StateError "read db.properties failed: <path>";
//   - "driverClass" (trimmed) is only looked up in the data-access library's fixed
//     table of drivers, never loaded: an unknown name fails with its ArgumentError;
//   - the source follows "jdbcUrl" (web-API or a driver), with "user" and "password".
// Safe for concurrent first use: the flag is read without the lock, tested again
// and set under it, after the source is stored.
//
//   auto rows = db.queryList(session, "select name, value from website where name in (?)", {"title"});
//   db.queryEach(session, "select ... from log where rubbish = ?", {false}, onRow);  // streamed
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/data_source.h"
#include "dataaccess/query_runner.h"
#include "session/base/properties.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutDatabase {
 public:
  // The program's one database; tests make their own.
  static PathScoutDatabase& process();

  PathScoutDatabase() = default;
  PathScoutDatabase(const PathScoutDatabase&) = delete;
  PathScoutDatabase& operator=(const PathScoutDatabase&) = delete;

  void ensureConfigured(IOSession& session);
  std::shared_ptr<dao::DataSourceWrapperImpl> dataSource(IOSession& session);
  const Properties& properties(IOSession& session);

  std::optional<dao::Value> queryFirstObj(IOSession& session, const std::string& sql,
                                          const dao::Params& params = {});
  std::vector<dao::Row> queryList(IOSession& session, const std::string& sql, const dao::Params& params = {});
  // Every row to `sink` as it is read, none kept (a web-API answer arrives whole).
  void queryEach(IOSession& session, const std::string& sql, const dao::Params& params,
                 const dao::RowSink& sink);
  // One statement without parameters on a pooled connection, its result read and
  // dropped (not for web-API sources).
  void executeStatement(IOSession& session, const std::string& sql);
  // The same, answering the statement's rows (a maintenance statement's report).
  std::vector<dao::Row> executeForRows(IOSession& session, const std::string& sql);

  // IoError when the file cannot be read.
  static Properties loadProperties(const std::string& file);

 private:
  std::atomic<bool> configured_{false};
  std::mutex mu_;
  std::shared_ptr<dao::DataSourceWrapperImpl> source_;
  Properties properties_;
};

}  // namespace nivra::pathscout
