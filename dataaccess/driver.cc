/*
 * Turns connection settings into one open connection. An empty URL is refused first; then the
 * parsed URL's engine is checked against any driver class and selects the opener. No state is kept
 * between calls.
 */
#include "dataaccess/driver.h"

#include "dataaccess/db_error.h"
#include "session/base/errors.h"

namespace nivra::dao {

namespace {

// MYSQL and MARIADB match each other because openMariaDb() serves both; other engines match only
// themselves.
bool sameFamily(Engine a, Engine b) {
  auto mysqlLike = [](Engine e) { return e == Engine::MYSQL || e == Engine::MARIADB; };
  return a == b || (mysqlLike(a) && mysqlLike(b));
}

}  // namespace

Engine checkDriverClass(const std::string& className) {
  auto engine = engineOfDriverClass(className);
  if (!engine) {
    throw ArgumentError("Failed to load driver class " + className + ": not a known database driver");
  }
  return *engine;
}

std::optional<std::string> effectiveUser(const JdbcUrl& url, const ConnectSettings& settings) {
  // Presence decides, not content: a user set to an empty string still hides the URL's parameter.
  return settings.user ? settings.user : url.param("user");
}

std::optional<std::string> effectivePassword(const JdbcUrl& url, const ConnectSettings& settings) {
  return settings.password ? settings.password : url.param("password");
}

std::unique_ptr<DriverConnection> openConnection(const ConnectSettings& settings) {
  if (settings.url.empty()) throw DbError("jdbcUrl is required");
  JdbcUrl url = parseJdbcUrl(settings.url);
  // Without a driver class the URL alone decides the engine.
  if (!settings.driverClassName.empty()) {
    Engine driver = checkDriverClass(settings.driverClassName);
    if (!sameFamily(driver, url.engine)) {
      throw DbError("Driver " + settings.driverClassName + " does not accept the URL " +
                    urlPrefix(settings.url) + "...");
    }
  }
  switch (url.engine) {
    case Engine::MYSQL:
    case Engine::MARIADB:
      return openMariaDb(url, settings);
    case Engine::POSTGRESQL:
      return openPostgres(url, settings);
    case Engine::SQLITE:
      return openSqlite(url, settings);
    case Engine::H2:
      // Leaves the switch for the throw below it, so H2 is refused only after the driver check.
      break;
  }
  throw DbError("H2 databases cannot be opened: this build has no H2 driver");
}

}  // namespace nivra::dao
