// A database of its own on the test MariaDB server, holding the sample blog
// (vaultkeep/fixtures/sample-blog.sql), for tests that back it up.
//
//   ScratchBlogDatabase db;                       // nivra_bk_<16 hex digits>, loaded
//   if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
//   db.execute("UPDATE log SET click = click + 1 WHERE logId = 1");
//   db.writeDbProperties(host);                   // the host now names it to programs
//
// The server comes from NIVRA_TEST_MARIADB_* (mariadb_server.h); without them nothing
// is made and skipReason() says why. Otherwise the constructor creates the database
// (utf8mb4) and loads the fixture, and the destructor drops it (never throwing), so
// tests running in parallel never see each other's changes. Statements go through
// the data-access library's pooled source on that database. Failures are DbError
// (from the server) or IoError; an options name must be lower-case letters, digits
// and "_". Not thread-safe; one test thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/query_runner.h"
#include "dataaccess/row.h"
#include "vaultkeep/testing/mariadb_server.h"

namespace nivra::dao {
class DataSourceWrapperImpl;
class DriverConnection;
}
namespace nivra::testhost {
class TestHost;
}

namespace nivra::vaultkeep::testing {

class ScratchBlogDatabase {
 public:
  struct Options {
    std::string name;            // "": "nivra_bk_" and 16 random hexadecimal digits
    bool reuseExisting = false;  // a database of that name that exists is kept as it is
    bool dropAtEnd = true;
  };

  ScratchBlogDatabase();
  explicit ScratchBlogDatabase(Options options);
  ~ScratchBlogDatabase();
  ScratchBlogDatabase(const ScratchBlogDatabase&) = delete;
  ScratchBlogDatabase& operator=(const ScratchBlogDatabase&) = delete;

  const std::string& skipReason() const { return server_.skipReason; }
  // True when Options::reuseExisting found the database and left it unchanged.
  bool reused() const { return reused_; }

  const MariaDbServer& server() const { return server_; }
  const std::string& name() const { return name_; }
  std::string jdbcUrl() const { return server_.jdbcUrl(name_); }  // jdbc:mysql://HOST:PORT/NAME
  const std::string& host() const { return server_.host; }
  int port() const { return server_.port; }
  const std::string& user() const { return server_.user; }
  const std::string& password() const { return server_.password; }

  // One statement on the database (no results kept).
  void execute(const std::string& sql);
  // A connection of its own on this database, outside the pool, for statements whose
  // effect lasts as long as the connection does ("LOCK TABLES log WRITE"). Destroy it
  // before this object drops the database.
  std::unique_ptr<dao::DriverConnection> openOwnConnection() const;
  // Every statement of a script (sql_script.h says how it is split).
  void executeScript(const std::string& script);
  std::vector<dao::Row> query(const std::string& sql, const dao::Params& params = {});
  int64_t rowCount(const std::string& table);

  // Drops the database and makes it afresh from the fixture.
  void recreate();
  void setDropAtEnd(bool drop) { dropAtEnd_ = drop; }

  // Writes the host's db.properties (jdbcUrl, user, password of this database) and
  // returns its path.
  std::string writeDbProperties(testhost::TestHost& host) const;

  // Whether a database of that name exists on the server.
  static bool exists(const MariaDbServer& server, const std::string& name);
  // The fixture's path in the source tree.
  static std::string fixturePath();

 private:
  void create();
  void drop();

  MariaDbServer server_;
  std::string name_;
  bool dropAtEnd_ = true;
  bool reused_ = false;
  std::shared_ptr<dao::DataSourceWrapperImpl> admin_;     // on the server's own database
  std::shared_ptr<dao::DataSourceWrapperImpl> database_;  // on this database
};

}  // namespace nivra::vaultkeep::testing
