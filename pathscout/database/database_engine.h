// Which database the blog runs on. The source decides first (a web-API source is
// WEBAPI), then the "jdbcUrl" property lower-cased: ":sqlite:" SQLITE, ":mysql:" or
// ":mariadb:" MYSQL, ":postgresql:" POSTGRESQL, ":h2:" H2, in that order; else the
// database's own version text (getDbInfo, "Unknown" when it cannot be read) by
// "sqlite", "mysql"/"mariadb", "postgresql", "h2"; else UNKNOWN.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/json/json_record.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutDatabase;

enum class DatabaseEngine { WEBAPI, SQLITE, MYSQL, POSTGRESQL, H2, UNKNOWN };
NIVRA_ENUM(DatabaseEngine, WEBAPI, SQLITE, MYSQL, POSTGRESQL, H2, UNKNOWN)

// The engine a URL names; none when it names no known one.
std::optional<DatabaseEngine> engineFromUrl(std::string_view jdbcUrl);
// The engine a version text names; UNKNOWN when it names none.
DatabaseEngine engineFromDbInfo(std::string_view dbInfo);

DatabaseEngine detectDatabaseEngine(PathScoutDatabase& database, IOSession& session);

}  // namespace nivra::pathscout
