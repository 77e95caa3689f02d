/*
 * Runs both text matchers over tables of samples, without a database; each check prints its input
 * on failure, so the row at fault can be told.
 */
#include "pathscout/database/database_engine.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

TEST(DatabaseEngine, FromUrlTable) {
  struct Case {
    const char* url;
    std::optional<DatabaseEngine> engine;
  } cases[] = {
      {"jdbc:mariadb://127.0.0.1:3306/blog", DatabaseEngine::MYSQL},
      {"JDBC:MySQL://db/blog", DatabaseEngine::MYSQL},
      {"jdbc:sqlite:/data/blog.db?x=:mysql:", DatabaseEngine::SQLITE},  // SQLite is decided first
      {"jdbc:postgresql://db/blog", DatabaseEngine::POSTGRESQL},
      {"jdbc:h2:file:./blog", DatabaseEngine::H2},
      {"jdbc:oracle:thin:@db", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(engineFromUrl(c.url), c.engine) << c.url;
}

// Mixed-case texts show that case is ignored, and the MariaDB row that it shares MYSQL with MySQL.
// Where the URL matcher gives no value, this one answers UNKNOWN, as the last row shows.
TEST(DatabaseEngine, FromDbInfoTable) {
  struct Case {
    const char* info;
    DatabaseEngine engine;
  } cases[] = {
      {"10.11.19-MariaDB-0+deb12u1", DatabaseEngine::MYSQL},
      {"8.0.36 MySQL Community", DatabaseEngine::MYSQL},
      {"PostgreSQL 15.6 on x86_64", DatabaseEngine::POSTGRESQL},
      {"3.40.1 sqlite", DatabaseEngine::SQLITE},
      {"H2 2.2.224", DatabaseEngine::H2},
      {"Unknown", DatabaseEngine::UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(engineFromDbInfo(c.info), c.engine) << c.info;
}

}  // namespace
}  // namespace nivra::pathscout
