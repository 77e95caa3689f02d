// The MariaDB server the tests and benchmarks use: the one scripts/test-services.sh
// starts, read from NIVRA_TEST_MARIADB_URL / _USER / _PASSWORD (through the
// data-access tests' engine table, so the skip text is the same everywhere).
//
//   auto server = MariaDbServer::fromEnvironment();
//   if (!server.skipReason.empty()) NIVRA_SKIP_OR_FAIL(server.skipReason);
//   server.jdbcUrl("nivra_bk_1f2e")   // "jdbc:mysql://127.0.0.1:PORT/nivra_bk_1f2e"
#pragma once

#include <string>

namespace nivra::vaultkeep::testing {

struct MariaDbServer {
  std::string host;        // as the URL names it, e.g. "127.0.0.1"
  int port = 3306;
  std::string user;
  std::string password;
  std::string url;         // the environment's URL (its database is nivra_test)
  std::string skipReason;  // non-empty when no server is configured

  static MariaDbServer fromEnvironment();

  // The URL of one database on this server, in the form a blog's properties carry.
  std::string jdbcUrl(const std::string& database) const;
};

}  // namespace nivra::vaultkeep::testing
