/*
 * Names the database engine by looking for fixed words in lower-cased text, first in the JDBC URL
 * and then in the database's version text. The version text is read only when the URL names no
 * known engine.
 */
#include "pathscout/database/database_engine.h"

#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"
#include "session/base/text.h"

namespace nivra::pathscout {

namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

}  // namespace

std::optional<DatabaseEngine> engineFromUrl(std::string_view jdbcUrl) {
  std::string url = text::toLowerAscii(text(jdbcUrl));
  // The colons keep a host or file name that merely contains the word from matching.
  if (contains(url, ":sqlite:")) return DatabaseEngine::SQLITE;
  if (contains(url, ":mysql:") || contains(url, ":mariadb:")) return DatabaseEngine::MYSQL;
  if (contains(url, ":postgresql:")) return DatabaseEngine::POSTGRESQL;
  if (contains(url, ":h2:")) return DatabaseEngine::H2;
  return std::nullopt;
}

DatabaseEngine engineFromDbInfo(std::string_view dbInfo) {
  std::string info = text::toLowerAscii(text(dbInfo));
  if (contains(info, "sqlite")) return DatabaseEngine::SQLITE;
  if (contains(info, "mysql") || contains(info, "mariadb")) return DatabaseEngine::MYSQL;
  if (contains(info, "postgresql")) return DatabaseEngine::POSTGRESQL;
  // Tried last because two characters can turn up by chance in a longer version text, which the
  // names above have then already settled.
  if (contains(info, "h2")) return DatabaseEngine::H2;
  return DatabaseEngine::UNKNOWN;
}

DatabaseEngine detectDatabaseEngine(PathScoutDatabase& database, IOSession& session) {
  std::shared_ptr<dao::DataSourceWrapperImpl> source = database.dataSource(session);
  // Must come before the calls on source below, which would dereference a null pointer.
  if (!source) return DatabaseEngine::UNKNOWN;
  if (source->isWebApi()) return DatabaseEngine::WEBAPI;
  if (auto engine = engineFromUrl(database.properties(session).getOr("jdbcUrl", ""))) return *engine;
  return engineFromDbInfo(source->getDbInfo());
}

}  // namespace nivra::pathscout
