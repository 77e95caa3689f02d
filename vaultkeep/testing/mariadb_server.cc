/*
 * Splits the configured MariaDB test URL into host and port so that URLs for other databases on
 * the same server can be built from them.
 */
#include "vaultkeep/testing/mariadb_server.h"

#include "dataaccess/jdbc_url.h"
#include "dataaccess/testing/test_engines.h"

namespace nivra::vaultkeep::testing {

MariaDbServer MariaDbServer::fromEnvironment() {
  // The MariaDB engine reads nothing from the directory (only SQLite keeps a file there).
  auto engine = dao::testing::testEngine(dao::testing::EngineId::MARIADB, "");
  MariaDbServer server;
  server.skipReason = engine.skipReason;
  // Only skipReason is filled in this case, so callers must test it before using the host or
  // jdbcUrl.
  if (!server.skipReason.empty()) return server;
  server.url = engine.url;
  server.user = engine.user.value_or("");
  server.password = engine.password.value_or("");
  auto parsed = dao::parseJdbcUrl(engine.url);
  server.host = parsed.host.empty() ? "127.0.0.1" : parsed.host;
  // A parsed port of 0 leaves the member's default, 3306.
  if (parsed.port != 0) server.port = parsed.port;
  return server;
}

std::string MariaDbServer::jdbcUrl(const std::string& database) const {
  return "jdbc:mysql://" + host + ":" + std::to_string(port) + "/" + database;
}

}  // namespace nivra::vaultkeep::testing
