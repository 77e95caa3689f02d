/*
 * Gives tests a database to run against. testEngine() describes an engine, either a SQLite file in
 * the given directory or a server named by environment variables, and makeSource() turns that
 * description into a data source. An engine without a configured URL carries a skipReason instead.
 */
#include "dataaccess/testing/test_engines.h"

#include <unistd.h>

#include <atomic>
#include <random>

#include "session/base/system_properties.h"

namespace nivra::dao::testing {

namespace {

TestEngine fromEnvironment(EngineId id, const std::string& name, const char* prefix) {
  TestEngine e;
  e.id = id;
  e.name = name;
  std::string p(prefix);
  auto url = environmentVariable(p + "_URL");
  // An empty URL counts as unset. User and password are optional and stay unset if absent.
  if (!url || url->empty()) {
    e.skipReason = std::string(name) + " is not available: " + p +
                   "_URL is not set (scripts/test-services.sh starts a private server; "
                   "scripts/test.sh does that for every test run)";
    return e;
  }
  e.url = *url;
  e.user = environmentVariable(p + "_USER");
  e.password = environmentVariable(p + "_PASSWORD");
  return e;
}

}  // namespace

std::string engineName(EngineId id) {
  switch (id) {
    case EngineId::SQLITE: return "SQLite";
    case EngineId::MARIADB: return "MariaDB";
    case EngineId::POSTGRESQL: return "PostgreSQL";
  }
  return "Unknown";
}

// Only SQLite uses dir; the server engines ignore it.
TestEngine testEngine(EngineId id, const std::string& dir) {
  switch (id) {
    case EngineId::SQLITE: {
      TestEngine e;
      e.id = id;
      e.name = engineName(id);
      e.url = "jdbc:sqlite:" + dir + "/test.db";
      return e;
    }
    case EngineId::MARIADB:
      return fromEnvironment(id, engineName(id), "NIVRA_TEST_MARIADB");
    case EngineId::POSTGRESQL:
      return fromEnvironment(id, engineName(id), "NIVRA_TEST_PG");
  }
  return {};
}

std::shared_ptr<DataSourceWrapperImpl> makeSource(const TestEngine& engine, bool showSql,
                                                  DataSourceOptions options) {
  Properties props;
  props.set("jdbcUrl", engine.url);
  // Missing credentials are left out of the properties rather than set to empty strings.
  if (engine.user) props.set("user", *engine.user);
  if (engine.password) props.set("password", *engine.password);
  auto source = std::make_shared<DataSourceWrapperImpl>(props, showSql, options);
  source->setJdbcUrl(engine.url);
  source->setUsername(engine.user);
  source->setPassword(engine.password);
  return source;
}

// The counter separates names within a process; pid and salt separate processes, even when a pid
// is reused. Prefix "t", pid 4242, first call and salt 1234567 give "t_4242_1_34567".
std::string uniqueName(std::string_view prefix) {
  static std::atomic<int> counter{0};
  static const uint32_t salt = std::random_device{}();
  return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
         std::to_string(salt % 100000);
}

}  // namespace nivra::dao::testing
