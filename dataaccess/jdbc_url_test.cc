/*
 * Checks the URL parser, the parameter lookup, the error texts and the driver class table through
 * the public functions alone, with no database or network. Accepted URLs run through a table of
 * expected parts; refused ones are caught so that their exact message can be compared.
 */
#include <gtest/gtest.h>

#include "dataaccess/jdbc_url.h"
#include "session/base/errors.h"

namespace nivra::dao {
namespace {

TEST(JdbcUrlTest, ParsesTheEnginesForms) {
  // A port of 0 or an empty host in a row means that the URL gave none.
  struct Case {
    const char* url;
    Engine engine;
    const char* host;
    int port;
    const char* database;
  } cases[] = {
      {"jdbc:mysql://127.0.0.1:3306/blog?useSSL=false", Engine::MYSQL, "127.0.0.1", 3306, "blog"},
      {"jdbc:mysql://localhost/blog", Engine::MYSQL, "localhost", 0, "blog"},
      {"jdbc:mysql://db1:3307,db2:3308/blog", Engine::MYSQL, "db1", 3307, "blog"},
      {"jdbc:mariadb://[::1]:3306/b", Engine::MARIADB, "::1", 3306, "b"},
      {"jdbc:mysql:///blog", Engine::MYSQL, "", 0, "blog"},
      {"jdbc:postgresql://pg:5433/site", Engine::POSTGRESQL, "pg", 5433, "site"},
      {"jdbc:postgresql:site", Engine::POSTGRESQL, "", 0, "site"},
      {"jdbc:sqlite:/var/lib/blog.db", Engine::SQLITE, "", 0, "/var/lib/blog.db"},
      {"jdbc:sqlite::memory:", Engine::SQLITE, "", 0, ":memory:"},
      {"jdbc:sqlite:file:blog.db?mode=ro", Engine::SQLITE, "", 0, "file:blog.db?mode=ro"},
      {"jdbc:h2:mem:blog", Engine::H2, "", 0, "mem:blog"},
  };
  for (const auto& c : cases) {
    // Adds the URL to a failure's output, since the rows share the same checks.
    SCOPED_TRACE(c.url);
    JdbcUrl u = parseJdbcUrl(c.url);
    EXPECT_EQ(u.engine, c.engine);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.database, c.database);
  }
}

TEST(JdbcUrlTest, ParametersAreDecodedAndTheLastWins) {
  // The encoded "&" in the password must survive the split into pieces, "flag" has no "=", and
  // "user" comes twice.
  JdbcUrl u = parseJdbcUrl("jdbc:mysql://h:1/b?user=a%40b&password=p%26q&flag&user=c");
  EXPECT_EQ(u.param("user"), "c");
  EXPECT_EQ(u.param("password"), "p&q");
  EXPECT_EQ(u.param("flag"), "");
  EXPECT_EQ(u.param("none"), std::nullopt);
}

TEST(JdbcUrlTest, RefusalsNameOnlyThePrefix) {
  try {
    parseJdbcUrl("jdbc:oracle:thin:scott/tiger@h:1521:x");
    // FAIL returns from the test, so a call that does not throw cannot pass unnoticed.
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "No suitable driver found for jdbc:oracle:...");
  }
  try {
    // 99999 is above the highest port, 65535. Comparing the whole message also proves that the
    // password is not in it.
    parseJdbcUrl("jdbc:mysql://h:99999/b?password=secret");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Malformed database URL jdbc:mysql: (bad port)");
  }
  EXPECT_EQ(urlPrefix("mysql://x"), "");
  // The space makes the engine word unfit to show, so only "jdbc:" remains.
  EXPECT_EQ(urlPrefix("jdbc:my sql:x"), "jdbc:");
}

TEST(JdbcUrlTest, DriverClassTable) {
  EXPECT_EQ(engineOfDriverClass("com.mysql.cj.jdbc.Driver"), Engine::MYSQL);
  EXPECT_EQ(engineOfDriverClass("org.mariadb.jdbc.Driver"), Engine::MARIADB);
  EXPECT_EQ(engineOfDriverClass("org.postgresql.Driver"), Engine::POSTGRESQL);
  EXPECT_EQ(engineOfDriverClass("org.sqlite.JDBC"), Engine::SQLITE);
  EXPECT_EQ(engineOfDriverClass("org.h2.Driver"), Engine::H2);
  // Names must match exactly: a lower-case "d" is enough to be unknown.
  EXPECT_EQ(engineOfDriverClass("org.h2.driver"), std::nullopt);
  EXPECT_EQ(engineOfDriverClass("/tmp/evil.so"), std::nullopt);
}

}  // namespace
}  // namespace nivra::dao
