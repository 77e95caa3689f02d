// The seam between the pool and the database client libraries.
//
// openConnection() picks the engine from the driver class name (when one is set) and
// the URL, and opens one connection through MariaDB Connector/C, libpq or libsqlite3.
// A driver class and a URL of different engines are refused; an H2 URL is recognised
// and refused with a clear error, since this build has no H2 driver.
//
// A DriverConnection is used by one thread at a time (the pool guarantees it).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/jdbc_url.h"
#include "dataaccess/row.h"
#include "dataaccess/value.h"
#include "session/base/properties.h"

namespace nivra::dao {

struct ConnectSettings {
  std::string url;
  std::string driverClassName;  // "" when none was set
  std::optional<std::string> user;
  std::optional<std::string> password;
  Properties properties;  // the connection properties, as the creator gave them
};

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;
  // Prepares `sql` on the server (or reuses the statement this connection prepared
  // for the same text before: statement_cache.h), binds `params` by position, runs it
  // and returns at most `maxRows` rows (the rest are read and dropped); every result
  // set is read. DbError carries the driver's message.
  virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& params,
                                 size_t maxRows) = 0;
  // Runs `sql` like query() and hands each row to `sink` as it is read, keeping none:
  // MariaDB fetches unbuffered, libpq in single-row mode, SQLite step by step. When
  // the sink fails, the rest of the result is read and dropped, then its failure is
  // raised unchanged, so the connection stays usable.
  virtual void queryEach(const std::string& sql, const std::vector<Value>& params,
                         const RowSink& sink) = 0;
  // Runs `sql` as a plain (unprepared) statement, reading and dropping any results.
  virtual void execute(const std::string& sql) = 0;
  // A round trip to the server; false when the connection no longer works.
  virtual bool isValid() = 0;
  // True once a failure showed the connection cannot be used again.
  virtual bool isBroken() const = 0;
};

// ArgumentError for an unknown driver class name:
// "Failed to load driver class <name>: not a known database driver".
Engine checkDriverClass(const std::string& className);

// Opens one connection. DbError (or ArgumentError for an unusable URL) on failure.
std::unique_ptr<DriverConnection> openConnection(const ConnectSettings& settings);

// Per-engine openers (one file each).
std::unique_ptr<DriverConnection> openMariaDb(const JdbcUrl& url, const ConnectSettings& settings);
std::unique_ptr<DriverConnection> openPostgres(const JdbcUrl& url, const ConnectSettings& settings);
std::unique_ptr<DriverConnection> openSqlite(const JdbcUrl& url, const ConnectSettings& settings);

// The user and password a connection uses: the pool's, else the URL's "user" and
// "password" parameters.
std::optional<std::string> effectiveUser(const JdbcUrl& url, const ConnectSettings& settings);
std::optional<std::string> effectivePassword(const JdbcUrl& url, const ConnectSettings& settings);

}  // namespace nivra::dao
